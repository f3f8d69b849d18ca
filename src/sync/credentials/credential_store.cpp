#include "sync/credentials/credential_store.h"

#include <system_error>

#include "lib/sha256_hex.h"
#include "platform/data_dirs.h"
#include "platform/file_ops.h"
#include "platform/text_file.h"
#include "platform/urandom.h"
#include "sync/api/strict_json.h"

namespace noteloom::sync::keychain {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAuthFile = "auth.json";
constexpr const char* kInstallIdFile = "install_id.txt";
constexpr const char* kUnreadable = "stored authentication is unreadable; original file preserved";

Result<ConnectionMetadata> read_connection(const Json& value) {
  WireObject in(value, "ConnectionMetadata");
  ConnectionMetadata out;
  out.api_base_url = in.text("api_base_url");
  out.user_id = in.text("user_id");
  out.email = in.text("email");
  out.device_id = in.text("device_id");
  out.device_name = in.text("device_name");
  if (!in.ok()) return fail(in.error());
  return out;
}

// One JSON object; `token` and `connection` may each be absent or null; other keys are ignored.
Result<AuthData> parse_auth_data(std::string_view text) {
  auto value = parse_strict_json(text);
  if (!value) return value.failure();
  WireObject in(*value, "AuthData");
  AuthData out;
  out.token = in.optional_text("token");
  if (!in.ok()) return fail(in.error());
  if (auto it = value->find("connection"); it != value->end() && !it->is_null()) {
    auto connection = read_connection(*it);
    if (!connection) return connection.failure();
    out.connection = std::move(*connection);
  }
  return out;
}

SyncResult<std::string> serialise(const std::string& token, const ConnectionMetadata& c) {
  OrderedJson connection = OrderedJson::object();
  connection["api_base_url"] = c.api_base_url;
  connection["user_id"] = c.user_id;
  connection["email"] = c.email;
  connection["device_id"] = c.device_id;
  connection["device_name"] = c.device_name;
  OrderedJson data = OrderedJson::object();
  data["token"] = token;
  data["connection"] = std::move(connection);
  try {
    return data.dump(2, ' ', /*ensure_ascii=*/false, OrderedJson::error_handler_t::strict);
  } catch (const OrderedJson::exception& e) {
    // nlohmann's message names the offending byte only, never the text around it.
    return fail(SyncError::decode(e.what()));
  }
}

SyncResult<std::array<std::uint8_t, 16>> random_16() {
  auto bytes = platform::urandom_16();
  if (!bytes) {
    const char* step = bytes.error().step == platform::UrandomError::Step::kOpen ? "open" : "read";
    return fail(SyncError::keychain(std::string("/dev/urandom ") + step + ": " + bytes.error().text));
  }
  return *bytes;
}

std::string uuid_v4(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>(0x40 | (bytes[6] & 0x0f));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3f));
  const std::string digits = lower_hex(bytes);
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

// Whether the metadata of `path` can be read, following links.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

fs::path auth_dir() { return platform::user_data_dir(); }

SyncStatus ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(SyncError::io(ec));
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (ec) return fail(SyncError::io(ec));
  if (status.type() != fs::file_type::directory) {
    return fail(SyncError::keychain("auth directory is not a regular directory"));
  }
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(SyncError::io(ec));
  return Unit{};
}

SyncStatus protect_existing_file(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (status.type() == fs::file_type::not_found) return Unit{};
  if (ec) return fail(SyncError::io(ec));
  if (status.type() != fs::file_type::regular) {
    return fail(SyncError::keychain("credential path is not a regular file"));
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return fail(SyncError::io(ec));
  return Unit{};
}

SyncResult<AuthData> CredentialStore::read_auth_data() const {
  const fs::path file = dir_ / kAuthFile;
  std::error_code ec;
  const bool exists = fs::exists(file, ec);
  if (ec) return fail(SyncError::io(ec));
  if (!exists) return AuthData{};
  if (auto ready = ensure_private_dir(dir_); !ready) return ready.failure();
  if (auto safe = protect_existing_file(file); !safe) return safe.failure();
  auto text = platform::read_text_file(file, platform::FollowLinks::kNo);
  if (!text) return fail(SyncError::io(text.error()));
  auto data = parse_auth_data(*text);
  if (!data) return fail(SyncError::keychain(kUnreadable));
  return std::move(*data);
}

SyncResult<std::optional<std::string>> CredentialStore::load_token() const {
  auto data = read_auth_data();
  if (!data) return data.failure();
  return std::move(data->token);
}

SyncResult<std::optional<std::pair<std::string, ConnectionMetadata>>> CredentialStore::load_connection()
    const {
  using Stored = std::optional<std::pair<std::string, ConnectionMetadata>>;
  auto data = read_auth_data();
  if (!data) return data.failure();
  if (!data->token || !data->connection) return Stored{};
  return Stored(std::pair(std::move(*data->token), std::move(*data->connection)));
}

SyncStatus CredentialStore::store_connection(const std::string& token, const ConnectionMetadata& connection) {
  return lock_.run([&]() -> SyncStatus {
    // A file that cannot be read or parsed is never overwritten.
    if (auto current = read_auth_data(); !current) return current.failure();
    const fs::path file = dir_ / kAuthFile;
    if (auto ready = ensure_private_dir(dir_); !ready) return ready;
    if (auto safe = protect_existing_file(file); !safe) return safe;
    auto text = serialise(token, connection);
    if (!text) return text.failure();
    auto random = random_16();
    if (!random) return random.failure();
    const fs::path temp = dir_ / (".auth-" + lower_hex(*random) + ".tmp");

    auto fd = ops_.create_exclusive(temp, 0600);
    if (!fd) return fail(SyncError::io(fd.error()));
    Status<> done = ops_.write_all_and_sync(fd->get(), as_bytes(*text));
    fd->reset();
    if (done) done = ops_.rename_replace(temp, file);
    if (done) done = ops_.sync_directory(dir_);
    if (!done) {
      std::error_code ignored;
      fs::remove(temp, ignored);  // after a successful rename there is nothing left to remove
      return fail(SyncError::io(done.error()));
    }
    return Unit{};
  });
}

SyncStatus CredentialStore::clear_all() {
  return lock_.run([&]() -> SyncStatus {
    const fs::path file = dir_ / kAuthFile;
    if (!metadata_readable(file)) return Unit{};
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) {
      return fail(SyncError::keychain("failed to remove auth file: " + platform::os_error_text(ec)));
    }
    return Unit{};
  });
}

SyncResult<std::string> CredentialStore::load_or_create_install_id() {
  if (auto ready = ensure_private_dir(dir_); !ready) return ready.failure();
  const fs::path file = dir_ / kInstallIdFile;
  if (auto safe = protect_existing_file(file); !safe) return safe.failure();

  if (metadata_readable(file)) {
    auto text = platform::read_text_file(file, platform::FollowLinks::kNo);
    if (!text) return fail(SyncError::keychain("failed to read install id: " + text.error()));
    if (auto id = platform::trim_ascii_whitespace(*text); !id.empty()) return std::string(id);
  }

  auto random = random_16();
  if (!random) return random.failure();
  const std::string id = uuid_v4(*random);
  auto fd = ops_.create_exclusive(file, 0600);
  if (fd) {
    auto written = ops_.write_all_and_sync(fd->get(), as_bytes(id));
    if (!written) {
      // The file is ours and holds no identity: leaving it would make every later call fail with
      // the empty-identity refusal.
      fd->reset();
      std::error_code ignored;
      fs::remove(file, ignored);
      return fail(SyncError::io(written.error()));
    }
    return id;
  }
  // FileOps errors end in the errno as " (os error N)"; 17 is EEXIST.
  if (!fd.error().ends_with("(os error 17)")) return fail(SyncError::io(fd.error()));

  // Someone else created it meanwhile (or it existed and was empty): theirs wins.
  auto text = platform::read_text_file(file, platform::FollowLinks::kNo);
  if (!text) return fail(SyncError::io(text.error()));
  if (auto existing = platform::trim_ascii_whitespace(*text); !existing.empty()) return std::string(existing);
  return fail(SyncError::keychain("existing install identity is empty; file preserved"));
}

namespace {

CredentialStore process_store() {
  return CredentialStore(auth_dir(), platform::default_file_ops(), AUTH_WRITE_LOCK);
}

}  // namespace

SyncResult<AuthData> read_auth_data() { return process_store().read_auth_data(); }
SyncResult<std::optional<std::string>> load_token() { return process_store().load_token(); }
SyncResult<std::optional<std::pair<std::string, ConnectionMetadata>>> load_connection() {
  return process_store().load_connection();
}
SyncStatus store_connection(const std::string& token, const ConnectionMetadata& connection) {
  return process_store().store_connection(token, connection);
}
SyncStatus clear_all() { return process_store().clear_all(); }
SyncResult<std::string> load_or_create_install_id() { return process_store().load_or_create_install_id(); }

}  // namespace noteloom::sync::keychain
