// libFuzzer target for the minisign key and signature readers: any file text or Base64 text is
// read or refused with a sentence, never a crash; a signature that reads is checked against a
// fixed key without a crash. Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/updater/minisign.h"

using noteloom::fuzz::check;

using noteloom::platform::updater::MinisignPublicKey;
using noteloom::platform::updater::MinisignSignature;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto key : {MinisignPublicKey::from_file_text(text), MinisignPublicKey::from_base64_file(text)}) {
    if (!key) check(!key.error().empty());
  }
  for (auto signature :
       {MinisignSignature::from_file_text(text), MinisignSignature::from_base64_file(text)}) {
    if (!signature) {
      check(!signature.error().empty());
      continue;
    }
    MinisignPublicKey key;
    key.key_id = signature->key_id;
    auto verified = noteloom::platform::updater::verify_minisign(key, *signature, std::span(data, size));
    if (!verified) check(!verified.error().empty());
  }
  return 0;
}
