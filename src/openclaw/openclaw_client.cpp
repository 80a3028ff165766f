/*
 * Sends one turn to the gateway as a streaming chat completion POST and relays the reply text to
 * the run's events while the response is still being read. The JSON body is built first, then the
 * request with its optional token, and each payload goes through gateway_step inside a callback.
 * Transport failures are sorted out before the status is looked at, since only a completed send
 * has a head to judge. Every failure returns its text without finishing the run, and text events
 * may already have gone out by then.
 */
#include "openclaw/openclaw_client.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/logging.hpp"
#include "http/http_client.hpp"
#include "http/sse_request.hpp"
#include "http/status_text.hpp"
#include "openclaw/openclaw_chunks.hpp"
#include "run_events/run_events.hpp"
#include "text/utf8.hpp"

namespace tovanix::openclaw {

using nlohmann::json;

namespace {

constexpr std::string_view kCompletionsPath = "/v1/chat/completions";
constexpr std::string_view kModel = "default";
constexpr std::string_view kBearer = "Bearer {}";
constexpr std::string_view kCannotConnect =
    "Cannot connect to OpenClaw gateway at {}. Make sure it's running: `openclaw gateway start`";
constexpr std::string_view kRequestFailed = "OpenClaw request failed: {}";
constexpr std::string_view kReturned = "OpenClaw returned {}: {}";
constexpr std::string_view kStreamReadError = "Stream read error: {}";
constexpr std::string_view kLogStatus = "[openclaw] Response status: {}";

// nlohmann::json keeps keys sorted: the body goes out with its keys in alphabetical order.
json request_body(std::string_view system_prompt, std::string_view composed_prompt) {
  // An empty system prompt adds no message at all, so the array holds one entry (user) or two
  // (system, then user).
  json messages = json::array();
  if (!system_prompt.empty()) {
    messages.push_back(json{{"role", "system"}, {"content", system_prompt}});
  }
  messages.push_back(json{{"role", "user"}, {"content", composed_prompt}});
  return json{{"messages", std::move(messages)}, {"model", kModel}, {"stream", true}};
}

}  // namespace

std::expected<void, std::string> stream_openclaw(const OpenClawConfig& config,
                                                 std::string_view system_prompt,
                                                 std::string_view composed_prompt,
                                                 run_events::RunEvents& events,
                                                 const http::Limits& limits) {
  auto client = http::HttpClient::create();
  if (!client) return std::unexpected(fmt::format(fmt::runtime(kRequestFailed), client.error()));
  // The `replace` handler makes dump write U+FFFD for invalid UTF-8 in a prompt; the default
  // handler would throw instead. `cancelled` refers to `events`, which must therefore outlive the
  // request.
  http::Request request{.method = "POST",
                        .url = config.url + std::string(kCompletionsPath),
                        .headers = {{"Content-Type", "application/json"}},
                        .body = request_body(system_prompt, composed_prompt)
                                    .dump(-1, ' ', false, json::error_handler_t::replace),
                        .limits = limits,
                        .follow_redirects = false,
                        .cancelled = [&events] { return events.stop_requested(); }};
  if (!config.token.empty()) {
    request.headers.push_back({"Authorization", fmt::format(fmt::runtime(kBearer), config.token)});
  }

  // False is returned for Finish alone; a skipped payload, such as a role delta, returns true and
  // emits nothing.
  const auto on_payload = [&](std::string_view payload) {
    GatewayStep step = gateway_step(payload);
    if (step.kind == GatewayStep::Kind::Text) events.text(step.text);
    return step.kind != GatewayStep::Kind::Finish;
  };
  auto sent = http::send_sse(*client, request, on_payload);
  if (!sent) {
    const http::Failure& failure = sent.error();
    // Checked before the kind: once a response head exists, the failure is reported as a read
    // error whatever its kind.
    if (failure.head)
      return std::unexpected(fmt::format(fmt::runtime(kStreamReadError), failure.text));
    if (failure.kind == http::FailureKind::Connect) {
      return std::unexpected(fmt::format(fmt::runtime(kCannotConnect), config.url));
    }
    return std::unexpected(fmt::format(fmt::runtime(kRequestFailed), failure.text));
  }
  const http::ResponseHead& head = sent->head;
  // Logged ahead of the success check, so refused requests leave their status in the log too.
  app::logger(app::targets::kOpenClaw)
      ->info(fmt::runtime(kLogStatus), http::status_text(head.status));
  if (!head.success()) {
    return std::unexpected(fmt::format(fmt::runtime(kReturned), http::status_text(head.status),
                                       text::utf8_lossy(sent->error_body)));
  }
  // Finishing here rather than in on_payload keeps it to one call, made only after the status has
  // passed.
  events.finish(std::nullopt);
  return {};
}

}  // namespace tovanix::openclaw
