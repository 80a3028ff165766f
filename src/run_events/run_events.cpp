/*
 * Turns what happens in one run into events for the window, as JSON carrying the run's responseId.
 * Session, usage, fallback and step events pass through emit; text chunks are written straight
 * into a reused buffer and may be held for a batch. One mutex covers the check of finished_, the
 * release of held chunks and the send, which keeps the order across threads. finish() sets
 * finished_ under that mutex, so later events are dropped.
 */
#include "run_events/run_events.hpp"

#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "app/logging.hpp"
#include "app/window.hpp"
#include "text/json_string.hpp"

namespace tovanix::run_events {

using nlohmann::ordered_json;

RunEvents::RunEvents(std::shared_ptr<app::Window> window, std::string response_id)
    : window_(std::move(window)), response_id_(std::move(response_id)) {
  chunk_prefix_ = "{\"responseId\":";
  text::append_json_string(chunk_prefix_, response_id_);
  chunk_prefix_ += ",\"chunk\":";
}

namespace {

template <typename Send>
void deliver(std::string_view event, Send&& send) {
  try {
    send();
  } catch (const std::exception& e) {
    // A listener that cannot be reached does not stop the run.
    app::logger(app::targets::kProcessCommands)
        ->debug("event {} not delivered: {}", event, e.what());
  }
}

}  // namespace

void RunEvents::emit(std::string_view event, const ordered_json& payload) {
  // The mutex is not recursive: code that already holds it, such as finish(), must call deliver
  // directly and not emit.
  std::scoped_lock lock(mutex_);
  if (finished_.load()) return;
  release_held();
  deliver(event, [&] { window_->emit(event, payload); });
}

void RunEvents::release_held() {
  if (held_count_ == 0) return;
  // The count goes to zero before the send, so a batch whose delivery throws is dropped, not sent
  // again.
  const std::span<const std::string> held(held_.data(), std::exchange(held_count_, 0));
  deliver(kEventChunk, [&] { window_->emit_json_many(kEventChunk, held); });
}

void RunEvents::write_chunk(std::string_view chunk, bool done,
                            const std::optional<std::string>& error) {
  // Written directly into a buffer kept from chunk to chunk: a streaming run sends one
  // of these for every line its agent prints.
  chunk_payload_.assign(chunk_prefix_);
  // With response id r1, chunk hi and no error the result is
  // {"responseId":"r1","chunk":"hi","done":false,"error":null}.
  text::append_json_string(chunk_payload_, chunk);
  chunk_payload_ += done ? ",\"done\":true,\"error\":" : ",\"done\":false,\"error\":";
  if (error) {
    text::append_json_string(chunk_payload_, *error);
  } else {
    chunk_payload_ += "null";
  }
  chunk_payload_ += '}';
}

void RunEvents::text(std::string_view chunk, bool more_follows) {
  std::scoped_lock lock(mutex_);
  if (finished_.load()) return;
  write_chunk(chunk, false, std::nullopt);
  if (more_follows) {
    // Grows only when every slot is in use: with two strings kept and one held, the second is
    // reused; with both held, a third is added.
    if (held_count_ == held_.size()) held_.emplace_back();
    // The swap leaves an older payload in chunk_payload_; the next write_chunk overwrites it and
    // reuses its capacity.
    std::swap(held_[held_count_++], chunk_payload_);
    return;
  }
  release_held();
  deliver(kEventChunk, [&] { window_->emit_json(kEventChunk, chunk_payload_); });
}

void RunEvents::flush() {
  std::scoped_lock lock(mutex_);
  if (!finished_.load()) release_held();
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
  // The key already exists as null, so assigning keeps its place in the ordered object.
  if (usage.model) payload["model"] = *usage.model;
  if (usage.cost_usd) payload["costUsd"] = *usage.cost_usd;
  emit(kEventUsage, payload);
}

void RunEvents::auth_fallback(agent_providers::ProviderKind kind, std::string_view message) {
  emit(kEventAuthFallback,
       ordered_json{
           {"responseId", response_id_}, {"provider", kind.display_name()}, {"message", message}});
}

void RunEvents::step(const agent_providers::AgentStep& step) {
  emit(kEventStep, ordered_json{{"responseId", response_id_},
                                {"stepId", step.id},
                                {"kind", agent_providers::step_kind_name(step.kind)},
                                {"label", step.label},
                                {"status", agent_providers::step_status_name(step.status)}});
}

bool RunEvents::finish(std::optional<std::string> error) {
  std::scoped_lock lock(mutex_);
  // The exchange lets one caller through; release_held does not look at finished_, so held text
  // still goes out before the final chunk.
  if (finished_.exchange(true)) return false;
  release_held();
  write_chunk("", true, error);
  deliver(kEventChunk, [&] { window_->emit_json(kEventChunk, chunk_payload_); });
  return true;
}

bool RunEvents::stop(std::string reason) {
  // Finishing comes before the wake-up, so a worker roused by the signal cannot get its own final
  // chunk in ahead of the reason.
  const bool ended = finish(std::move(reason));
  stop_requested_.store(true);
  stop_signal_.cancel();
  return ended;
}

}  // namespace tovanix::run_events
