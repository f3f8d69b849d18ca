// Verification of minisign signatures (Ed25519) with libsodium, for update packages.
//
// A minisign signature file has four lines: an untrusted comment, the signature line (Base64 of
// the algorithm, the signer's 8-byte key id and the 64-byte signature), the trusted comment, and
// the global signature (Base64 of 64 bytes) over the signature bytes followed by the trusted
// comment's text. The algorithm is "ED" (the file's BLAKE2b-512 hash is signed; what current
// minisign writes) or "Ed" (the older form: the file itself is signed). A public-key file has
// two lines: a comment, then Base64 of "Ed", the key id and the 32-byte key.
//
// The trusted comment is only as trustworthy as the global signature: without it anyone can
// rewrite the comment of a genuine signature (to claim another version, say). verify() therefore
// checks the key id, the signature and the global signature, and returns the comment only then.
//
//   auto key = MinisignPublicKey::from_base64_file(setting);
//   auto sig = MinisignSignature::from_base64_file(feed_signature);
//   auto comment = verify_minisign(*key, *sig, package_bytes);   // the trusted comment
//
// Thread-safety: all functions are pure and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::platform::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // The two-line public-key file.
  static Result<MinisignPublicKey> from_file_text(std::string_view text);
  // Base64 of that file, the form in which the updater settings carry the key.
  static Result<MinisignPublicKey> from_base64_file(std::string_view base64);
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the older "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};

  // The four-line signature file.
  static Result<MinisignSignature> from_file_text(std::string_view text);
  // Base64 of that file, the form in which the release feed carries the signature.
  static Result<MinisignSignature> from_base64_file(std::string_view base64);
};

// Checks that `signature` was made by `key` over `data` and that its trusted comment is the one
// that was signed; returns that trusted comment.
Result<std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                    std::span<const std::uint8_t> data);

}  // namespace noteloom::platform::updater
