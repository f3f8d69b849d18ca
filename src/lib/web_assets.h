// The web UI embedded in the executable: every file of the web build, Brotli-compressed, keyed by
// URL path ("/index.html", "/assets/index-AbCd1234.js"), and served from the application's own
// origin without ever touching the disk.
//
// The key table is sorted when the executable is made, so lookup is a binary search and nothing
// happens at start-up. Nothing is unpacked until it is asked for, and nothing unpacked is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace noteloom {

struct WebAssetEntry {
  std::string_view key;        // URL path beginning with "/", compared exactly
  const std::uint8_t* stored;  // Brotli stream in the executable's constant data
  std::size_t stored_size;
};

class WebAssetTable {
 public:
  // REQUIRES: `entries` sorted by key, without duplicates; `script_hashes` sorted.
  WebAssetTable(std::span<const WebAssetEntry> entries, std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  // The table built into this executable.
  static WebAssetTable embedded();

  // Set-up has nothing to do for a constant table; kept so every provider has the same shape.
  void setup() const {}

  // The unpacked bytes of `key`, or nothing. A stream that fails to decompress counts as absent.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Every (key, stored bytes) pair, in the table's own order.
  std::span<const WebAssetEntry> entries() const { return entries_; }

  // The "'sha256-…'" hashes of every script file; no document has inline hashes of its own.
  std::vector<std::string> document_hashes(std::string_view document_key) const;

 private:
  std::span<const WebAssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
};

struct ServedAsset {
  std::string key;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Answers a request of the application's own origin for `url_path` (the path part of the URL,
// query and fragment removed): the file itself, else with ".html", else "/index.html" below it,
// else the entry document. Nothing only when the entry document itself is missing.
std::optional<ServedAsset> serve_app_path(const WebAssetTable& table, std::string_view url_path);

// Percent-decodes `text`; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The content type for a key, from its extension, examining `body` when the extension does not
// decide.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body);

}  // namespace noteloom
