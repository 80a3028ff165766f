/*
 * Pins down, character by character, the shell command lines that a ProviderConfig produces for
 * each kind of agent. Names are first turned into a ProviderKind and a Capability; these and a few
 * switches fill the config, from which build_stream_cmd and build_oneshot_cmd make a BuiltCommand
 * with the line, the name of the API key variable and, for streams, the output format. Prompts
 * never appear in these lines, only quoted references to environment variables. The helpers for
 * resuming, custom commands and quoting are also tested alone, since they put outside text into
 * the line. A deliberate change to an option or its order has to be made in the expected strings
 * too.
 */
#include <gtest/gtest.h>

#include "agent_providers/provider_config.hpp"
#include "agent_providers/provider_kind.hpp"

namespace tovanix::agent_providers {
namespace {

// The preamble has no newline at its end, so one is added here to put the agent's command on a
// line of its own.
const std::string P = std::string(kShellPreamble) + "\n";

TEST(ShellPreamble, IsTheFixed457ByteTextOfTenLines) {
  EXPECT_EQ(kShellPreamble.size(), 457u);
  // Nine newlines make ten lines because the last line is not terminated, which the next check
  // confirms.
  EXPECT_EQ(std::count(kShellPreamble.begin(), kShellPreamble.end(), '\n'), 9);
  EXPECT_FALSE(kShellPreamble.ends_with("\n"));
}

TEST(ProviderKind, FromStrLowerCasesThenComparesExactly) {
  struct Case {
    const char* name;
    ProviderKind::Value kind;
  };
  // Blanks are not trimmed, so "codex " is no match, and any unmatched name, even the empty one,
  // gives Claude rather than an error.
  for (const Case& c :
       {Case{"codex", ProviderKind::Codex}, Case{"CoDeX", ProviderKind::Codex},
        Case{"GEMINI", ProviderKind::Gemini}, Case{"openclaw", ProviderKind::OpenClaw},
        Case{"Custom", ProviderKind::Custom}, Case{"claude", ProviderKind::Claude},
        Case{"codex ", ProviderKind::Claude}, Case{"gpt", ProviderKind::Claude},
        Case{"", ProviderKind::Claude}}) {
    EXPECT_EQ(ProviderKind::from_str(c.name), c.kind) << c.name;
  }
}

TEST(ProviderKind, NamesAndKeyVariables) {
  EXPECT_EQ(ProviderKind(ProviderKind::OpenClaw).display_name(), "OpenClaw");
  EXPECT_EQ(ProviderKind(ProviderKind::Codex).lower_name(), "codex");
  EXPECT_EQ(ProviderKind(ProviderKind::Gemini).api_key_env(), "GEMINI_API_KEY");
  // A custom command has no known key variable, so callers must handle an empty optional.
  EXPECT_EQ(ProviderKind(ProviderKind::Custom).api_key_env(), std::nullopt);
}

TEST(Capability, ReadonlyAndFullByNameAnythingElseStandard) {
  EXPECT_EQ(capability_from_str("READONLY"), Capability::Readonly);
  EXPECT_EQ(capability_from_str("Full"), Capability::Full);
  // An unknown or absent name falls to Standard, so a misspelt setting cannot turn into Full.
  EXPECT_EQ(capability_from_str("admin"), Capability::Standard);
  EXPECT_EQ(capability_from_str(std::nullopt), Capability::Standard);
}

// The defaults describe the plain case, so a table row names only what differs. The arguments are
// positional: to set the policy or the custom command, a row must also spell out plan and network.
ProviderConfig make(ProviderKind kind, Capability capability, bool plan = false,
                    bool network = false,
                    std::optional<std::filesystem::path> policy = std::nullopt,
                    std::optional<std::string> custom = std::nullopt) {
  ProviderConfig cfg;
  cfg.kind = kind;
  cfg.capability = capability;
  cfg.plan = plan;
  cfg.network_tools = network;
  cfg.policy_path = std::move(policy);
  cfg.custom_command = std::move(custom);
  return cfg;
}

// Has no blank at its end, so each expected continuation starts with one.
constexpr const char* kClaudeStream =
    "claude --print --verbose --output-format stream-json --include-partial-messages";
const std::filesystem::path kPolicy = "/data/gemini-agent-policy.toml";

// One row of the stream table: the config, the three arguments of build_stream_cmd and the two
// results expected from it.
struct StreamCase {
  const char* name;
  ProviderConfig cfg;
  // Only tells whether there is a system prompt; its text stays out of the line, which names
  // $TOVANIX_SYSTEM instead.
  bool system;
  std::optional<std::string> session;
  bool continue_session;
  std::string line;
  // Empty for the providers that have no API key variable, openclaw and custom.
  std::optional<std::string> env;
};

// Plan mode wins over Full for claude, codex and gemini: claude gets the reading tools with
// permission mode plan, codex a read-only sandbox and gemini the default approval mode. Network
// tools add the MCP config to claude under Standard and Full, but not under Readonly or plan,
// although those rows switch them on as well.
TEST(BuildStreamCmd, EveryProviderCapabilityAndMode) {
  using C = Capability;
  using K = ProviderKind;
  const std::optional<std::string> A = "ANTHROPIC_API_KEY";
  // For claude the options come in a fixed order: resume, MCP config, system prompt, permissions
  // and last the prompt. Codex and gemini get the system prompt inside the prompt argument, with a
  // blank line between, and codex ignores the session. The id "abc; rm -rf /" is dropped whole,
  // and the line does not fall back to --continue. Gemini under Full leaves out the policy even
  // when a path is set. OpenClaw gives a bare echo without the preamble, as its turns go over
  // HTTP.
  const std::vector<StreamCase> cases = {
      {"claude standard",
       make(K::Claude, C::Standard),
       false,
       {},
       false,
       P + kClaudeStream +
           " --allowedTools \"Read Edit Write Bash Grep Glob\" --permission-mode acceptEdits "
           "\"$TOVANIX_PROMPT\"",
       A},
      {"claude standard, network tools, system prompt, resume",
       make(K::Claude, C::Standard, false, true), true, "abc-123", true,
       P + kClaudeStream +
           " --resume abc-123 --mcp-config \"$TOVANIX_MCP_CONFIG\" --append-system-prompt "
           "\"$TOVANIX_SYSTEM\" --allowedTools \"Read Edit Write Bash Grep Glob mcp__tovanix\" "
           "--permission-mode acceptEdits \"$TOVANIX_PROMPT\"",
       A},
      {"claude readonly, continue",
       make(K::Claude, C::Readonly, false, true),
       false,
       {},
       true,
       P + kClaudeStream +
           " --continue --allowedTools \"Read Grep Glob\" --permission-mode dontAsk "
           "\"$TOVANIX_PROMPT\"",
       A},
      {"claude plan beats full",
       make(K::Claude, C::Full, true, true),
       true,
       {},
       false,
       P + kClaudeStream +
           " --append-system-prompt \"$TOVANIX_SYSTEM\" --allowedTools \"Read Grep Glob\" "
           "--permission-mode plan \"$TOVANIX_PROMPT\"",
       A},
      {"claude full, network tools",
       make(K::Claude, C::Full, false, true),
       false,
       {},
       false,
       P + kClaudeStream +
           " --mcp-config \"$TOVANIX_MCP_CONFIG\" --dangerously-skip-permissions "
           "\"$TOVANIX_PROMPT\"",
       A},
      {"claude full",
       make(K::Claude, C::Full),
       true,
       {},
       false,
       P + kClaudeStream +
           " --append-system-prompt \"$TOVANIX_SYSTEM\" --dangerously-skip-permissions "
           "\"$TOVANIX_PROMPT\"",
       A},
      {"claude unsafe session id", make(K::Claude, C::Standard), false, "abc; rm -rf /", true,
       P + kClaudeStream +
           " --allowedTools \"Read Edit Write Bash Grep Glob\" --permission-mode acceptEdits "
           "\"$TOVANIX_PROMPT\"",
       A},
      {"codex standard", make(K::Codex, C::Standard), false, "ignored", true,
       P + "codex exec --json --sandbox workspace-write --skip-git-repo-check \"$TOVANIX_PROMPT\"",
       "OPENAI_API_KEY"},
      {"codex readonly, system prompt",
       make(K::Codex, C::Readonly),
       true,
       {},
       false,
       P + "codex exec --json --sandbox read-only --skip-git-repo-check "
           "\"$TOVANIX_SYSTEM\n\n$TOVANIX_PROMPT\"",
       "OPENAI_API_KEY"},
      {"codex full",
       make(K::Codex, C::Full),
       false,
       {},
       false,
       P + "codex exec --json --dangerously-bypass-approvals-and-sandbox --skip-git-repo-check "
           "\"$TOVANIX_PROMPT\"",
       "OPENAI_API_KEY"},
      {"codex plan beats full",
       make(K::Codex, C::Full, true),
       false,
       {},
       false,
       P + "codex exec --json --sandbox read-only --skip-git-repo-check \"$TOVANIX_PROMPT\"",
       "OPENAI_API_KEY"},
      {"gemini standard",
       make(K::Gemini, C::Standard, false, false, kPolicy),
       false,
       {},
       false,
       P + "gemini --approval-mode auto_edit --admin-policy '/data/gemini-agent-policy.toml' "
           "--output-format stream-json -p "
           "\"$TOVANIX_PROMPT\"",
       "GEMINI_API_KEY"},
      {"gemini plan beats full",
       make(K::Gemini, C::Full, true, false, kPolicy),
       true,
       {},
       false,
       P + "gemini --approval-mode default --admin-policy '/data/gemini-agent-policy.toml' "
           "--output-format stream-json -p "
           "\"$TOVANIX_SYSTEM\n\n$TOVANIX_PROMPT\"",
       "GEMINI_API_KEY"},
      {"gemini full never takes the policy",
       make(K::Gemini, C::Full, false, false, kPolicy),
       false,
       {},
       false,
       P + "gemini --approval-mode yolo --output-format stream-json -p \"$TOVANIX_PROMPT\"",
       "GEMINI_API_KEY"},
      {"gemini readonly without the policy file",
       make(K::Gemini, C::Readonly),
       false,
       {},
       false,
       P + "gemini --approval-mode default --output-format stream-json -p \"$TOVANIX_PROMPT\"",
       "GEMINI_API_KEY"},
      {"openclaw",
       make(K::OpenClaw, C::Standard),
       true,
       {},
       false,
       "echo 'OpenClaw uses HTTP — not a CLI provider'",
       std::nullopt},
      {"custom",
       make(K::Custom, C::Full, false, false, {}, "my-agent --in {prompt}"),
       true,
       {},
       false,
       P + "my-agent --in \"$TOVANIX_PROMPT\"",
       std::nullopt},
  };
  // The case name is added to each message, because all rows share these two checks.
  for (const StreamCase& c : cases) {
    const BuiltCommand built = c.cfg.build_stream_cmd(c.system, c.session, c.continue_session);
    EXPECT_EQ(built.command_line, c.line) << c.name;
    EXPECT_EQ(built.api_key_env, c.env) << c.name;
  }
}

// Codex and Gemini CLI are asked for their JSON events; the same run with plain output
// stays at hand for a version that refuses the flag, and is the line once it has.
TEST(BuildStreamCmd, CodexAndGeminiAskForJsonEventsWithAPlainFallback) {
  using C = Capability;
  using K = ProviderKind;
  struct Case {
    ProviderConfig cfg;
    StreamFormat format;
    std::string json_line;
    std::string plain_line;
  };
  // The two lines of a row differ only in the flag that asks for events: --json for codex, and
  // --output-format stream-json for gemini. Everything else must match, so that falling back does
  // not change the permissions of the run.
  const std::vector<Case> cases = {
      {make(K::Codex, C::Standard), StreamFormat::CodexJson,
       P + "codex exec --json --sandbox workspace-write --skip-git-repo-check \"$TOVANIX_PROMPT\"",
       P + "codex exec --sandbox workspace-write --skip-git-repo-check \"$TOVANIX_PROMPT\""},
      {make(K::Gemini, C::Full), StreamFormat::GeminiJson,
       P + "gemini --approval-mode yolo --output-format stream-json -p \"$TOVANIX_PROMPT\"",
       P + "gemini --approval-mode yolo -p \"$TOVANIX_PROMPT\""},
  };
  // Each case is copied, not referenced, because json_events is changed below and the table is
  // const.
  for (Case c : cases) {
    const BuiltCommand json = c.cfg.build_stream_cmd(false, std::nullopt, false);
    EXPECT_EQ(json.command_line, c.json_line);
    EXPECT_EQ(json.format, c.format);
    EXPECT_EQ(json.plain_command_line, c.plain_line);
    // This is the state after a tool has refused the flag. The plain line then becomes the main
    // one, and no further fallback is offered, which leaves nothing to retry with.
    c.cfg.json_events = false;
    const BuiltCommand plain = c.cfg.build_stream_cmd(false, std::nullopt, false);
    EXPECT_EQ(plain.command_line, c.plain_line);
    EXPECT_EQ(plain.format, StreamFormat::PlainText);
    EXPECT_EQ(plain.plain_command_line, std::nullopt);
    // The one-shot form never asks for events.
    EXPECT_EQ(c.cfg.build_oneshot_cmd().command_line, c.plain_line);
  }
  // Claude is read as JSON events and a custom command as plain text, with no switch set in either
  // config.
  EXPECT_EQ(make(K::Claude, C::Standard).build_stream_cmd(false, std::nullopt, false).format,
            StreamFormat::ClaudeJson);
  EXPECT_EQ(
      make(K::Custom, C::Standard, false, false, {}, "x").build_stream_cmd(false, {}, false).format,
      StreamFormat::PlainText);
}

TEST(BuildOneshotCmd, EveryProviderWithoutNetworkToolsOrResume) {
  using C = Capability;
  using K = ProviderKind;
  struct Case {
    const char* name;
    ProviderConfig cfg;
    std::string line;
    std::optional<std::string> env;
  };
  // Claude keeps --print but loses the streaming options, and codex and gemini lose their event
  // flags, while the permission options are the same as in the stream table. A custom command of
  // blanks and a tab counts as not set: the line then prints a hint to standard error and exits
  // with 2, so the run fails visibly instead of doing nothing.
  const std::vector<Case> cases = {
      {"claude standard", make(K::Claude, C::Standard),
       P + "claude --print --allowedTools \"Read Edit Write Bash Grep Glob\" --permission-mode "
           "acceptEdits \"$TOVANIX_PROMPT\"",
       "ANTHROPIC_API_KEY"},
      {"claude readonly", make(K::Claude, C::Readonly),
       P + "claude --print --allowedTools \"Read Grep Glob\" --permission-mode dontAsk "
           "\"$TOVANIX_PROMPT\"",
       "ANTHROPIC_API_KEY"},
      {"claude full", make(K::Claude, C::Full),
       P + "claude --print --dangerously-skip-permissions \"$TOVANIX_PROMPT\"",
       "ANTHROPIC_API_KEY"},
      {"codex readonly", make(K::Codex, C::Readonly),
       P + "codex exec --sandbox read-only --skip-git-repo-check \"$TOVANIX_PROMPT\"",
       "OPENAI_API_KEY"},
      {"gemini standard", make(K::Gemini, C::Standard, false, false, kPolicy),
       P + "gemini --approval-mode auto_edit --admin-policy '/data/gemini-agent-policy.toml' -p "
           "\"$TOVANIX_PROMPT\"",
       "GEMINI_API_KEY"},
      {"openclaw", make(K::OpenClaw, C::Full), "echo 'OpenClaw uses HTTP — not a CLI provider'",
       std::nullopt},
      {"custom blank", make(K::Custom, C::Standard, false, false, {}, "  \t "),
       P + "echo 'No custom command is set for this agent. Add one in Projects.' >&2; exit 2",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const BuiltCommand built = c.cfg.build_oneshot_cmd();
    EXPECT_EQ(built.command_line, c.line) << c.name;
    EXPECT_EQ(built.api_key_env, c.env) << c.name;
  }
}

// The id is written into the line without quotes, so a single character outside letters, digits
// and hyphens rejects all of it; nothing is escaped or cut out.
TEST(ResumePart, OnlyLettersDigitsAndHyphensAreWrittenIntoTheCommand) {
  struct Case {
    std::optional<std::string> id;
    bool continue_session;
    std::string part;
  };
  // A valid id wins whether or not continuing is asked for. A rejected id gives nothing even when
  // continue_session is true, so "has blank" does not quietly resume some other session. Only when
  // there is no id at all does the flag decide between --continue and nothing, and an empty id
  // counts as rejected, not as absent.
  for (const Case& c :
       {Case{"0a1B-2c", false, " --resume 0a1B-2c"}, Case{"0a1B-2c", true, " --resume 0a1B-2c"},
        Case{"has_underscore", true, ""}, Case{"has blank", true, ""}, Case{"semi;colon", true, ""},
        Case{"", true, ""}, Case{"caf\xC3\xA9", true, ""}, Case{std::nullopt, true, " --continue"},
        Case{std::nullopt, false, ""}}) {
    EXPECT_EQ(resume_part(c.id, c.continue_session), c.part) << c.id.value_or("<none>");
  }
}

TEST(PrepareCustomCommand, ReplacesEveryPlaceholderAndNothingElse) {
  // Each {prompt} becomes a quoted variable, which the shell expands to one argument whatever the
  // prompt contains. {system} is not a placeholder here, and $HOME is left for the shell to
  // expand.
  EXPECT_EQ(prepare_custom_command("run {prompt} and {prompt} {system} $HOME"),
            "run \"$TOVANIX_PROMPT\" and \"$TOVANIX_PROMPT\" {system} $HOME");
  // Blanks at the ends are kept in a command that has other text; only a command made of nothing
  // but blanks is treated as unset.
  EXPECT_EQ(prepare_custom_command("  keep untrimmed  "), "  keep untrimmed  ");
  EXPECT_EQ(prepare_custom_command(std::nullopt),
            "echo 'No custom command is set for this agent. Add one in Projects.' >&2; exit 2");
}

// Unlike the prompt, the policy path is written into the line itself, so it needs quoting of its
// own.
TEST(GeminiCmd, PolicyPathWithSingleQuoteIsQuotedForBash) {
  const ProviderConfig cfg =
      make(ProviderKind::Gemini, Capability::Standard, false, false, "/tmp/it's here/p.toml");
  // Nothing can be escaped inside single quotes in bash, so the quote in it's is written in three
  // steps: close the string, add an escaped quote, open the string again. The shell joins the
  // parts back into /tmp/it's here/p.toml as one argument, blank included. gemini_cmd() returns
  // only this first part of the line, without preamble, output format or prompt.
  EXPECT_EQ(cfg.gemini_cmd(),
            "gemini --approval-mode auto_edit --admin-policy '/tmp/it'\\''s here/p.toml'");
}

}  // namespace
}  // namespace tovanix::agent_providers
