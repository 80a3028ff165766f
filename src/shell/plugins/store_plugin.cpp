/*
 * Exposes the host's key-value stores as commands. Every handler is wrapped by with_store(), which
 * opens the store named by the "path" argument before the command's own body runs, so a body
 * always starts with an opened store. Bodies that change data do so in the store object first and
 * then go through saved(), which writes the file and picks the answer. Reads answer straight from
 * the store object.
 */
#include "shell/plugins/store_plugin.hpp"

#include "commands/command_args.hpp"
#include "commands/host_context.hpp"

namespace tovanix::shell {

using commands::CommandArgs;
using commands::CommandCall;
using commands::CommandOutcome;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kNoStores = "the store files are not available";

using StorePtr = std::shared_ptr<store::KeyValueStore>;

// The path is checked before the host's registry, so a call without a path gets the argument error
// even when no stores are available.
std::expected<StorePtr, std::string> open_store(const CommandArgs& args, CommandCall& call) {
  auto path = args.required<std::string>("path");
  if (!path) return std::unexpected(std::move(path.error()));
  if (!call.host.stores) return std::unexpected(std::string(kNoStores));
  return call.host.stores->open(*path);
}

// Answers with result only if the write worked. A failed save gives its error instead, and the
// change already made to the store object is not undone here.
CommandOutcome saved(const StorePtr& store, ordered_json result) {
  if (auto done = store->save(); !done) return std::unexpected(std::move(done.error()));
  return result;
}

// Builds a handler that owns its command name and body. The body gets the checked argument reader
// and also the raw JSON, for values too large to read through the reader.
template <class F>
commands::CommandHandler with_store(std::string name, F body) {
  return [name = std::move(name), body = std::move(body)](CommandCall& call) -> CommandOutcome {
    const CommandArgs args(name, call.args);
    auto store = open_store(args, call);
    if (!store) return std::unexpected(std::move(store.error()));
    return body(args, call.args, *store);
  };
}

// The name is used twice: as the table's key and inside the handler, where CommandArgs takes it on
// each call.
void add(commands::CommandTable& plugins, std::string name, auto body) {
  plugins.add(name, with_store(name, std::move(body)));
}

}  // namespace

void register_store_plugin(commands::CommandTable& plugins) {
  add(plugins, "plugin:store|get",
      [](const CommandArgs& args, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        auto key = args.required<std::string>("key");
        if (!key) return std::unexpected(std::move(key.error()));
        // A key that is not found answers null rather than an error, so it looks the same as a key
        // whose stored value is null.
        const auto value = store->get(*key);
        return value ? ordered_json(*value) : ordered_json(nullptr);
      });
  add(plugins, "plugin:store|has",
      [](const CommandArgs& args, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        auto key = args.required<std::string>("key");
        if (!key) return std::unexpected(std::move(key.error()));
        return ordered_json(store->has(*key));
      });
  add(plugins, "plugin:store|keys",
      [](const CommandArgs&, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        return ordered_json(store->keys());
      });
  add(plugins, "plugin:store|set",
      [](const CommandArgs& args, const nlohmann::json& raw,
         const StorePtr& store) -> CommandOutcome {
        auto key = args.required<std::string>("key");
        if (!key) return std::unexpected(std::move(key.error()));
        // The value as it came, not a copy: the chat cache is megabytes of tree.
        const auto it = raw.find("value");
        // A missing "value" is not an error: the key is set to null, and the file is written as
        // for any other value.
        if (it == raw.end()) {
          store->set(*key, nullptr);
        } else {
          store->set(*key, *it);
        }
        return saved(store, nullptr);
      });
  add(plugins, "plugin:store|delete",
      [](const CommandArgs& args, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        auto key = args.required<std::string>("key");
        if (!key) return std::unexpected(std::move(key.error()));
        // The answer tells whether the key was there. The file is saved in both cases, and a
        // failed save replaces the flag with an error.
        const bool existed = store->remove(*key);
        return saved(store, existed);
      });
  add(plugins, "plugin:store|clear",
      [](const CommandArgs&, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        store->clear();
        return saved(store, nullptr);
      });
  add(plugins, "plugin:store|save",
      [](const CommandArgs&, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        return saved(store, nullptr);
      });
  // Unlike the changing commands, this one does not go through saved(): it reads and writes
  // nothing back.
  add(plugins, "plugin:store|load",
      [](const CommandArgs&, const nlohmann::json&, const StorePtr& store) -> CommandOutcome {
        if (auto done = store->load(); !done) return std::unexpected(std::move(done.error()));
        return nullptr;
      });
}

}  // namespace tovanix::shell
