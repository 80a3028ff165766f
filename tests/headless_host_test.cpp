// The JSON-lines command host, run as its own process the way tests and benchmarks use it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "process/child_process.hpp"
#include "process/line_reader.hpp"
#include "support/agent_env.hpp"

namespace tovanix::headless {
namespace {

using nlohmann::json;

class HeadlessHostProcess : public testing::AgentEnv {
 protected:
  struct Output {
    int exit_code;
    std::vector<json> replies;  // by request order of arrival
    std::vector<json> events;
  };

  Output serve(const std::vector<std::string>& lines) {
    const auto in = root_ / "requests.jsonl";
    const auto out = root_ / "replies.jsonl";
    {
      std::ofstream file(in);
      for (const auto& line : lines) file << line << "\n";
    }
    const std::string command = std::string(TOVANIX_BINARY) + " --headless < '" + in.string() +
                                "' > '" + out.string() + "' 2> '" + (root_ / "log.txt").string() +
                                "'";
    const int status = std::system(command.c_str());
    Output result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}, {}};
    std::ifstream replies(out);
    std::string line;
    while (std::getline(replies, line)) {
      json value = json::parse(line);
      (value.contains("event") ? result.events : result.replies).push_back(std::move(value));
    }
    return result;
  }

  std::string run_args(const std::string& id, const std::string& custom) const {
    return json{{"prompt", "p"},
                {"projectDir", project_dir_.string()},
                {"responseId", id},
                {"systemPrompt", ""},
                {"conversationContext", ""},
                {"agentProvider", "custom"},
                {"customCommand", custom}}
        .dump();
  }

  static const json* reply_for(const Output& out, const json& id) {
    for (const auto& r : out.replies) {
      if (r["id"] == id) return &r;
    }
    return nullptr;
  }
};

TEST_F(HeadlessHostProcess, BadRequestsAreRejectedAndTheHostKeepsServing) {
  const auto out = serve({
      "this is not json",
      "[1, 2]",
      R"({"id": 1, "cmd": "delete_everything", "args": {}})",
      R"({"id": 2, "cmd": "run_agent_stream", "args": {"prompt": "p"}})",
      R"({"id": 3, "cmd": "run_agent_stream", "args": {"prompt": 7, "projectDir": "/tmp", "responseId": "x", "systemPrompt": "", "conversationContext": ""}})",
      R"({"id": 4, "cmd": "run_agent", "args": "not an object"})",
      R"({"id": 6, "cmd": "save_settings", "args": {"settings": {"machineName": "a", "machineName": "b", "apiBaseUrl": "u"}}})",
      R"({"id": 5, "cmd": "run_agent_stream", "args": )" + run_args("ok-run", "echo fine") + "}",
  });
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.replies.size(), 8u);
  EXPECT_EQ(out.replies[0], (json{{"id", nullptr},
                                  {"ok", false},
                                  {"error", "request is not valid JSON (error at byte 2)"}}));
  EXPECT_EQ(out.replies[1]["error"], "request must be a JSON object");
  EXPECT_EQ(reply_for(out, 1)->at("error"), "unknown command `delete_everything`");
  EXPECT_EQ(
      reply_for(out, 2)->at("error"),
      "invalid args `projectDir` for command `run_agent_stream`: missing required key projectDir");
  EXPECT_EQ(
      reply_for(out, 3)->at("error"),
      "invalid args `prompt` for command `run_agent_stream`: expected a string, found number");
  EXPECT_EQ(reply_for(out, 4)->at("error"),
            "invalid args for command `run_agent`: expected an object");
  // Which of two values for one key was meant cannot be known: refused while reading.
  std::vector<json> unread;
  for (const auto& r : out.replies) {
    if (r["id"].is_null()) unread.push_back(r["error"]);
  }
  EXPECT_EQ(unread.back(), "request repeats the key \"machineName\" in one object");
  EXPECT_EQ(*reply_for(out, 5), (json{{"id", 5}, {"ok", true}, {"result", nullptr}}));
  // Only the accepted run produced events.
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(
      out.events[0],
      (json{
          {"event", "agent-chunk"},
          {"payload",
           {{"responseId", "ok-run"}, {"chunk", "fine\n"}, {"done", false}, {"error", nullptr}}}}));
  EXPECT_EQ(out.events[1]["payload"]["done"], true);
}

// Lines that used to end the process: a number beyond a double, and nesting deep enough to
// overflow the stack. A run started before them still ends with its final chunk.
TEST_F(HeadlessHostProcess, HostileLinesAreRejectedWhileARunGoesOn) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto out = serve({
      R"({"id": "run", "cmd": "run_agent_stream", "args": )" +
          run_args("run", "sleep 1; echo done") + "}",
      R"({"id": 1, "cmd": "run_agent", "args": {"prompt": "p", "projectDir": "/tmp", "n": 1e999}})",
      R"({"id": 2, "cmd": "get_settings", "args": {"x": )" + deep + "}}",
      deep,
      R"({"id": 3, "cmd": "get_settings", "args": {"x": )" + std::string(62, '[') +
          std::string(62, ']') + "}}",
  });
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.replies.size(), 5u);
  // Rejected while reading the line, so before their ids are known.
  std::vector<json> unread;
  for (const auto& r : out.replies) {
    if (r["id"].is_null()) unread.push_back(r["error"]);
  }
  const std::string too_deep = "request nests arrays and objects deeper than 64 levels";
  EXPECT_EQ(unread,
            (std::vector<json>{"request holds a number too large to read", too_deep, too_deep}));
  EXPECT_EQ(reply_for(out, 3)->at("ok"), true);  // 64 levels in all is still accepted
  EXPECT_EQ(reply_for(out, "run")->at("ok"), true);
  ASSERT_EQ(out.events.size(), 2u);
  EXPECT_EQ(out.events[0]["payload"]["chunk"], "done\n");
  EXPECT_EQ(out.events[1]["payload"]["done"], true);
}

// Output lines the agent printed together go out together, each still a line of its own,
// in order, before the final chunk.
TEST_F(HeadlessHostProcess, ChunksReadyTogetherArriveAsLinesInOrder) {
  const auto out = serve({R"({"id": 1, "cmd": "run_agent_stream", "args": )" +
                          run_args("burst", "seq 1 2000; sleep 0.2; echo last") + "}"});
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.events.size(), 2002u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(out.events[i]["payload"]["chunk"], std::to_string(i + 1) + "\n");
  }
  EXPECT_EQ(out.events[2000]["payload"]["chunk"], "last\n");
  EXPECT_EQ(out.events[2001]["payload"]["done"], true);
}

TEST_F(HeadlessHostProcess, WaitsForEveryRunAtEndOfInputAndAgentsCannotReadRequests) {
  const auto out = serve({
      R"({"id": "slow", "cmd": "run_agent_stream", "args": )" +
          run_args("slow", "sleep 1; echo late") + "}",
      // An agent that reads its standard input must not swallow the requests behind it.
      R"({"id": "reader", "cmd": "run_agent_stream", "args": )" +
          run_args("reader", "cat; echo after-cat") + "}",
      R"({"id": "oneshot", "cmd": "run_agent", "args": {"prompt": "x", "projectDir": "/tmp", "agentProvider": "custom", "customCommand": "echo {prompt}"}})",
  });
  EXPECT_EQ(out.exit_code, 0);
  ASSERT_EQ(out.replies.size(), 3u);
  EXPECT_EQ(reply_for(out, "oneshot")->at("result"), "x\n");
  std::map<std::string, std::string> text;
  std::map<std::string, int> finals;
  for (const auto& e : out.events) {
    const auto& p = e["payload"];
    text[p["responseId"]] += p["chunk"].get<std::string>();
    finals[p["responseId"]] += p["done"].get<bool>();
  }
  EXPECT_EQ(text["slow"], "late\n");
  EXPECT_EQ(text["reader"], "after-cat\n");
  EXPECT_EQ(finals["slow"], 1);
  EXPECT_EQ(finals["reader"], 1);
}

// A host stopped by a signal leaves no agent behind, not even a silent one: each stream
// run under way gets its one final chunk, and a one-shot run its failed reply.
TEST_F(HeadlessHostProcess, QuitsOnTerminationSignalsEndingEveryRun) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto stream_pid = root_ / "stream.pid";
    const auto oneshot_pid = root_ / "oneshot.pid";
    const auto quiet = [](const std::filesystem::path& pid_file) {
      return "echo $$ > '" + pid_file.string() + "'; sleep 30";
    };
    for (const auto& file : {stream_pid, oneshot_pid}) std::filesystem::remove(file);
    auto host = process::ChildProcess::spawn({.program = TOVANIX_BINARY,
                                              .args = {"--headless"},
                                              .working_dir = root_,
                                              .pipe_stdin = true,
                                              .pipe_stderr = false});
    ASSERT_TRUE(host) << host.error();
    process::UniqueFd input = host->take_stdin();
    process::LineReader output(host->take_stdout());
    const std::string requests = R"({"id": "quiet", "cmd": "run_agent_stream", "args": )" +
                                 run_args("quiet", quiet(stream_pid)) + "}\n" +
                                 json{{"id", "oneshot"},
                                      {"cmd", "run_agent"},
                                      {"args",
                                       {{"prompt", "p"},
                                        {"projectDir", project_dir_.string()},
                                        {"agentProvider", "custom"},
                                        {"customCommand", quiet(oneshot_pid)}}}}
                                     .dump() +
                                 "\n";
    ASSERT_EQ(::write(input.get(), requests.data(), requests.size()),
              static_cast<ssize_t>(requests.size()));
    std::string line;
    const auto started = std::chrono::steady_clock::now();
    for (const auto& file : {stream_pid, oneshot_pid}) {
      while (!std::filesystem::exists(file) || std::filesystem::file_size(file) == 0) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ::kill(host->pid(), signal);

    std::vector<json> finals, oneshot_replies;
    while (output.next_line(line, std::chrono::seconds(10)) == process::LineReader::Status::Line) {
      const json value = json::parse(line);
      if (value.contains("event") && value["payload"]["done"] == true) finals.push_back(value);
      if (value.value("id", "") == "oneshot") oneshot_replies.push_back(value);
    }
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0]["payload"]["error"], "Stopped because Tovanix is quitting.");
    EXPECT_EQ(oneshot_replies,
              (std::vector<json>{{{"id", "oneshot"},
                                  {"ok", false},
                                  {"error", "Stopped because Tovanix is quitting."}}}));
    const auto exited = host->wait_for(std::chrono::seconds(5));
    ASSERT_TRUE(exited && *exited);
    EXPECT_EQ((*exited)->code, 0);

    for (const auto& file : {stream_pid, oneshot_pid}) {
      pid_t agent = 0;
      std::ifstream(file) >> agent;
      ASSERT_GT(agent, 0);
      // What is left of the group is reaped by init a moment later.
      const auto exited_at = std::chrono::steady_clock::now();
      while (::kill(-agent, 0) == 0 &&
             std::chrono::steady_clock::now() - exited_at < std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(::kill(-agent, 0), -1) << file << ": the agent's process group outlived the host";
    }
  }
}

}  // namespace
}  // namespace tovanix::headless
