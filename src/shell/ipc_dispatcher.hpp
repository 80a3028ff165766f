#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/window.hpp"
#include "app/worker_pool.hpp"
#include "commands/command_table.hpp"
#include "commands/host_context.hpp"

namespace tovanix::shell {

// Commands with this prefix are the shell's plugins, apart from the product's table.
inline constexpr std::string_view kPluginPrefix = "plugin:";

// One call of the bridge's invoke(cmd, args) as the page posts it.
struct IpcRequest {
  std::string cmd;
  nlohmann::json args;
};

// A call as the bridge posts it: its number, a space, and the request. The answer goes back
// to the page with the same number.
struct IpcCall {
  std::int64_t id;
  std::string_view request;
};

// Null for a post without a leading number (not the bridge's).
std::optional<IpcCall> split_ipc_call(std::string_view posted);

// Decodes `{"cmd": text, "args": object}`; absent args mean {}. Failure: the rejection text.
std::expected<IpcRequest, std::string> decode_ipc_request(std::string_view message);

// The reply the bridge script turns into a resolved or rejected promise:
// {"ok":true,"result":...} or {"ok":false,"error":"text"}.
std::string encode_ipc_reply(const commands::CommandOutcome& outcome);

// Routes bridge calls to the product's command table or the plugins. A call that names no
// known command, or whose arguments are not an object, is answered at once without any
// command code; the others run concurrently on the worker pool.
class IpcDispatcher {
 public:
  using Reply = std::function<void(const commands::CommandOutcome&)>;
  static constexpr std::size_t kDefaultThreads = 8;

  IpcDispatcher(commands::HostContext& host, commands::CommandTable product,
                commands::CommandTable plugins, std::size_t threads = kDefaultThreads);

  // `reply` runs exactly once: inline for a rejected call, else on a worker thread.
  void dispatch(std::string_view message, std::shared_ptr<app::Window> window, Reply reply);

  // Until every accepted call has replied.
  void wait_idle() { pool_.wait_idle(); }

 private:
  const commands::CommandTable& table_for(std::string_view cmd) const;

  commands::HostContext& host_;
  commands::CommandTable product_;
  commands::CommandTable plugins_;
  app::WorkerPool pool_;  // last: joined before the tables go away
};

}  // namespace tovanix::shell
