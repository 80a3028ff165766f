// The shell's pieces that need no display: IPC dispatch, the store and opener plugins,
// the content security policy, navigation decisions and the embedded files.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

#include "commands/run_tasks.hpp"
#include "shell/app_origin.hpp"
#include "shell/csp.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "shell/shell_options.hpp"
#include "state/app_state.hpp"

namespace tovanix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class IpcTest : public ::testing::Test {
 protected:
  IpcTest()
      : dir_(fs::temp_directory_path() / ("tovanix-ipc-" + std::to_string(::getpid()))),
        host_{state_, runs_, {}, std::make_shared<store::StoreRegistry>(app::AppPaths(dir_))} {}
  ~IpcTest() override { fs::remove_all(dir_); }

  commands::CommandOutcome call(IpcDispatcher& dispatcher, const json& message) {
    std::promise<commands::CommandOutcome> done;
    dispatcher.dispatch(message.dump(), nullptr,
                        [&](const commands::CommandOutcome& outcome) { done.set_value(outcome); });
    return done.get_future().get();
  }

  fs::path dir_;
  state::AppState state_;
  commands::RunTasks runs_;
  commands::HostContext host_;
};

TEST_F(IpcTest, RejectsUnknownCommandsAndBadMessagesWithoutRunningHostCode) {
  std::atomic<int> ran = 0;
  commands::CommandTable product;
  product.add("echo", [&](commands::CommandCall& c) -> commands::CommandOutcome {
    ++ran;
    return c.args;
  });
  IpcDispatcher dispatcher(host_, std::move(product), {});

  struct Case {
    std::string message;
    std::string error_start;
  };
  const Case cases[] = {
      {R"({"cmd":"nope","args":{}})", "unknown command `nope`"},
      {R"({"cmd":"plugin:store|get","args":{}})", "unknown command `plugin:store|get`"},
      {R"({"cmd":"echo","args":[1]})", "invalid args for command `echo`"},
      {R"({"args":{}})", "IPC message has no \"cmd\" text"},
      {R"([1,2])", "IPC message must be a JSON object"},
      {R"({"cmd":)", "IPC message is not valid JSON"},
      {R"({"cmd":"echo","args":{"n":1e999}})", "IPC message holds a number too large to read"},
      {R"({"cmd":"echo","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "IPC message nests arrays and objects deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    std::optional<commands::CommandOutcome> outcome;
    dispatcher.dispatch(c.message, nullptr, [&](const auto& o) { outcome = o; });
    ASSERT_TRUE(outcome) << c.message << ": not answered at once";
    ASSERT_FALSE(*outcome) << c.message;
    EXPECT_TRUE(outcome->error().starts_with(c.error_start)) << outcome->error();
  }
  EXPECT_EQ(ran, 0);
  const json echo{{"cmd", "echo"}, {"args", {{"x", 1}}}};
  EXPECT_EQ(call(dispatcher, echo), echo["args"]);
  EXPECT_EQ(encode_ipc_reply(std::unexpected(std::string("boom"))),
            R"({"ok":false,"error":"boom"})");
}

TEST(IpcCallTest, TheBridgesNumberIsSplitOffAndAnythingElseIsNoCall) {
  struct Case {
    std::string_view posted;
    std::optional<std::int64_t> id;
    std::string_view request;
  };
  const Case cases[] = {
      {R"(7 {"cmd":"get_settings"})", 7, R"({"cmd":"get_settings"})"},
      {"12 ", 12, ""},
      {R"({"cmd":"get_settings"})", std::nullopt, ""},
      {R"( {"cmd":"x"})", std::nullopt, ""},
      {R"(-1 {"cmd":"x"})", std::nullopt, ""},
      {R"(1x {"cmd":"x"})", std::nullopt, ""},
      {R"(99999999999999999999 {})", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto call = split_ipc_call(c.posted);
    ASSERT_EQ(call.has_value(), c.id.has_value()) << c.posted;
    if (!call) continue;
    EXPECT_EQ(call->id, *c.id) << c.posted;
    EXPECT_EQ(call->request, c.request) << c.posted;
  }
}

TEST_F(IpcTest, StorePluginSharesTheHostsStore) {
  commands::CommandTable plugins;
  register_store_plugin(plugins);
  IpcDispatcher dispatcher(host_, {}, std::move(plugins));
  const auto store = host_.stores->open("tovanix.json");
  ASSERT_TRUE(store);

  // What the host writes, the UI's next get sees, and the reverse.
  const auto store_call = [&](const char* cmd, json args) {
    args["path"] = "tovanix.json";
    return call(dispatcher, json{{"cmd", cmd}, {"args", std::move(args)}});
  };
  (*store)->set("app_settings", json{{"machineName", "m"}});
  const json settings_key{{"key", "app_settings"}};
  const json expected_settings{{"machineName", "m"}};
  EXPECT_EQ(store_call("plugin:store|get", settings_key), expected_settings);
  const json token{{"token", "t"}};
  const json set_auth{{"key", "auth"}, {"value", token}};
  ASSERT_TRUE(store_call("plugin:store|set", set_auth));
  EXPECT_EQ((*store)->get("auth"), token);
  // set wrote the file before answering.
  std::ifstream file(store.value()->path());
  EXPECT_EQ(json::parse(file)["auth"], token);

  const json none_key{{"key", "none"}};
  const json auth_key{{"key", "auth"}};
  EXPECT_EQ(store_call("plugin:store|get", none_key), json(nullptr));
  EXPECT_EQ(store_call("plugin:store|delete", auth_key), json(true));
  ASSERT_TRUE(store_call("plugin:store|clear", json::object()));
  EXPECT_TRUE((*store)->keys().empty());

  for (const json& args : {json{{"path", "../escape.json"}, {"key", "k"}}, json{{"key", "k"}},
                           json{{"path", "tovanix.json"}, {"key", 3}}}) {
    const json message{{"cmd", "plugin:store|get"}, {"args", args}};
    EXPECT_FALSE(call(dispatcher, message)) << args.dump();
  }
}

TEST(OpenerTest, OpensOnlyWebAndMailLinks) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://tovanix.com/terms", true},
      {"HTTP://example.com", true},
      {"mailto:help@tovanix.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:relative", false},
      {"http:///etc/passwd", false},
      {"ssh://host", false},
      {"https://a.com/\nx", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.allowed) << c.url;

  std::vector<std::string> opened;
  commands::CommandTable plugins;
  register_opener_plugin(plugins, [&](const std::string& url) -> std::expected<void, std::string> {
    opened.push_back(url);
    return {};
  });
  state::AppState state;
  commands::RunTasks runs;
  commands::HostContext host{state, runs};
  for (const char* url : {"https://tovanix.com", "file:///bin/sh"}) {
    const json args{{"url", url}};
    commands::CommandCall call{host, nullptr, args};
    plugins.invoke("plugin:opener|open", call);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"https://tovanix.com"});
}

TEST(NavigationTest, StaysInTheAppAndSendsWebLinksToTheBrowser) {
  struct Case {
    const char* url;
    const char* extra_origin;
    Navigation expected;
  };
  const Case cases[] = {
      {"app://localhost/index.html", "", Navigation::Allow},
      {"app://localhost/settings?x=1#y", "", Navigation::Allow},
      {"APP://LOCALHOST/", "", Navigation::Allow},
      {"app://evil/index.html", "", Navigation::Refuse},
      {"https://tovanix.com/", "", Navigation::OpenInBrowser},
      {"http://127.0.0.1:5000/p", "", Navigation::OpenInBrowser},
      {"http://127.0.0.1:5000/p", "http://127.0.0.1:5000", Navigation::Allow},
      {"http://127.0.0.1:5001/p", "http://127.0.0.1:5000", Navigation::OpenInBrowser},
      {"file:///etc/passwd", "", Navigation::Refuse},
      {"data:text/html,hi", "", Navigation::Refuse},
      {"javascript:alert(1)", "", Navigation::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_navigation(c.url, c.extra_origin), c.expected) << c.url;
  }
}

// A trial run gives the service address and the built UI at run time.
TEST(ShellOptionsTest, TheServiceAddressAndTheUiFolderAreRunTimeOptions) {
  const auto options = parse_shell_options({"--api-base-url", "http://127.0.0.1:8787/"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->api_base_url, "http://127.0.0.1:8787");
  EXPECT_EQ(websocket_origin("http://127.0.0.1:8787"), "ws://127.0.0.1:8787");
  EXPECT_EQ(websocket_origin("https://api.example"), "wss://api.example");
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--api-base-url", "file:///etc"},
        {"--api-base-url", "http://x 'unsafe-eval'"},
        {"--api-base-url"},
        {"--ui-dir", "/nonexistent-tovanix-ui"}}) {
    EXPECT_FALSE(parse_shell_options(bad)) << bad.back();
  }
}

TEST(CspTest, EveryDirectiveWithTheConfiguredOrigins) {
  CspOrigins origins{"https://api.example",        "https://up.example", "https://fonts.css",
                     "https://fonts.files",        "wss://*.ably.io",    "https://e1 https://e2",
                     "'unsafe-eval'; script-src *"};
  const std::string csp = content_security_policy(origins);
  EXPECT_EQ(
      csp,
      "default-src 'self'; base-uri 'self'; object-src 'none'; script-src 'self'; "
      "style-src 'self' 'unsafe-inline' https://fonts.css; font-src 'self' https://fonts.files; "
      "img-src 'self' data: blob: https:; connect-src 'self' https://api.example "
      "https://up.example wss://*.ably.io https://e1 https://e2");
}

TEST(EmbeddedAssetsTest, ServesTheEntryPageAndNothingOutsideTheRoot) {
  const auto entry = find_embedded_asset("/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, "/index.html");
  const std::string_view html(reinterpret_cast<const char*>(entry->bytes.data()),
                              entry->bytes.size());
  EXPECT_NE(html.find("<title>Tovanix</title>"), std::string_view::npos);
  EXPECT_FALSE(find_embedded_asset("/../index.html"));
  EXPECT_FALSE(find_embedded_asset("/no-such-file.js"));
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/a.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace tovanix::shell
