// The e-mail sign-in commands: sync_connect signs in to an existing account with an e-mail address
// and its password or access key; sync_register_and_connect creates the account first. Both end
// with the shared finish sequence (sign_in_finish.h). host_device_name gives the sign-in form the
// name this computer goes by.
//
// The password is sent to the service and goes nowhere else: not stored, not logged, not in any
// error text (the errors come from the service's replies or the transport, which carry no body).
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "lib/command.h"
#include "lib/unicode_lower.h"
#include "sync/api/api_client.h"
#include "sync/api/sync_reply.h"
#include "sync/commands/sign_in_finish.h"
#include "sync/credentials/credential_store.h"

namespace noteloom::sync {
namespace {

// The code point of the UTF-8 sequence at `text[i]` and its length; a broken sequence reads as
// one byte that is not white space.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = byte < 0x80           ? 1
                       : (byte >> 5) == 0x6  ? 2
                       : (byte >> 4) == 0xE  ? 3
                       : (byte >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || i + length > text.size()) return {0xFFFD, 1};
  char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (next & 0x3F);
  }
  return {cp, length};
}

// The characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// `text` without Unicode white space at either end.
std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, length] = decode_at(text, begin);
    if (!is_unicode_white_space(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [cp, length] = decode_at(text, start);
    if (start + length != end || !is_unicode_white_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

// The name this computer goes by, for a registration that names no device: the host name, or
// "Linux" when the system has none.
std::string host_device_name() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') return "Linux";
  return std::string(name.data());
}

CommandReply sync_connect(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto email = call.required<std::string>("email");
  if (!email) return email.failure();
  auto password = call.required<std::string>("password");
  if (!password) return password.failure();
  auto device_name = call.required<std::string>("deviceName");
  if (!device_name) return device_name.failure();
  auto requested_base = call.optional<std::string>("apiBaseUrl");
  if (!requested_base) return requested_base.failure();

  const std::string base_url = choose_api_base_url(*requested_base);
  auto device_id = keychain::load_or_create_install_id();
  if (!device_id) return fail(device_id.error().display_text());
  auto minted =
      ApiClient::mint_device_token(base_url, *email, *password, *device_name, kDesktopDeviceType, *device_id);
  if (!minted) return fail(minted.error().display_text());
  return to_reply(finish_sign_in(base_url, *minted, *vault_path, call.app()));
}

CommandReply sync_register_and_connect(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto name = call.required<std::string>("name");
  if (!name) return name.failure();
  auto email = call.required<std::string>("email");
  if (!email) return email.failure();
  auto password = call.required<std::string>("password");
  if (!password) return password.failure();
  auto username = call.required<std::string>("username");
  if (!username) return username.failure();
  auto device_name = call.required<std::string>("deviceName");
  if (!device_name) return device_name.failure();
  auto requested_base = call.optional<std::string>("apiBaseUrl");
  if (!requested_base) return requested_base.failure();

  const std::string base_url = choose_api_base_url(*requested_base);
  const std::string clean_name = trim_unicode(*name);
  const std::string clean_email = trim_unicode(*email);
  std::string clean_username = trim_unicode(*username);
  if (is_valid_utf8(clean_username)) clean_username = to_lowercase(clean_username);
  std::string clean_device = trim_unicode(*device_name);
  if (clean_device.empty()) clean_device = host_device_name();

  const Json body{{"name", clean_name},          {"email", clean_email},
                  {"password", *password},       {"username", clean_username},
                  {"device_name", clean_device}, {"device_type", kDesktopDeviceType}};
  if (auto registered = ApiClient::register_account(base_url, body); !registered) {
    return fail(registered.error().display_text());
  }

  auto device_id = keychain::load_or_create_install_id();
  if (!device_id) return fail(device_id.error().display_text());
  auto minted = ApiClient::mint_device_token(base_url, clean_email, *password, clean_device,
                                             kDesktopDeviceType, *device_id);
  if (!minted) return fail(minted.error().display_text());
  return to_reply(finish_sign_in(base_url, *minted, *vault_path, call.app()));
}

// The device name the sign-in form starts with off a Mac, the one a registration without a name
// would take.
CommandReply host_device_name_command(const CommandCall&) { return Json(host_device_name()); }

const CommandRegistration kSignInCommands{{
    {"host_device_name", CommandMode::kSync, host_device_name_command},
    {"sync_connect", CommandMode::kAsync, sync_connect},
    {"sync_register_and_connect", CommandMode::kAsync, sync_register_and_connect},
}};

}  // namespace
}  // namespace noteloom::sync
