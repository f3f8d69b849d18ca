// An allocator under which a container's new elements are default-initialised rather than
// value-initialised: resizing a vector of plain data to millions of elements writes nothing, and
// the memory is first touched by the threads that fill it.
//
//   std::vector<Edge, DefaultInitAllocator<Edge>> edges;
//   edges.resize(count);  // contents unspecified until written
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace noteloom {

template <typename T, typename Base = std::allocator<T>>
class DefaultInitAllocator : public Base {
 public:
  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  using Base::Base;

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    std::allocator_traits<Base>::construct(static_cast<Base&>(*this), place, std::forward<Args>(args)...);
  }
};

}  // namespace noteloom
