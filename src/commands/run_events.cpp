/*
 * Turns the progress of one run into named JSON events for its window. The event methods build a
 * payload and pass it to emit, while finish and stop end the run; mutex_ and finished_ together
 * keep the final chunk last, whichever threads are sending.
 */
#include "commands/run_events.hpp"

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "app/window.hpp"

namespace tovanix::commands {

using nlohmann::ordered_json;

RunEvents::RunEvents(std::shared_ptr<app::Window> window, std::string response_id)
    : window_(std::move(window)), response_id_(std::move(response_id)) {}

void RunEvents::emit(std::string_view event, const ordered_json& payload) {
  // The lock covers the check and the delivery. With the check alone, a text could pass it, lose
  // the race to finish and arrive after the final chunk.
  std::scoped_lock lock(mutex_);
  if (!finished_.load()) deliver(event, payload);
}

void RunEvents::deliver(std::string_view event, const ordered_json& payload) const {
  try {
    window_->emit(event, payload);
  } catch (const std::exception& e) {
    // A listener that cannot be reached does not stop the run.
    app::logger(app::targets::kProcessCommands)
        ->debug("event {} not delivered: {}", event, e.what());
  }
}

void RunEvents::text(std::string_view chunk) {
  emit(kEventChunk,
       ordered_json{
           {"responseId", response_id_}, {"chunk", chunk}, {"done", false}, {"error", nullptr}});
}

void RunEvents::session(std::string_view session_id) {
  emit(kEventSession, ordered_json{{"responseId", response_id_}, {"sessionId", session_id}});
}

void RunEvents::usage(agent_providers::ProviderKind kind, const agent_providers::Usage& usage) {
  ordered_json payload{{"responseId", response_id_},
                       {"provider", kind.lower_name()},
                       {"model", nullptr},
                       {"inputTokens", usage.input_tokens},
                       {"outputTokens", usage.output_tokens},
                       {"costUsd", nullptr}};
  // Absent values stay null, so the payload has the same keys for every tool.
  if (usage.model) payload["model"] = *usage.model;
  if (usage.cost_usd) payload["costUsd"] = *usage.cost_usd;
  emit(kEventUsage, payload);
}

void RunEvents::auth_fallback(agent_providers::ProviderKind kind, std::string_view message) {
  emit(kEventAuthFallback,
       ordered_json{
           {"responseId", response_id_}, {"provider", kind.display_name()}, {"message", message}});
}

bool RunEvents::finish(std::optional<std::string> error) {
  ordered_json payload{
      {"responseId", response_id_}, {"chunk", ""}, {"done", true}, {"error", nullptr}};
  if (error) payload["error"] = *error;
  std::scoped_lock lock(mutex_);
  // The exchange lets one caller through: the first gets true and sends its chunk, a later one
  // gets false and its error is dropped.
  if (finished_.exchange(true)) return false;
  deliver(kEventChunk, payload);
  return true;
}

bool RunEvents::stop(std::string reason) {
  // The final chunk goes first, so the stop reason wins over any error the worker reports once
  // woken. The flag is set before the signal, so a woken worker already finds stop_requested true.
  const bool ended = finish(std::move(reason));
  stop_requested_.store(true);
  stop_signal_.cancel();
  return ended;
}

}  // namespace tovanix::commands
