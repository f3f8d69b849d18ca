#include "lib/command.h"

#include <cstdio>
#include <cstdlib>

namespace noteloom {

CommandTable& CommandTable::builtin() {
  static CommandTable table;
  return table;
}

void CommandTable::add(CommandDefinition definition) {
  const std::size_t length = definition.name.size();
  if (length < kMinCommandNameLength || length > kMaxCommandNameLength) {
    std::fprintf(stderr, "command name %s must be 8 to 31 bytes long\n", definition.name.c_str());
    std::abort();  // A programming error in a registration, caught by any test run.
  }
  std::string name = definition.name;
  if (!commands_.emplace(name, std::move(definition)).second) {
    std::fprintf(stderr, "command %s is registered twice\n", name.c_str());
    std::abort();
  }
}

const CommandDefinition* CommandTable::find(std::string_view name) const {
  if (name.size() < kMinCommandNameLength || name.size() > kMaxCommandNameLength) return nullptr;
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

CommandRegistration::CommandRegistration(std::initializer_list<CommandDefinition> definitions) {
  for (const auto& definition : definitions) CommandTable::builtin().add(definition);
}

}  // namespace noteloom
