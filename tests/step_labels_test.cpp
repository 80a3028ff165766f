// What members read about an agent's tool calls: a tool's input becomes a short label,
// with paths from the project folder, one line of a command, and no secrets.
#include "agent_providers/steps/step_labels.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent_providers/steps/label_text.hpp"
#include "agent_providers/steps/secret_masking.hpp"

namespace tovanix::agent_providers {
namespace {

using nlohmann::json;

const LabelContext kContext{"/home/ann/work/app", "/home/ann"};

struct ToolCase {
  const char* name;
  const char* tool;
  std::string input;  // JSON
  StepKind kind;
  std::string label;
};

TEST(StepLabels, ToolInputsBecomeShortSafeLabels) {
  using K = StepKind;
  const std::string long_command =
      "npm run build -- --mode production --outDir dist/desktop --emptyOutDir --sourcemap "
      "--minify esbuild";
  const std::vector<ToolCase> cases = {
      // Claude Code
      {"read, inside the project", "Read", R"({"file_path":"/home/ann/work/app/src/main.cpp"})",
       K::Read, "Reading src/main.cpp"},
      {"read, relative", "Read", R"({"file_path":"src/main.cpp","offset":10,"limit":40})", K::Read,
       "Reading src/main.cpp"},
      {"read, the dots resolved", "Read", R"({"file_path":"/home/ann/work/app/src/../docs/a.md"})",
       K::Read, "Reading docs/a.md"},
      {"read, in the home folder", "Read", R"({"file_path":"/home/ann/.ssh/config"})", K::Read,
       "Reading ~/.ssh/config"},
      {"read, elsewhere", "Read", R"({"file_path":"/etc/hosts"})", K::Read, "Reading /etc/hosts"},
      {"read, climbing out stays absolute", "Read",
       R"({"file_path":"/home/ann/work/app/../../../../etc/passwd"})", K::Read,
       "Reading /etc/passwd"},
      {"edit", "Edit",
       R"({"file_path":"/home/ann/work/app/README.md","old_string":"teh","new_string":"the"})",
       K::Edit, "Editing README.md"},
      {"write never shows the content", "Write",
       R"({"file_path":"/home/ann/work/app/.env","content":"OPENAI_API_KEY=sk-proj-abc"})", K::Edit,
       "Writing .env"},
      {"run", "Bash", R"({"command":"npm test","description":"Run the tests"})", K::Run,
       "Running npm test"},
      {"run, one line of a script", "Bash", R"({"command":"cd ui\nnpm ci\nnpm test"})", K::Run,
       "Running cd ui …"},
      {"run, cut to 80 characters", "Bash", json{{"command", long_command}}.dump(), K::Run,
       "Running " + long_command.substr(0, 79) + "…"},
      {"search", "Grep", R"({"pattern":"retry","path":"/home/ann/work/app/src"})", K::Search,
       "Searching for 'retry'"},
      {"find files", "Glob", R"({"pattern":"**/*.test.ts"})", K::Search,
       "Finding files matching '**/*.test.ts'"},
      {"fetch, without query or login", "WebFetch",
       R"({"url":"https://bob:hunter2@example.com/docs/api?access_token=abc#top","prompt":"Summarise"})",
       K::Fetch, "Fetching https://example.com/docs/api"},
      {"web search", "WebSearch", R"({"query":"zustand persist middleware"})", K::Fetch,
       "Searching the web for 'zustand persist middleware'"},
      {"delegate", "Task", R"({"description":"Find the flaky test","prompt":"long secret plan"})",
       K::Other, "Delegating: Find the flaky test"},
      {"to-do list", "TodoWrite", R"({"todos":[{"content":"private note"}]})", K::Other,
       "Updating the to-do list"},
      {"MCP tool", "mcp__tovanix__post_message", R"({"text":"hello"})", K::Other,
       "Using tovanix: post_message"},
      {"unknown tool", "Frobnicate", "{}", K::Other, "Using Frobnicate"},
      {"missing input", "Read", "null", K::Read, "Reading a file"},
      // Gemini CLI
      {"gemini read", "read_file", R"({"file_path":"src/app.ts"})", K::Read, "Reading src/app.ts"},
      {"gemini list", "list_directory", R"({"dir_path":"/home/ann/work/app"})", K::Read,
       "Listing ."},
      {"gemini read many", "read_many_files", R"({"include":["src/a.ts","src/b.ts","src/c.ts"]})",
       K::Read, "Reading src/a.ts and 2 more"},
      {"gemini replace", "replace",
       R"({"file_path":"/home/ann/work/app/README.md","old_string":"a"})", K::Edit,
       "Editing README.md"},
      {"gemini shell", "run_shell_command", R"({"command":"npm test","description":"tests"})",
       K::Run, "Running npm test"},
      {"gemini grep", "grep_search", R"({"pattern":"retry","dir_path":"."})", K::Search,
       "Searching for 'retry'"},
      {"gemini fetch names its first URL", "web_fetch",
       R"({"prompt":"Summarise https://example.com/post?id=7 and https://b.example"})", K::Fetch,
       "Fetching https://example.com/post"},
      {"gemini web search", "google_web_search", R"({"query":"retry"})", K::Fetch,
       "Searching the web for 'retry'"},
      // Secrets
      {"env token", "Bash", R"({"command":"GITHUB_TOKEN=ghp_abc123 gh pr list"})", K::Run,
       "Running GITHUB_TOKEN=*** gh pr list"},
      {"exported key", "Bash", R"({"command":"export OPENAI_API_KEY=\"sk proj\"; codex"})", K::Run,
       "Running export OPENAI_API_KEY=\"***\"; codex"},
      {"secret flag", "Bash", R"({"command":"vault login --client-secret s3cr3t --role ci"})",
       K::Run, "Running vault login --client-secret *** --role ci"},
      {"authorization header", "Bash",
       R"({"command":"curl -H 'Authorization: Bearer eyJhbGciOi.J9' https://api.example.com"})",
       K::Run, "Running curl -H 'Authorization: ***' https://api.example.com"},
      {"curl user", "Bash", R"({"command":"curl -u admin:hunter2 https://x.test"})", K::Run,
       "Running curl -u admin:*** https://x.test"},
      {"long random token", "Bash",
       R"({"command":"deploy --to prod 9fA3kQ7zL2mX8vB4nC6tR1yW5uE0pH3s"})", K::Run,
       "Running deploy --to prod ***"},
      {"JSON body", "Bash",
       R"({"command":"curl -d '{\"password\": \"pw1\", \"user\": \"ann\"}' x"})", K::Run,
       R"(Running curl -d '{"password": "***", "user": "ann"}' x)"},
      {"URL query", "WebFetch", R"({"url":"https://x.test/p?api_key=123"})", K::Fetch,
       "Fetching https://x.test/p"},
      {"search pattern with a key", "Grep", R"({"pattern":"sk-ant-api03-AbCdEf1234567890XyZ"})",
       K::Search, "Searching for '***'"},
      // Hostile input
      {"control characters and escapes", "Bash",
       "{\"command\":\"echo \\u001b[31mred\\u001b[0m\\tdone\"}", K::Run, "Running echo red done"},
      {"direction override", "Read", "{\"file_path\":\"src/\\u202Egnp.exe\"}", K::Read,
       "Reading src/ gnp.exe"},
      {"a path of a thousand folders is cut from the left", "Read",
       json{{"file_path", std::string(2000, 'a') + "/main.cpp"}}.dump(), K::Read,
       "Reading …" + std::string(70, 'a') + "/main.cpp"},
      {"a tool name that is markup", "<img src=x onerror=alert(1)>", "{}", K::Other,
       "Using imgsrcxonerroralert1"},
      {"only blank lines", "Bash", R"({"command":"\n  \n"})", K::Run, "Running a command"},
      {"other scripts are kept", "Grep", "{\"pattern\":\"caf\\u00e9\"}", K::Search,
       "Searching for 'café'"},
  };
  for (const ToolCase& c : cases) {
    const json input = json::parse(c.input);
    const StepDescription got = describe_tool_use(c.tool, input, kContext);
    EXPECT_EQ(got.label, c.label) << c.name;
    EXPECT_EQ(got.kind, c.kind) << c.name;
  }
}

TEST(StepLabels, CodexItems) {
  struct Case {
    const char* name;
    const char* item;
    std::optional<StepDescription> want;
  };
  const std::vector<Case> cases = {
      {"command in its shell",
       R"({"type":"command_execution","command":"/bin/bash -lc 'npm test'"})",
       StepDescription{StepKind::Run, "Running npm test"}},
      {"quotes inside", R"({"type":"command_execution","command":"bash -lc 'echo '\\''hi'\\'''"})",
       StepDescription{StepKind::Run, "Running echo 'hi'"}},
      {"argument vector", R"({"type":"command_execution","command":["bash","-lc","ls -la"]})",
       StepDescription{StepKind::Run, "Running ls -la"}},
      {"secret in a command",
       R"({"type":"command_execution","command":"bash -lc 'AWS_SECRET_ACCESS_KEY=x1 aws s3 ls'"})",
       StepDescription{StepKind::Run, "Running AWS_SECRET_ACCESS_KEY=*** aws s3 ls"}},
      {"one file changed",
       R"({"type":"file_change","changes":[{"path":"/home/ann/work/app/README.md","kind":"update"}]})",
       StepDescription{StepKind::Edit, "Editing README.md"}},
      {"files added",
       R"({"type":"file_change","changes":[{"path":"/home/ann/work/app/a.ts","kind":"add"},{"path":"b.ts","kind":"add"}]})",
       StepDescription{StepKind::Edit, "Creating a.ts and 1 more"}},
      {"file deleted", R"({"type":"file_change","changes":[{"path":"old.txt","kind":"delete"}]})",
       StepDescription{StepKind::Edit, "Deleting old.txt"}},
      {"MCP call", R"({"type":"mcp_tool_call","server":"tovanix","tool":"list_threads"})",
       StepDescription{StepKind::Other, "Using tovanix: list_threads"}},
      {"web search", R"({"type":"web_search","query":"retry"})",
       StepDescription{StepKind::Fetch, "Searching the web for 'retry'"}},
      {"a message is no step", R"({"type":"agent_message","text":"hi"})", std::nullopt},
      {"reasoning is no step", R"({"type":"reasoning","text":"hmm"})", std::nullopt},
      {"the to-do list is no step", R"({"type":"todo_list","items":[]})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_codex_item(json::parse(c.item), kContext), c.want) << c.name;
  }
}

TEST(StepLabels, MaskingKeepsOrdinaryWords) {
  for (const char* text : {"npm test -- --grep retry", "git log --author=ann --oneline -5",
                           "retry-with-exponential-backoff-2", "src/components/ChatWindow.tsx",
                           "e2e/tests/desktopKeyboard.spec.ts", "make build JOBS=1"}) {
    EXPECT_EQ(mask_secrets(text), text);
  }
}

}  // namespace
}  // namespace tovanix::agent_providers
