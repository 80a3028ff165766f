// Warm shells: the user's profiles are loaded before the run comes, in the shell that
// then runs the command, and a shell that is stale, ended or unfit is not used.
#include "commands/warm_shell.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "agent_providers/provider_config.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using testing::read_file;
using testing::reply_text;

class WarmShellRuns : public testing::RunHarness {
 protected:
  void profile(const std::string& text) { std::ofstream(home_ / ".bashrc") << text; }
  // Waits until the waiting shell has loaded the profile: it writes its pid to `loads`.
  std::string loaded_pid() {
    for (int i = 0; i < 200; ++i) {
      const std::string pids = read_file(home_ / "loads");
      if (!pids.empty()) return pids.substr(0, pids.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the warm shell never loaded the profile";
    return "";
  }
  AgentRunRequest custom(const std::string& command, const std::string& prompt) {
    auto r = request("custom");
    r.custom_command = command;
    r.prompt = prompt;
    return r;
  }
};

constexpr const char* kProfile =
    "echo $$ >> \"$HOME/loads\"\n"
    "export GREETING=hello\n"
    "greet() { printf '%s from a profile function\\n' \"$1\"; }\n";

TEST_F(WarmShellRuns, TheShellThatLoadedTheProfilesBeforeTheRunRunsTheCommand) {
  profile(kProfile);
  host_->warm_shells = std::make_shared<WarmShells>(home_);
  host_->warm_shells->prepare();
  const std::string warm_pid = loaded_pid();

  // The prompt holds shell syntax: it must arrive as text, never be run.
  const std::string prompt = "it's \"$(touch pwned)\" `id` \\ $HOME\nsecond line";
  const auto events =
      run(custom("greet \"$GREETING\"; echo \"$$|$PWD\"; printf '%s\\n' {prompt}", prompt));
  EXPECT_EQ(reply_text(events), "hello from a profile function\n" + warm_pid + "|" +
                                    project_dir_.string() + "\n" + prompt + "\n");
  EXPECT_FALSE(std::filesystem::exists(project_dir_ / "pwned"));
}

TEST_F(WarmShellRuns, AShellWhoseProfileChangedIsNotUsed) {
  profile(kProfile);
  host_->warm_shells = std::make_shared<WarmShells>(home_);
  host_->warm_shells->prepare();
  const std::string stale_pid = loaded_pid();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
  profile(std::string(kProfile) + "export GREETING=changed\n");

  const auto events = run(custom("greet \"$GREETING\"; echo $$", "p"));
  const std::string text = reply_text(events);
  EXPECT_EQ(text.substr(0, text.find('\n')), "changed from a profile function");
  EXPECT_NE(text.substr(text.find('\n') + 1), stale_pid + "\n");
}

TEST_F(WarmShellRuns, RunsStartColdWhenNoShellFits) {
  const std::string preamble = std::string(agent_providers::kShellPreamble) + "\n";
  struct Case {
    std::string name;
    std::string profile;
    std::string command_line;
    std::filesystem::path dir;
  };
  const Case cases[] = {
      {"a line without the preamble", kProfile, "echo hi", project_dir_},
      {"a folder that does not exist", kProfile, preamble + "echo hi", project_dir_ / "gone"},
      {"a shell that ended while loading", "echo $$ >> \"$HOME/loads\"; exit 3\n",
       preamble + "echo hi", project_dir_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(home_ / "loads");
    profile(c.profile);
    WarmShells shells(home_);
    shells.prepare();
    loaded_pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // an exit takes effect
    EXPECT_FALSE(shells.take(c.command_line, c.dir, {}).has_value());
  }
}

// Quitting while a shell still loads the profile lets it load to the end, unsignalled: a
// profile cut short can leave a lock behind that stalls every later shell of the user.
TEST_F(WarmShellRuns, QuittingLetsAShellStillLoadingItsProfileFinish) {
  profile("echo $$ >> \"$HOME/loads\"\nsleep 0.5\necho finished >> \"$HOME/loads\"\n");
  auto shells = std::make_shared<WarmShells>(home_);
  shells->prepare();
  const std::string pid = loaded_pid();
  shells.reset();
  for (int i = 0; i < 200 && read_file(home_ / "loads").find("finished") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(read_file(home_ / "loads").find("finished"), std::string::npos);
  // And then it ends by itself (gone, or a zombie no one has collected yet).
  const auto ended = [&] {
    const std::string stat = read_file(std::filesystem::path("/proc") / pid / "stat");
    const auto state = stat.find(") ");
    return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
  };
  for (int i = 0; i < 200 && !ended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(ended());
}

}  // namespace
}  // namespace tovanix::commands
