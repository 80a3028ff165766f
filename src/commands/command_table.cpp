/*
 * Maps command names to handlers and runs them. product fills a table from the command modules;
 * invoke then checks the name, checks the arguments and calls the handler.
 */
#include "commands/command_table.hpp"

#include <fmt/format.h>

namespace tovanix::commands {

CommandTable CommandTable::product() {
  CommandTable table;
  register_process_commands(table);
  register_settings_commands(table);
  register_agent_key_commands(table);
  return table;
}

void CommandTable::add(std::string name, CommandHandler handler) {
  // Adding a name again replaces its earlier handler.
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

bool CommandTable::contains(std::string_view name) const {
  return handlers_.contains(name);
}

CommandOutcome CommandTable::invoke(std::string_view name, CommandCall& call) const {
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) return std::unexpected(fmt::format("unknown command `{}`", name));
  // Handlers can therefore rely on args being an object, even for commands without arguments.
  if (!call.args.is_object()) {
    return std::unexpected(fmt::format("invalid args for command `{}`: expected an object", name));
  }
  return it->second(call);
}

}  // namespace tovanix::commands
