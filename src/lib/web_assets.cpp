/*
 * Turns a URL path into a decompressed asset and its content type. The path is percent-decoded and
 * made into a short list of candidate keys, each looked up in the table by binary search; the
 * first entry that also decompresses is served. The type comes from the key's extension, or
 * failing that from the first bytes of the body. Each hit is decompressed anew, since nothing here
 * keeps the result.
 */
#include "lib/web_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace noteloom {
namespace {

constexpr std::size_t kWindow = 4096;

std::optional<std::vector<std::uint8_t>> decompress(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::array<std::uint8_t, kWindow> window{};
  std::size_t consumed = 0;
  for (;;) {
    std::size_t chunk = std::min(kWindow, size - consumed);
    const std::uint8_t* next_in = data + consumed;
    std::size_t avail_in = chunk;
    BrotliDecoderResult result;
    // Drains the output through the one window before more input is offered; each round refills
    // the window from its start and appends just the part written.
    do {
      std::uint8_t* next_out = window.data();
      std::size_t avail_out = window.size();
      result =
          BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), window.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    consumed += chunk - avail_in;
    // The stream must end exactly at the last stored byte, so trailing bytes make the result
    // nullopt.
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return consumed == size ? std::optional(std::move(out)) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (consumed >= size) return std::nullopt;  // the stream ended early
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
    min = 0x10000;
  } else
    return 0;
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // gives 0.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum refuses overlong forms: E0 80 AF decodes to 0x2F, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::span<const std::uint8_t> body, std::string_view magic) {
  return body.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), body.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

// The binary search relies on entries_ being sorted by key in string_view order. An unknown key
// and a body that fails to decompress both give nullopt.
std::optional<std::vector<std::uint8_t>> WebAssetTable::get(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const WebAssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  return decompress(it->stored, it->stored_size);
}

// The argument is ignored: every document gets the same full list.
std::vector<std::string> WebAssetTable::document_hashes(std::string_view) const {
  return {script_hashes_.begin(), script_hashes_.end()};
}

// Decodes escapes to raw bytes first and checks UTF-8 afterwards, because one character may span
// several escapes. "%41" gives 4 * 16 + 1 = 65, "A"; "%4G" stays as written.
std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence_length(bytes, i);
    if (n == 0) {
      // U+FFFD stands in for one bad byte, and the scan resumes at the very next byte.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> body) {
  struct Mapping {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Mapping kTypes[] = {
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
      {".bcmap", "application/octet-stream"},
  };
  for (const auto& m : kTypes) {
    if (ends_with(key, m.extension)) return std::string(m.type);
  }
  if (starts_with_bytes(body, "\x89PNG")) return "image/png";
  // "WEBP" sits at offset 8, after "RIFF" and four other bytes; the size test must come before
  // subspan(8), which is undefined on a shorter body.
  if (starts_with_bytes(body, "RIFF") && body.size() >= 12 && starts_with_bytes(body.subspan(8), "WEBP"))
    return "image/webp";
  if (starts_with_bytes(body, "<!DOCTYPE html") || starts_with_bytes(body, "<!doctype html") ||
      starts_with_bytes(body, "<html")) {
    return "text/html";
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_app_path(const WebAssetTable& table, std::string_view url_path) {
  std::string_view trimmed = url_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode_lossy(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // "/notes/" tries "/notes", "/notes.html", "/notes/index.html", then "/index.html". The last
  // makes an unknown path serve the index page, so nullopt is left for when that page cannot be
  // had either.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const auto& key : candidates) {
    if (auto body = table.get(key)) {
      // Braces evaluate left to right, so the type is read from the body before the body is moved
      // out.
      ServedAsset asset{key, content_type_for(key, *body), std::move(*body)};
      return asset;
    }
  }
  return std::nullopt;
}

}  // namespace noteloom
