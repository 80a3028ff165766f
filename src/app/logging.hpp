#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <memory>
#include <string_view>

namespace tovanix::app {

// Log targets: each module logs under its own name, and SPDLOG_LEVEL can name them
// ("info,tovanix_lib::secrets=debug").
namespace targets {
inline constexpr std::string_view kApp = "tovanix_lib";
inline constexpr std::string_view kProcessCommands = "tovanix_lib::commands::process_commands";
inline constexpr std::string_view kSettingsCommands = "tovanix_lib::commands::settings_commands";
inline constexpr std::string_view kAgentKeyCommands = "tovanix_lib::commands::agent_key_commands";
inline constexpr std::string_view kAgentProviders = "tovanix_lib::agent_providers";
inline constexpr std::string_view kClaudeApi = "tovanix_lib::claude_api";
inline constexpr std::string_view kOpenClaw = "tovanix_lib::openclaw";
inline constexpr std::string_view kSecrets = "tovanix_lib::secrets";
inline constexpr std::string_view kHeadless = "tovanix_lib::headless";
}  // namespace targets

enum class LogDestination { Stdout, Stderr };

// Installs the output sink and reads the level filter from SPDLOG_LEVEL ("info" when
// absent or invalid). Lines carry time, level, target and message.
void init_logging(LogDestination destination);

// The named logger of a target; created on first use with the configured sinks and level.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

// Adds a sink that every logger writes to (tests capture log output with it).
void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace tovanix::app
