/*
 * Turns text posted by the page into command runs and their outcomes into JSON replies. A post is
 * first split into its number and its request; the number stays with the caller, which puts it in
 * the answer. Dispatch decodes the request, picks a table by the command's prefix, and either
 * answers on the calling thread or hands the call to the worker pool. Replies can therefore come
 * back in another order than the calls.
 */
#include "shell/ipc_dispatcher.hpp"

#include <charconv>

#include "app/freed_memory.hpp"
#include "app/reply_first_window.hpp"
#include "commands/request_json.hpp"

namespace tovanix::shell {

using nlohmann::json;

namespace {
constexpr std::string_view kIpcMessage = "IPC message";
constexpr std::string_view kNotAnObject = "IPC message must be a JSON object";
constexpr std::string_view kNoCommand = "IPC message has no \"cmd\" text";
}  // namespace

std::optional<IpcCall> split_ipc_call(std::string_view posted) {
  const std::size_t space = posted.find(' ');
  // At most 15 digits fit before the space, so an id stays below 2^53 and survives the window
  // code's conversion to double unchanged. "42 {}" has its space at 2 and gives id 42 with request
  // "{}".
  if (space == 0 || space == std::string_view::npos || space > 15) return std::nullopt;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(posted.data(), posted.data() + space, id);
  // The whole prefix must be digits: "4x {}" stops the parse at the x and is refused.
  if (error != std::errc() || end != posted.data() + space || id < 0) return std::nullopt;
  // The request is a view into `posted`, which must outlive it.
  return IpcCall{id, posted.substr(space + 1)};
}

std::expected<IpcRequest, std::string> decode_ipc_request(std::string_view message) {
  auto parsed = commands::parse_request_json(message, kIpcMessage);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  json& value = *parsed;
  if (!value.is_object()) return std::unexpected(std::string(kNotAnObject));
  const auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string()) return std::unexpected(std::string(kNoCommand));
  IpcRequest request{cmd->get<std::string>(), json::object()};
  // A null counts as absent. Other non-object args pass through here and are rejected in dispatch.
  if (const auto args = value.find("args"); args != value.end() && !args->is_null()) {
    request.args = std::move(*args);
  }
  return request;
}

std::string encode_ipc_reply(const commands::CommandOutcome& outcome) {
  nlohmann::ordered_json reply{{"ok", outcome.has_value()}};
  if (outcome) {
    reply["result"] = *outcome;
  } else {
    reply["error"] = outcome.error();
  }
  // Invalid UTF-8 in a result becomes U+FFFD; the default handler would throw instead.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

IpcDispatcher::IpcDispatcher(commands::HostContext& host, commands::CommandTable product,
                             commands::CommandTable plugins, std::size_t threads)
    : host_(host), product_(std::move(product)), plugins_(std::move(plugins)), pool_(threads) {}

const commands::CommandTable& IpcDispatcher::table_for(std::string_view cmd) const {
  return cmd.starts_with(kPluginPrefix) ? plugins_ : product_;
}

void IpcDispatcher::dispatch(std::string_view message, std::shared_ptr<app::Window> window,
                             Reply reply) {
  auto request = decode_ipc_request(message);
  if (!request) {
    reply(std::unexpected(std::move(request.error())));
    return;
  }
  const auto& table = table_for(request->cmd);
  if (!table.contains(request->cmd) || !request->args.is_object()) {
    // CommandTable::invoke gives the rejection text for both without running the command.
    commands::CommandCall none{host_, std::move(window), request->args};
    reply(table.invoke(request->cmd, none));
    return;
  }
  // Measured now, since the caller's text may be gone when the worker runs; the decoded request
  // owns its strings.
  const bool large = message.size() > app::kLargeParseBytes;
  pool_.submit([this, &table, request = std::move(*request), window = std::move(window),
                reply = std::move(reply), large]() mutable {
    std::shared_ptr<app::ReplyFirstWindow> held;
    if (window) held = std::make_shared<app::ReplyFirstWindow>(window);
    commands::CommandCall call{host_, held ? std::shared_ptr<app::Window>(held) : window,
                               request.args};
    commands::CommandOutcome outcome;
    // An exception becomes an error reply, so the page's call still gets its answer.
    try {
      outcome = table.invoke(request.cmd, call);
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    reply(outcome);
    if (held) held->reply_sent();
    if (large) {
      // The parsed arguments are dropped first, so that their memory is already free when the
      // release runs.
      request.args = json();
      app::release_freed_memory();
    }
  });
}

}  // namespace tovanix::shell
