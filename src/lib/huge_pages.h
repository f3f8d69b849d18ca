// Large working arrays backed by 2 MiB pages. A scan of a large vault fills arrays of tens or
// hundreds of megabytes once and drops them; with 4 KiB pages the first touch of each page costs
// more than the work written into it (notably on virtual machines). Where the system offers
// transparent huge pages on request, these helpers ask for them; elsewhere they change nothing.
//
//   std::vector<GraphEdge> edges;
//   reserve_in_huge_pages(edges, count);  // then push_back / resize as usual
#pragma once

#include <cstddef>

namespace noteloom {

// Advises the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
// when they are first touched. Blocks under a few megabytes are left alone.
void prefer_huge_pages(const void* data, std::size_t bytes);

// container.reserve(count), with the reserved memory advised as above. For std::vector and
// std::string.
template <typename Container>
void reserve_in_huge_pages(Container& container, std::size_t count) {
  container.reserve(count);
  // NOLINTNEXTLINE(bugprone-sizeof-expression): elements may be pointers; their size is the one wanted.
  prefer_huge_pages(container.data(), container.capacity() * sizeof(typename Container::value_type));
}

}  // namespace noteloom
