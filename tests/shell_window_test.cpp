// The desktop program under Xvfb: the bridge on a test page of our origin, a page of
// another origin, the default log filter.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "shell_display_support.hpp"
#include "support/agent_env.hpp"

namespace tovanix::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFixtures = fs::path(TOVANIX_FIXTURES_DIR) / "shell";

class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start";
    data_ = fs::temp_directory_path() / ("tovanix-shell-" + std::to_string(::getpid()));
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  fs::path store_file() const { return data_ / "com.tovanix.hub" / "tovanix.json"; }

  XvfbDisplay xvfb_;
  fs::path data_;
};

TEST_F(ShellWindowTest, TestPageCallsEveryCommandThroughTheBridge) {
  const auto run = run_shell({"--test-page", (kFixtures / "bridge_page.html").string()},
                             shell_env(xvfb_.display(), data_));
  ASSERT_TRUE(run.report) << "no report; the program printed " << run.stdout_lines.size()
                          << " lines";
  const json& r = *run.report;
  ASSERT_TRUE(r.value("hasBridge", false)) << r.dump();

  // Product commands: results and TovanixError texts come back to the caller.
  EXPECT_EQ(r["get_settings"]["value"]["machineName"], "");
  EXPECT_TRUE(r["save_settings"]["ok"]);
  EXPECT_EQ(r["get_agent_key"], (json{{"ok", false}, {"error", "agent_id must be a UUID"}}));
  EXPECT_TRUE(r["set_agent_key"].contains("ok"));  // no credential store here: either answer
  EXPECT_EQ(r["run_agent"], (json{{"ok", true}, {"value", "you said: hello"}}));
  EXPECT_EQ(r["run_agent_stream"], (json{{"ok", true}, {"value", nullptr}}));
  ASSERT_FALSE(r["events"].empty());
  EXPECT_EQ(r["events"].back()["payload"]["done"], true);
  EXPECT_EQ(r["events"][0]["payload"]["chunk"], "you said: hello\n");

  // The store plugin and the settings commands share one store.
  EXPECT_EQ(r["store_after_save"]["value"]["machineName"], "test machine");
  EXPECT_EQ(r["store_get"]["value"], (json{{"a", 1}}));
  EXPECT_FALSE(r["store_outside"]["ok"]);
  std::ifstream file(store_file());
  const json on_disk = json::parse(file, nullptr, false);
  EXPECT_EQ(on_disk["ui_key"], (json{{"a", 1}}));

  // Rejected without running anything.
  EXPECT_EQ(r["unknown"]["error"], "unknown command `no_such_command`");
  EXPECT_EQ(r["unknown_plugin"]["error"], "unknown command `plugin:nothing|here`");
  EXPECT_FALSE(r["bad_args"]["ok"]);
  EXPECT_FALSE(r["opener_file"]["ok"]);

  // The content security policy holds, and the page cannot replace the bridge.
  EXPECT_EQ(r["inlineRan"], false);
  EXPECT_EQ(r["bridgeReplaceable"], false);
  EXPECT_TRUE(run.exited);
}

TEST_F(ShellWindowTest, PageOfAnotherOriginHasNoBridge) {
  std::ifstream in(kFixtures / "foreign_page.html");
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  httplib::Server server;
  server.Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::jthread serving([&] { server.listen_after_bind(); });

  const auto run =
      run_shell({"--test-page", "http://127.0.0.1:" + std::to_string(port) + "/page.html"},
                shell_env(xvfb_.display(), data_));
  server.stop();
  ASSERT_TRUE(run.report);
  EXPECT_EQ((*run.report)["hasBridge"], false);
  EXPECT_FALSE((*run.report)["direct"].contains("answered")) << run.report->dump();
  EXPECT_FALSE(fs::exists(store_file())) << "a foreign page's call reached the store";
}

TEST_F(ShellWindowTest, DefaultLogFilterShowsWarningsOfSettingsAndSecretsButNoDebug) {
  // A provider key in the file and no credential store: get_settings logs the secrets
  // warning; a debug line would come from the settings and agent commands if it passed.
  fs::create_directories(store_file().parent_path());
  const std::string key = "sk-ant-test-not-printed";
  std::ofstream(store_file()) << json{{"app_settings",
                                       {{"anthropicApiKey", key},
                                        {"openaiApiKey", nullptr},
                                        {"googleApiKey", nullptr},
                                        {"machineName", ""},
                                        {"apiBaseUrl", "https://api.tovanix.com"}}}}
                                     .dump();
  const auto run = run_shell({"--test-page", (kFixtures / "bridge_page.html").string()},
                             shell_env(xvfb_.display(), data_));
  ASSERT_TRUE(run.report);
  const auto has = [&](auto pred) { return std::ranges::any_of(run.stdout_lines, pred); };
  EXPECT_TRUE(has([](const std::string& l) {
    return l.find(" warning tovanix_lib::secrets: OS credential store unavailable") !=
           std::string::npos;
  }));
  EXPECT_FALSE(has([](const std::string& l) { return l.find(" debug ") != std::string::npos; }));
  EXPECT_FALSE(has([&](const std::string& l) {
    return !l.starts_with(kReportPrefix) && l.find(key) != std::string::npos;
  }));
}

// Quitting, from the page (as closing the window does) or by SIGTERM, does not wait for a
// run, stream or one-shot: the program ends at once and the agent's whole process group
// with it.
TEST_F(ShellWindowTest, QuittingEndsRunsUnderWayAndTheirProcesses) {
  for (const std::string page : {"quit_page.html", "stay_page.html"}) {
    const fs::path pid_file = data_ / (page + ".pid");
    auto env = shell_env(xvfb_.display(), data_);
    env.emplace_back("TOVANIX_TEST_PID_FILE", pid_file.string());
    ::unsetenv("SPDLOG_LEVEL");
    process::SpawnOptions options{
        TOVANIX_BINARY, {"--test-page", (kFixtures / page).string()}, {}, env, false, true, false};
    auto child = process::ChildProcess::spawn(options);
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader(child->take_stdout());
    std::string line;
    bool started = false;
    while (!started &&
           reader.next_line(line, std::chrono::seconds(60)) == process::LineReader::Status::Line) {
      started =
          line.starts_with(kReportPrefix) && line.find("\"started\":true") != std::string::npos;
    }
    ASSERT_TRUE(started) << page << ": the run did not start";
    const auto quit_at = std::chrono::steady_clock::now();
    if (page == "stay_page.html") ::kill(child->pid(), SIGTERM);
    const auto status = child->wait_for(std::chrono::seconds(20));
    const bool exited = status && *status;
    if (!exited) child->kill_group();
    int sleeper = 0;
    std::ifstream(pid_file) >> sleeper;
    const bool sleeper_ended = sleeper > 0 && !process_alive(sleeper);
    if (sleeper > 0 && !sleeper_ended) ::kill(sleeper, SIGKILL);

    ASSERT_TRUE(exited) << page << ": still running";
    EXPECT_TRUE((*status)->success()) << page;
    EXPECT_LT(std::chrono::steady_clock::now() - quit_at, std::chrono::seconds(5)) << page;
    EXPECT_TRUE(sleeper_ended) << page << ": the agent's child outlived the program";
  }
}

}  // namespace
}  // namespace tovanix::testing
