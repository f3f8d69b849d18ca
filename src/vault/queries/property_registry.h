// The property registry, which feeds the property views: per header property name an inferred
// type, a usage count and the most frequent values, over the pages of the metadata scan in its
// order (page_metadata.h).
//
// Thread-safe; several calls may run at once.
#pragma once

#include <filesystem>
#include <vector>

#include "lib/result.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// The registry over `pages` in the order given (a property's type is that of its first value met).
PropertyRegistry build_property_registry_from_pages(const PageMetadataList& pages, ScanThreads threads = {});

// The registry over every page of the metadata scan, equal to build_property_registry_from_pages
// over get_all_pages_metadata_blocking, with the same failure; made without the pages' records
// (only the headers and sort keys are kept). Walked afresh on every call.
Result<PropertyRegistry> build_property_registry_blocking(const std::filesystem::path& vault,
                                                          ScanThreads threads = {});

}  // namespace noteloom::vault
