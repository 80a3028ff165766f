/*
 * Runs one Messages API turn: builds the request body from the attachments and the composed
 * prompt, posts it, and turns the streamed payloads into run events as they arrive.
 * ClaudeStreamEvents interprets each payload and keeps the token counts, which are read only after
 * send_sse() has returned. Transport and status failures come back as text and leave the final
 * event to the caller. An error event within the stream finishes the run here and counts as
 * success, so the caller must not finish it again.
 */
#include "claude_api/claude_api_client.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "agent_providers/composed_prompt.hpp"
#include "app/logging.hpp"
#include "claude_api/attachment_blocks.hpp"
#include "claude_api/claude_request_body.hpp"
#include "claude_api/claude_stream_events.hpp"
#include "http/http_client.hpp"
#include "http/sse_request.hpp"
#include "http/status_text.hpp"
#include "run_events/run_events.hpp"
#include "text/utf8.hpp"

namespace tovanix::claude_api {

using nlohmann::json;

namespace {

constexpr std::string_view kMessagesPath = "/v1/messages";
constexpr std::string_view kApiVersion = "2023-06-01";
constexpr std::string_view kJsonType = "application/json";

constexpr std::string_view kLogStarting =
    "[claude_api] Starting HTTP stream — {} attachments, prompt len={}, context len={}";
constexpr std::string_view kLogSending =
    "[claude_api] Sending request — model={}, content_blocks={}, system_len={}";
constexpr std::string_view kLogStatus = "[claude_api] Response status: {}";

constexpr std::string_view kClientFailed = "Failed to create HTTP client: {}";
constexpr std::string_view kCannotConnect =
    "Cannot connect to Anthropic API. Check your internet connection.";
constexpr std::string_view kTimedOut = "Anthropic API request timed out.";
constexpr std::string_view kRequestFailed = "Anthropic API request failed: {}";
constexpr std::string_view kInvalidKey =
    "Invalid Anthropic API key. Check your API key in Settings.";
constexpr std::string_view kRateLimited =
    "Anthropic API rate limit exceeded. Please wait and try again.";
constexpr std::string_view kApiError = "Anthropic API error: {}";
constexpr std::string_view kApiReturned = "Anthropic API returned {}: {}";
constexpr std::string_view kStreamReadError = "Stream read error: {}";

auto log() {
  return app::logger(app::targets::kClaudeApi);
}

std::unexpected<std::string> fail(std::string_view format, std::string_view detail) {
  return std::unexpected(fmt::format(fmt::runtime(format), detail));
}

// For failures that came without a response head; once a head has arrived, stream_claude_api()
// reports a stream read error instead.
std::string send_failure(const http::Failure& failure) {
  switch (failure.kind) {
    case http::FailureKind::Connect:
      return std::string(kCannotConnect);
    case http::FailureKind::Timeout:
      return std::string(kTimedOut);
    case http::FailureKind::Other:
      break;
  }
  return fmt::format(fmt::runtime(kRequestFailed), failure.text);
}

std::string status_failure(long status, const std::string& body) {
  if (status == 401) return std::string(kInvalidKey);
  if (status == 429) return std::string(kRateLimited);
  if (status == 400) {
    // Parsing without exceptions gives a discarded value for malformed JSON, which is no object,
    // so such a body falls through to the generic text at the end. A 400 with
    // {"error":{"message":"bad field"}} gives "Anthropic API error: bad field".
    const json parsed = json::parse(body, nullptr, false);
    if (parsed.is_object() && parsed.contains("error") && parsed["error"].is_object()) {
      const json& error = parsed["error"];
      if (error.contains("message") && error["message"].is_string()) {
        return fmt::format(fmt::runtime(kApiError), error["message"].get<std::string>());
      }
    }
  }
  return fmt::format(fmt::runtime(kApiReturned), http::status_text(status), body);
}

}  // namespace

void emit_api_usage(run_events::RunEvents& events, std::uint64_t input_tokens,
                    std::uint64_t output_tokens) {
  // One count above zero is enough: 12 input and 0 output tokens are still reported.
  if (input_tokens == 0 && output_tokens == 0) return;
  events.usage(agent_providers::ProviderKind::Claude,
               agent_providers::Usage{.input_tokens = input_tokens,
                                      .output_tokens = output_tokens,
                                      .cost_usd = std::nullopt,
                                      .model = std::string(kClaudeModel)});
}

std::expected<void, std::string> stream_claude_api(const ClaudeApiRequest& request,
                                                   const ApiEndpoint& endpoint,
                                                   run_events::RunEvents& events) {
  log()->info(fmt::runtime(kLogStarting), request.attachments.size(), request.prompt.size(),
              request.conversation_context.size());
  auto client = http::HttpClient::create();
  if (!client) return fail(kClientFailed, client.error());

  std::vector<json> blocks = build_attachment_content_blocks(
      request.attachments, request.api_base_url, request.auth_token, endpoint.limits);
  // Taken before blocks is moved from; the extra one is the block of the composed text.
  const std::size_t block_count = blocks.size() + 1;
  const json body = build_request_body(
      std::move(blocks),
      agent_providers::compose_prompt(request.prompt, request.conversation_context),
      request.system_prompt);
  log()->info(fmt::runtime(kLogSending), kClaudeModel, block_count, request.system_prompt.size());

  // By default dump() throws on invalid UTF-8; the replace handler writes U+FFFD instead, so odd
  // bytes in a prompt do not abort the turn. The cancelled callback refers to events, so it also
  // reports a stop requested after this point. With redirects off, the request and its key go to
  // endpoint.origin alone.
  const http::Request http_request{
      .method = "POST",
      .url = endpoint.origin + std::string(kMessagesPath),
      .headers = {{"x-api-key", request.api_key},
                  {"anthropic-version", std::string(kApiVersion)},
                  {"content-type", std::string(kJsonType)}},
      .body = body.dump(-1, ' ', false, json::error_handler_t::replace),
      .limits = endpoint.limits,
      .follow_redirects = false,
      .cancelled = [&events] { return events.stop_requested(); }};

  ClaudeStreamEvents stream;
  // log_status is handed to send_sse() and also called after it; this flag keeps the two to one
  // log line.
  bool status_logged = false;
  bool ended_by_api_error = false;
  const auto log_status = [&](const http::ResponseHead& head) {
    if (status_logged) return;
    status_logged = true;
    log()->info(fmt::runtime(kLogStatus), http::status_text(head.status));
  };
  const auto on_payload = [&](std::string_view payload) {
    StreamStep step = stream.handle(payload);
    switch (step.kind) {
      case StreamStep::Kind::Skip:
        return true;
      case StreamStep::Kind::Text:
        events.text(step.text);
        return true;
      // Only ends the reading: the final event waits until send_sse() has returned, so that usage
      // goes out ahead of it.
      case StreamStep::Kind::Finish:
        return false;
      case StreamStep::Kind::Error:
        // The API's own failure ends the run here, without usage.
        events.finish(std::move(step.text));
        ended_by_api_error = true;
        return false;
    }
    return true;
  };

  auto sent = http::send_sse(*client, http_request, on_payload, log_status);
  if (!sent) {
    if (!sent.error().head) return std::unexpected(send_failure(sent.error()));
    return fail(kStreamReadError, sent.error().text);
  }
  log_status(sent->head);
  // The body is made valid UTF-8 first, since status_failure() may copy it whole into the message.
  if (!sent->head.success()) {
    return std::unexpected(status_failure(sent->head.status, text::utf8_lossy(sent->error_body)));
  }
  // Skipped after an API error, where on_payload has already sent the final event; running it then
  // would send a second one.
  if (!ended_by_api_error) {
    emit_api_usage(events, stream.input_tokens(), stream.output_tokens());
    events.finish(std::nullopt);
  }
  return {};
}

}  // namespace tovanix::claude_api
