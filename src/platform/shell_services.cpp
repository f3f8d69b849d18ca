#include "platform/shell_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "lib/bounded_json.h"
#include "lib/command_args.h"
#include "lib/task_runtime.h"
#include "platform/file_ops.h"
#include "platform/restart.h"
#include "platform/unique_fd.h"

namespace noteloom::platform {
namespace {

// ---- fs: the web UI's file access, inside the run-time scope only ----

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path,
                                                  std::string_view as_given) {
  // The scope check resolved every link; O_NOFOLLOW refuses a link put in its place since.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid())
    return fail("The file " + std::string(as_given) + " cannot be read: " + os_error_text(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("The file " + std::string(as_given) + " cannot be read: " + os_error_text(errno));
    }
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

CommandReply run_fs(FileScope& scope, const ShellCall& call) {
  const bool reading = call.operation == "read_file" || call.operation == "read_text_file";
  const bool writing = call.operation == "write_file" || call.operation == "write_text_file";
  if (!reading && !writing) return fail(operation_not_found_text(call.id));
  const CommandArgs args(call.id, call.args);
  auto path = args.required<std::string>("path");
  if (!path) return path.failure();

  std::vector<std::uint8_t> data;
  if (call.operation == "write_file") {
    auto bytes = args.required<std::vector<std::uint8_t>>("data");
    if (!bytes) return bytes.failure();
    data = std::move(*bytes);
  } else if (call.operation == "write_text_file") {
    auto text = args.required<std::string>("data");
    if (!text) return text.failure();
    data.assign(text->begin(), text->end());
  }

  auto resolved = scope.check(*path);
  if (!resolved) return resolved.failure();

  if (reading) {
    auto bytes = read_whole_file(*resolved, *path);
    if (!bytes) return bytes.failure();
    if (call.operation == "read_text_file") return Json(std::string(bytes->begin(), bytes->end()));
    return Json(std::move(*bytes));
  }
  // Replaced through a temporary file in the same folder, so a failed write never leaves the
  // user's file half written, and a link at the name is replaced rather than followed.
  auto written = default_file_ops().write_file_atomic(*resolved, data, 0666);
  if (!written) return fail("The file " + *path + " cannot be written: " + written.error());
  return Json(nullptr);
}

// ---- store: the key-value store ----

CommandReply run_store(KeyValueStores& stores, const ShellCall& call) {
  const CommandArgs args(call.id, call.args);
  const std::string& op = call.operation;
  auto name = args.required<std::string>("store");
  if (!name) return name.failure();
  auto as_null = [](const Status<>& status) -> CommandReply {
    if (!status) return status.failure();
    return Json(nullptr);
  };

  if (op == "load") {
    auto defaults = args.optional<Json>("defaults");
    if (!defaults) return defaults.failure();
    return as_null(stores.load(*name, defaults->value_or(Json::object())));
  }
  if (op == "get_store") return stores.is_loaded(*name) ? Json(*name) : Json(nullptr);
  if (op == "clear") return as_null(stores.clear(*name));
  if (op == "reset") return as_null(stores.reset(*name));
  if (op == "reload") return as_null(stores.reload(*name));
  if (op == "save") return as_null(stores.save(*name));
  if (op == "keys") {
    auto keys = stores.keys(*name);
    if (!keys) return keys.failure();
    return Json(*keys);
  }
  if (op == "values") return stores.values(*name);
  if (op == "entries") return stores.entries(*name);
  if (op == "length") {
    auto length = stores.length(*name);
    if (!length) return length.failure();
    return Json(*length);
  }

  auto key = args.required<std::string>("key");
  if (!key) return key.failure();
  if (op == "set") {
    auto value = args.required<Json>("value");
    if (!value) return value.failure();
    return as_null(stores.set(*name, *key, std::move(*value)));
  }
  if (op == "get") {
    auto value = stores.get(*name, *key);
    if (!value) return value.failure();
    return Json{{"value", value->value_or(Json(nullptr))}, {"exists", value->has_value()}};
  }
  if (op == "has") {
    auto has = stores.has(*name, *key);
    if (!has) return has.failure();
    return Json(*has);
  }
  if (op == "delete") {
    auto removed = stores.remove(*name, *key);
    if (!removed) return removed.failure();
    return Json(*removed);
  }
  return fail(operation_not_found_text(call.id));
}

// ---- event: the page's listeners of shell events ----

CommandReply run_event(ShellEventListeners& events, const ShellCall& call) {
  const CommandArgs args(call.id, call.args);
  if (call.operation == "listen") {
    auto event = args.required<std::string>("event");
    if (!event) return event.failure();
    return Json(events.listen(*event));
  }
  if (call.operation == "unlisten") {
    auto event = args.required<std::string>("event");
    if (!event) return event.failure();
    auto id = args.required<std::uint64_t>("eventId");
    if (!id) return id.failure();
    events.unlisten(*event, *id);
    return Json(nullptr);
  }
  return fail(operation_not_found_text(call.id));
}

}  // namespace

std::uint64_t ShellEventListeners::listen(const std::string& event) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.emplace(event, id);
  return id;
}

bool ShellEventListeners::unlisten(const std::string& event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto [first, last] = listeners_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

bool ShellEventListeners::has_listener(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return listeners_.find(event) != listeners_.end();
}

void ShellEventListeners::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void answer_not_found(const ShellCall& call, const ShellReply& reply) {
  reply(fail(operation_not_found_text(call.id)));
}

ShellServices::ShellServices(ShellGate gate, std::string version, std::filesystem::path store_dir)
    : gate_(std::move(gate)), version_(std::move(version)), stores_(std::move(store_dir)) {
  register_builtin_groups();
}

void ShellServices::register_group(std::string group, ShellGroupHandler handler) {
  groups_[std::move(group)] = std::move(handler);
}

void ShellServices::register_builtin_groups() {
  for (const char* known : {"image", "menu", "path", "resources", "tray", "webview"}) {
    register_group(known, &answer_not_found);
  }
  register_group("app", [this](const ShellCall& call, const ShellReply& reply) {
    if (call.operation == "version") return reply(Json(version_));
    reply(fail(operation_not_found_text(call.id)));
  });
  register_group("event",
                 [this](const ShellCall& call, const ShellReply& reply) { reply(run_event(events_, call)); });
  register_group("store",
                 [this](const ShellCall& call, const ShellReply& reply) { reply(run_store(stores_, call)); });
  register_group("fs", [this](ShellCall call, ShellReply reply) {
    // Whole files can be large: keep them off the calling (main) thread.
    auto shared = std::make_shared<ShellCall>(std::move(call));
    TaskRuntime::shared().spawn_blocking(
        [this, shared, reply = std::move(reply)] { reply(run_fs(file_scope_, *shared)); });
  });
  register_group("process", [](const ShellCall& call, const ShellReply& reply) {
    if (call.operation != "restart") return reply(fail(operation_not_found_text(call.id)));
    request_restart();
    reply(Json(nullptr));
    call.app->request_exit(0);
  });
}

void ShellServices::call(std::string_view id, Json args, const ShellCaller& caller, AppHandle& app,
                         ShellReply reply) const {
  auto admitted = gate_.admit(id, caller);
  if (!admitted) return reply(admitted.failure());
  // Every identifier in the grant table has the form "shell:<group>|<operation>".
  const auto name = split_operation_id(id);
  if (!name) return reply(fail(not_allowed_text(id)));
  auto group = groups_.find(name->group);
  if (group == groups_.end()) return reply(fail(plugin_not_found_text(name->group)));
  // The bridges parse within the bound already; a value built in the program is held to it too,
  // since the handlers copy, store and write out what they are given, recursing per level.
  if (nests_too_deep(args)) return reply(fail(json_fault_text(JsonFault::kTooDeep, "The request")));
  if (!args.is_object()) args = Json::object();
  group->second(ShellCall{std::string(id), std::string(name->operation), std::move(args), caller, &app},
                std::move(reply));
}

}  // namespace noteloom::platform
