#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovanix::app {
class Window;
}

namespace tovanix::commands {

struct HostContext;

// One call from the user interface: the shell's context, the calling window and the
// call's argument object.
struct CommandCall {
  HostContext& host;
  std::shared_ptr<app::Window> window;
  const nlohmann::json& args;
};

// The result as JSON, or the text the caller is rejected with.
using CommandOutcome = std::expected<nlohmann::ordered_json, std::string>;
using CommandHandler = std::function<CommandOutcome(CommandCall&)>;

// The host commands the user interface may call; any other name is rejected before any
// command code runs.
class CommandTable {
 public:
  // The product's full table.
  static CommandTable product();

  void add(std::string name, CommandHandler handler);
  bool contains(std::string_view name) const;
  CommandOutcome invoke(std::string_view name, CommandCall& call) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// Each command module adds its commands.
void register_process_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_agent_key_commands(CommandTable& table);

}  // namespace tovanix::commands
