#include "platform/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace noteloom::platform::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  // sodium_init() is idempotent and thread-safe; it only fails when no randomness source exists,
  // which verification does not need.
  static const int initialised = sodium_init();
  (void)initialised;
}

// Strict Base64 (standard alphabet, padded); `ignore` lists characters skipped anywhere.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, const char* ignore) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::from_file_text(std::string_view text) {
  constexpr const char* kMalformed = "The configured updater public key is not a minisign public key.";
  const auto lines = split_lines(text);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrustedPrefix)) return fail(kMalformed);
  const auto raw = decode_base64(lines[1], nullptr);
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(kMalformed);
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<MinisignPublicKey> MinisignPublicKey::from_base64_file(std::string_view base64) {
  const auto file = decode_base64(base64, "\r\n\t ");
  if (!file) return fail("The configured updater public key is not valid Base64 text.");
  return from_file_text(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<MinisignSignature> MinisignSignature::from_file_text(std::string_view text) {
  constexpr const char* kMalformed = "The update signature is not a minisign signature.";
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix)) {
    return fail(kMalformed);
  }
  const auto line = decode_base64(lines[1], nullptr);
  const auto global = decode_base64(lines[3], nullptr);
  if (!line || line->size() != 2 + 8 + 64 || !global || global->size() != 64) return fail(kMalformed);

  MinisignSignature sig;
  const std::string_view algorithm(reinterpret_cast<const char*>(line->data()), 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm == "Ed") {
    sig.prehashed = false;
  } else {
    return fail("The update signature uses an algorithm that NoteLoom does not know.");
  }
  std::copy_n(line->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(line->begin() + 10, 64, sig.signature.begin());
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Result<MinisignSignature> MinisignSignature::from_base64_file(std::string_view base64) {
  const auto file = decode_base64(base64, "\r\n\t ");
  if (!file) return fail("The update signature is not valid Base64 text.");
  return from_file_text(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                    std::span<const std::uint8_t> data) {
  ensure_sodium();
  if (signature.key_id != key.key_id) {
    return fail("The update was signed with a different key than the one this NoteLoom trusts.");
  }

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return fail("The update package does not match its signature.");
  }

  // The global signature binds the trusted comment to this very signature.
  std::vector<std::uint8_t> bound(signature.signature.begin(), signature.signature.end());
  bound.insert(bound.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), bound.data(), bound.size(),
                                  key.key.data()) != 0) {
    return fail("The trusted comment of the update signature was altered after signing.");
  }
  return signature.trusted_comment;
}

}  // namespace noteloom::platform::updater
