#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent_providers/provider_kind.hpp"
#include "agent_providers/stream_parser.hpp"

namespace tovanix::app {
class Window;
}

namespace tovanix::commands {

inline constexpr std::string_view kEventChunk = "agent-chunk";
inline constexpr std::string_view kEventSession = "agent-session";
inline constexpr std::string_view kEventUsage = "agent-usage";
inline constexpr std::string_view kEventAuthFallback = "agent-auth-fallback";

// The events of one run, all stamped with its responseId. The final chunk is sent at
// most once: whatever path ends the run, nothing of the run follows it.
class RunEvents {
 public:
  RunEvents(std::shared_ptr<app::Window> window, std::string response_id);

  const std::string& response_id() const { return response_id_; }
  const std::shared_ptr<app::Window>& window() const { return window_; }

  void text(std::string_view chunk);
  void session(std::string_view session_id);
  void usage(agent_providers::ProviderKind kind, const agent_providers::Usage& usage);
  void auth_fallback(agent_providers::ProviderKind kind, std::string_view message);
  // Ends the run: an empty chunk with done true, and the failure text when it failed.
  void finish(std::optional<std::string> error);
  bool finished() const { return finished_.load(); }

 private:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  void deliver(std::string_view event, const nlohmann::ordered_json& payload) const;

  std::shared_ptr<app::Window> window_;
  std::string response_id_;
  std::atomic<bool> finished_{false};
};

}  // namespace tovanix::commands
