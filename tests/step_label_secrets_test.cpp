// A step label goes to every member of the project: a key, token or password in the
// command an agent runs never reaches it, whichever CLI ran the command, and neither do
// the remains of terminal escapes or blanks where a zero-width character stood. The label
// still says what ran.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_providers/steps/secret_masking.hpp"
#include "agent_providers/stream_parser.hpp"

namespace tovanix::agent_providers {
namespace {

using nlohmann::json;

const LabelContext kContext{"/w/app", "/home/ann"};

// The command as each CLI reports a shell tool call that runs it.
std::string claude_line(const std::string& command) {
  return json{{"type", "assistant"},
              {"message",
               {{"content", json::array({{{"type", "tool_use"},
                                          {"id", "toolu_1"},
                                          {"name", "Bash"},
                                          {"input", {{"command", command}}}}})}}},
              {"session_id", "c-1"}}
      .dump();
}

std::string codex_line(const std::string& command) {
  std::string quoted;  // inside the single quotes of Codex's shell wrapper
  for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return json{{"type", "item.started"},
              {"item",
               {{"id", "item_1"},
                {"type", "command_execution"},
                {"command", "/bin/bash -lc '" + quoted + "'"},
                {"status", "in_progress"}}}}
      .dump();
}

std::string gemini_line(const std::string& command) {
  return json{{"type", "tool_use"},
              {"tool_name", "run_shell_command"},
              {"tool_id", "run_shell_command-1-0"},
              {"parameters", {{"command", command}, {"description", "run it"}}}}
      .dump();
}

struct Cli {
  const char* name;
  StreamFormat format;
  std::string (*line)(const std::string&);
};
const std::vector<Cli> kClis = {{"claude", StreamFormat::ClaudeJson, claude_line},
                                {"codex", StreamFormat::CodexJson, codex_line},
                                {"gemini", StreamFormat::GeminiJson, gemini_line}};

struct Planted {
  const char* name;
  std::string command;
  std::string hidden;  // what no label may show
  std::string label;
};

TEST(StepLabelSecrets, NoCliLabelShowsAPlantedSecret) {
  const std::vector<Planted> cases = {
      // Well-known key shapes
      {"AWS access key id", "aws configure set aws_access_key_id AKIAZ3XQ7PL2M9RT4KVB",
       "Z3XQ7PL2M9RT4KVB", "Running aws configure set aws_access_key_id ***"},
      {"AWS temporary key id", "AWS_ACCESS_KEY_ID=ASIAQ4X7ZP2LM9RT3KVB aws s3 ls",
       "Q4X7ZP2LM9RT3KVB", "Running AWS_ACCESS_KEY_ID=*** aws s3 ls"},
      {"a key split by a zero-width space", "aws s3 ls --access AKIAZ3XQ7PL2\u200bM9RT4KVB",
       "Z3XQ7PL2", "Running aws s3 ls --access ***"},
      // Password options of tools that take one inline
      {"mysql -p joined", "mysql -uroot -pHunter2pw shop", "Hunter2pw",
       "Running mysql -uroot -p*** shop"},
      {"mysql --password=", "mysql --password=Hunter2pw shop", "Hunter2pw",
       "Running mysql --password=*** shop"},
      {"mysqldump under sudo after cd", "cd /srv && sudo mysqldump -p'Hunter 2' shop > shop.sql",
       "Hunter", "Running cd /srv && sudo mysqldump -p*** shop > shop.sql"},
      {"MYSQL_PWD", "MYSQL_PWD=Hunter2pw mysql shop", "Hunter2pw",
       "Running MYSQL_PWD=*** mysql shop"},
      {"docker login -p", "docker login -u ci -p Hunter2pw registry.example.com", "Hunter2pw",
       "Running docker login -u ci -p *** registry.example.com"},
      {"docker login --password", "docker login -u ci --password Hunter2pw registry.example.com",
       "Hunter2pw", "Running docker login -u ci --password *** registry.example.com"},
      {"sshpass -p", "sshpass -p Hunter2pw ssh ci@build.example.com", "Hunter2pw",
       "Running sshpass -p *** ssh ci@build.example.com"},
      // Headers whose name speaks of a key, token, secret or authorization
      {"X-Api-Key", "curl -H \"X-Api-Key: k3y-v4lue\" https://api.example.com/v1", "k3y-v4lue",
       "Running curl -H \"X-Api-Key: ***\" https://api.example.com/v1"},
      {"X-Auth-Token", "curl -H 'X-Auth-Token: t0k3n' https://x.test", "t0k3n",
       "Running curl -H 'X-Auth-Token: ***' https://x.test"},
      {"Private-Token", "curl --header 'Private-Token: glpat-abc' https://gitlab.test", "glpat",
       "Running curl --header 'Private-Token: ***' https://gitlab.test"},
      {"X-Client-Secret", "curl -H 'X-Client-Secret:s3cr3t' https://x.test", "s3cr3t",
       "Running curl -H 'X-Client-Secret:***' https://x.test"},
      {"Proxy-Authorization", "curl -H 'Proxy-Authorization: Basic dXNlcjpw' https://x.test",
       "dXNlcjpw", "Running curl -H 'Proxy-Authorization: ***' https://x.test"},
      {"--header=", "curl --header='X-Api-Key: k3y' https://x.test", "k3y",
       "Running curl --header='X-Api-Key: ***' https://x.test"},
      {"Authorization in a JSON body", R"(curl -d '{"Authorization": "Bearer abc"}' x)", "abc",
       R"(Running curl -d '{"Authorization": "***"}' x)"},
      // What a terminal would not show
      {"a colour", "echo \x1b[31mred\x1b[0m\tdone", "[31m", "Running echo red done"},
      {"a window title",
       "printf '\x1b]0;title\x07"
       "done'",
       "title", "Running printf 'done'"},
      {"zero-width characters", "git commit -m \"fix\u200b\u200c\u200d\u2060\ufefftypo\"", "fix ",
       "Running git commit -m \"fixtypo\""},
  };
  for (const Planted& c : cases) {
    for (const Cli& cli : kClis) {
      StreamParser parser(cli.format, kContext);
      const ParsedLine parsed = parser.parse(cli.line(c.command));
      ASSERT_EQ(parsed.steps.size(), 1u) << c.name << " (" << cli.name << ")";
      const std::string& label = parsed.steps[0].label;
      EXPECT_EQ(label.find(c.hidden), std::string::npos) << c.name << " (" << cli.name << ")";
      EXPECT_EQ(label, c.label) << c.name << " (" << cli.name << ")";
    }
  }
}

// What looks like one of those forms but holds no secret is left as it is.
TEST(StepLabelSecrets, LookAlikesStay) {
  for (const char* text : {
           "mysql -uroot -p shop",         // asks for the password; shop is the database
           "docker run -p 8080:80 nginx",  // a port, not a password
           "ssh -p 2222 ci@build.example.com",
           "mkdir -p src/a && cp -p a b",
           "grep -rn AKIA docs",
           "docker -v /srv/secret:/data nginx",
           "curl -H 'Accept: application/json' https://x.test",
           "cd $PWD && ls",
       }) {
    EXPECT_EQ(mask_secrets(text), text);
  }
}

}  // namespace
}  // namespace tovanix::agent_providers
