#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_providers/provider_kind.hpp"
#include "agent_providers/steps/agent_step.hpp"
#include "agent_providers/stream_parser.hpp"
#include "process/line_reader.hpp"

namespace tovanix::app {
class Window;
}

namespace tovanix::run_events {

inline constexpr std::string_view kEventChunk = "agent-chunk";
inline constexpr std::string_view kEventSession = "agent-session";
inline constexpr std::string_view kEventUsage = "agent-usage";
inline constexpr std::string_view kEventAuthFallback = "agent-auth-fallback";
inline constexpr std::string_view kEventStep = "agent-step";

// The events of one run, all stamped with its responseId. The final chunk is sent at
// most once: whatever path ends the run, nothing of the run follows it.
class RunEvents {
 public:
  RunEvents(std::shared_ptr<app::Window> window, std::string response_id);

  const std::string& response_id() const { return response_id_; }
  const std::shared_ptr<app::Window>& window() const { return window_; }

  // A text chunk. With `more_follows`, the agent's next line is already at hand: the chunk
  // may be held to go out with the next ones, in one write where the window can. Held
  // chunks go out before any other event of the run, and at flush().
  void text(std::string_view chunk, bool more_follows = false);
  void flush();
  void session(std::string_view session_id);
  void usage(agent_providers::ProviderKind kind, const agent_providers::Usage& usage);
  void auth_fallback(agent_providers::ProviderKind kind, std::string_view message);
  // A tool call of the turn began or ended.
  void step(const agent_providers::AgentStep& step);
  // Ends the run: an empty chunk with done true, and the failure text when it failed.
  // False when the run had already ended; nothing is sent then.
  bool finish(std::optional<std::string> error);
  bool finished() const { return finished_.load(); }

  // Ends the run from outside (the user's stop, quitting): the final chunk with `reason`
  // goes out at once unless the run has sent its own, and the worker is woken to end
  // what the run started. True when this call ended the run.
  bool stop(std::string reason);
  bool stop_requested() const { return stop_requested_.load(); }
  // Readable once a stop was asked for, for workers blocked on a pipe or a process.
  const process::Canceller& stop_signal() const { return stop_signal_; }

 private:
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  // Writes an agent-chunk's payload into chunk_payload_; the caller holds the mutex.
  void write_chunk(std::string_view chunk, bool done, const std::optional<std::string>& error);
  // Sends the held chunks; the caller holds the mutex.
  void release_held();

  std::shared_ptr<app::Window> window_;
  std::string response_id_;
  std::string chunk_prefix_;   // {"responseId":"...","chunk":
  std::string chunk_payload_;  // the chunk being sent, under the mutex
  // Chunks held to go out together: the first held_count_ payloads (the strings are kept
  // from batch to batch, with their capacity).
  std::vector<std::string> held_;
  std::size_t held_count_ = 0;
  // Held while an event is delivered, so nothing of the run can follow its final chunk.
  std::mutex mutex_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> stop_requested_{false};
  process::Canceller stop_signal_;
};

}  // namespace tovanix::run_events
