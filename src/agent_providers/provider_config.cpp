/*
 * Turns a run's provider, capability and plan setting into a line for `bash -c`. provider_config()
 * fills the settings; build_stream_cmd() or build_oneshot_cmd() then picks the tool's flags and
 * adds the prompt. Prompt and system text stay out of the line, which only names environment
 * variables such as TOVANIX_PROMPT, so they must be set when the shell starts. The session id, the
 * policy path and a custom command do enter the text: the first is checked, the second quoted, the
 * third kept apart from its placeholder. For Claude, Codex and Gemini, plan is tested before
 * capability and so wins over Full.
 */
#include "agent_providers/provider_config.hpp"

#include <algorithm>
#include <utility>

#include "agent_providers/gemini_policy_file.hpp"
#include "app/logging.hpp"
#include "app/window.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

// Each file is tested before it is sourced, so a missing one is skipped. Folders are added at the
// end of PATH, so a tool found earlier in it wins. When the glob matches nothing, bash leaves the
// pattern as it is and the -d test drops it.
const std::string_view kShellPreamble =
    "export NVM_DIR=\"$HOME/.nvm\"\n"
    "[ -s \"$NVM_DIR/nvm.sh\" ] && . \"$NVM_DIR/nvm.sh\"\n"
    "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\" 2>/dev/null\n"
    "[ -f \"$HOME/.profile\" ] && . \"$HOME/.profile\" 2>/dev/null\n"
    "[ -f \"$HOME/.zshrc\" ] && . \"$HOME/.zshrc\" 2>/dev/null\n"
    "export PATH=\"$PATH:/usr/local/bin:/usr/bin\"\n"
    "# Windows: add Claude Code install dir (version-agnostic glob)\n"
    "for _d in \"$HOME/AppData/Roaming/Claude/claude-code\"/*/; do\n"
    "  [ -d \"$_d\" ] && export PATH=\"$PATH:$_d\"\n"
    "done";

namespace {

// The double quotes keep the expanded prompt a single argument, and bash does not parse the
// expanded value again, so quotes or $ inside it stay plain text.
constexpr std::string_view kPrompt = " \"$TOVANIX_PROMPT\"";
constexpr std::string_view kSystemThenPrompt = " \"$TOVANIX_SYSTEM\n\n$TOVANIX_PROMPT\"";
constexpr std::string_view kClaudeStream =
    "claude --print --verbose --output-format stream-json --include-partial-messages";
constexpr std::string_view kCodexJsonFlag = " --json";
constexpr std::string_view kGeminiJsonFlag = " --output-format stream-json";
// The blanks at both ends matter: build_stream_cmd() appends the permission flags directly after
// this part, and puts one blank in its place when there is no system prompt.
constexpr std::string_view kAppendSystem = " --append-system-prompt \"$TOVANIX_SYSTEM\" ";
constexpr std::string_view kNetworkToolsPart = " --mcp-config \"$TOVANIX_MCP_CONFIG\"";
constexpr std::string_view kOpenClawCommand = "echo 'OpenClaw uses HTTP — not a CLI provider'";
constexpr std::string_view kNoCustomCommand =
    "echo 'No custom command is set for this agent. Add one in Projects.' >&2; exit 2";
constexpr std::string_view kPromptPlaceholder = "{prompt}";
constexpr std::string_view kQuotedPromptVariable = "\"$TOVANIX_PROMPT\"";

constexpr std::string_view kWarnGuardUnavailable =
    "Gemini plan-mode guard unavailable — running without it";
constexpr std::string_view kWarnNoDataDir = "No app data dir for the Gemini plan-mode guard: {}";
constexpr std::string_view kWarnInvalidSession =
    "Invalid session_id rejected (possible injection): {}";

struct ClaudePermissions {
  std::string_view flags;
  bool takes_network_tools;
};

ClaudePermissions claude_permissions(const ProviderConfig& cfg) {
  if (cfg.plan) return {"--allowedTools \"Read Grep Glob\" --permission-mode plan", false};
  switch (cfg.capability) {
    case Capability::Readonly:
      return {"--allowedTools \"Read Grep Glob\" --permission-mode dontAsk", false};
    case Capability::Standard:
      // The server has to be on the allow list as well as in the config file, so these flags and
      // takes_network_tools change together.
      if (cfg.network_tools) {
        return {
            "--allowedTools \"Read Edit Write Bash Grep Glob mcp__tovanix\" "
            "--permission-mode acceptEdits",
            true};
      }
      return {"--allowedTools \"Read Edit Write Bash Grep Glob\" --permission-mode acceptEdits",
              false};
    case Capability::Full:
      // Permission checks are skipped altogether here, so the network tools need no allow list
      // entry, only the config file.
      return {"--dangerously-skip-permissions", cfg.network_tools};
  }
  return {"", false};
}

std::string_view codex_sandbox_flag(const ProviderConfig& cfg) {
  if (cfg.plan || cfg.capability == Capability::Readonly) return "--sandbox read-only";
  if (cfg.capability == Capability::Full) return "--dangerously-bypass-approvals-and-sandbox";
  return "--sandbox workspace-write";
}

std::string with_preamble(std::string_view command) {
  // The preamble ends in "done" without a line feed, so one is needed before the command can
  // start.
  std::string line(kShellPreamble);
  line += '\n';
  line += command;
  return line;
}

std::string codex_cmd(const ProviderConfig& cfg, bool json_events = false) {
  // A Standard run with JSON events gives "codex exec --json --sandbox workspace-write
  // --skip-git-repo-check".
  return std::string("codex exec") + std::string(json_events ? kCodexJsonFlag : "") + " " +
         std::string(codex_sandbox_flag(cfg)) + " --skip-git-repo-check";
}

// Single-quotes a value for bash: each ' inside becomes '\''.
std::string single_quoted(std::string_view value) {
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes the string, adds an escaped
      // quote and opens it again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

BuiltCommand built(std::string command_line, std::optional<std::string> api_key_env,
                   StreamFormat format = StreamFormat::PlainText,
                   std::optional<std::string> plain_command_line = std::nullopt) {
  BuiltCommand command;
  command.command_line = std::move(command_line);
  command.api_key_env = std::move(api_key_env);
  command.format = format;
  command.plain_command_line = std::move(plain_command_line);
  return command;
}

std::optional<std::string> kind_key_env(ProviderKind kind) {
  if (auto env = kind.api_key_env()) return std::string(*env);
  return std::nullopt;
}

}  // namespace

std::string resume_part(const std::optional<std::string>& session_id, bool continue_session) {
  if (session_id) {
    // all_of is true for an empty id, which would leave --resume without a value, hence the
    // separate test.
    const bool safe = !session_id->empty() && std::ranges::all_of(*session_id, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (safe) return " --resume " + *session_id;
    app::logger(app::targets::kAgentProviders)
        ->warn(fmt::runtime(kWarnInvalidSession), text::debug_quoted(*session_id));
    // A refused id starts a fresh session even when continue_session is set, so the run does not
    // pick up some other conversation.
    return "";
  }
  return continue_session ? " --continue" : "";
}

std::string prepare_custom_command(const std::optional<std::string>& custom_command) {
  const auto is_blank = [](std::string_view s) {
    return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
  };
  // A missing or blank command is replaced by one that prints a hint to stderr and exits with 2,
  // so the run fails visibly.
  std::string command = (custom_command && !is_blank(*custom_command))
                            ? *custom_command
                            : std::string(kNoCustomCommand);
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = command.find(kPromptPlaceholder, pos);
    if (found == std::string::npos) break;
    out.append(command, pos, found - pos);
    out += kQuotedPromptVariable;
    // The search goes on behind the placeholder, so several are replaced in one pass: "x {prompt}
    // -v" becomes x "$TOVANIX_PROMPT" -v. A command without one passes through unchanged.
    pos = found + kPromptPlaceholder.size();
  }
  out.append(command, pos);
  return out;
}

std::string ProviderConfig::gemini_cmd() const {
  std::string_view mode = "auto_edit";
  if (plan || capability == Capability::Readonly) {
    mode = "default";
  } else if (capability == Capability::Full) {
    mode = "yolo";
  }
  std::string command = "gemini --approval-mode " + std::string(mode);
  // The policy file goes with the default and auto_edit modes only; yolo leaves here without it
  // and without the warning below.
  if (mode == "yolo") return command;
  if (policy_path) {
    command += " --admin-policy " + single_quoted(text::utf8_lossy(policy_path->string()));
  } else {
    app::logger(app::targets::kAgentProviders)->warn(kWarnGuardUnavailable);
  }
  return command;
}

BuiltCommand ProviderConfig::build_stream_cmd(bool has_system_prompt,
                                              const std::optional<std::string>& session_id,
                                              bool continue_session) const {
  // Used for Codex and Gemini, which get the system text in front of the prompt in one argument;
  // Claude has its own flag for it. The session arguments are used for Claude alone.
  const std::string_view prompt_arg = has_system_prompt ? kSystemThenPrompt : kPrompt;
  switch (kind) {
    case ProviderKind::Claude: {
      const ClaudePermissions permissions = claude_permissions(*this);
      std::string command(kClaudeStream);
      command += resume_part(session_id, continue_session);
      if (permissions.takes_network_tools) command += kNetworkToolsPart;
      command += has_system_prompt ? kAppendSystem : std::string_view(" ");
      command += permissions.flags;
      command += kPrompt;
      return built(with_preamble(command), kind_key_env(kind), StreamFormat::ClaudeJson);
    }
    case ProviderKind::Codex:
    case ProviderKind::Gemini: {
      const bool codex = kind == ProviderKind::Codex;
      // Built once and shared by the JSON and plain lines, so both carry the same mode and policy,
      // and a missing policy is logged once per build.
      const std::string gemini = codex ? std::string() : gemini_cmd();
      const std::string plain =
          with_preamble((codex ? codex_cmd(*this) : gemini + " -p") + std::string(prompt_arg));
      // Without JSON events the plain line is the whole result; otherwise it travels along as
      // plain_command_line, for a retry with the same prompt and permissions.
      if (!json_events) return built(plain, kind_key_env(kind));
      const std::string json =
          codex ? codex_cmd(*this, true) : gemini + std::string(kGeminiJsonFlag) + " -p";
      return built(with_preamble(json + std::string(prompt_arg)), kind_key_env(kind),
                   codex ? StreamFormat::CodexJson : StreamFormat::GeminiJson, plain);
    }
    case ProviderKind::OpenClaw:
    case ProviderKind::Custom:
      break;
  }
  // OpenClaw and custom agents have no streaming form, so they get the one-shot line with its
  // plain-text format.
  return build_oneshot_cmd();
}

BuiltCommand ProviderConfig::build_oneshot_cmd() const {
  switch (kind) {
    case ProviderKind::Claude:
      // Only the flags are taken from the permissions: a one-shot line names no network config
      // file and resumes no session.
      return built(with_preamble("claude --print " + std::string(claude_permissions(*this).flags) +
                                 std::string(kPrompt)),
                   kind_key_env(kind));
    case ProviderKind::Codex:
      return built(with_preamble(codex_cmd(*this) + std::string(kPrompt)), kind_key_env(kind));
    case ProviderKind::Gemini:
      return built(with_preamble(gemini_cmd() + " -p" + std::string(kPrompt)), kind_key_env(kind));
    case ProviderKind::OpenClaw:
      return built(std::string(kOpenClawCommand), std::nullopt);
    case ProviderKind::Custom:
      return built(with_preamble(prepare_custom_command(custom_command)), std::nullopt);
  }
  return {};
}

ProviderConfig provider_config(const app::Window& window, std::string_view provider,
                               std::optional<std::string> custom_command,
                               std::optional<std::string_view> capability, bool plan,
                               bool network_tools) {
  ProviderConfig cfg;
  cfg.kind = ProviderKind::from_str(provider);
  // The policy file is prepared before any command is built, because gemini_cmd() only reads
  // policy_path. Without a data folder the path stays empty and the run goes on with a warning.
  if (cfg.kind == ProviderKind::Gemini) {
    if (auto dir = window.app_local_data_dir()) {
      cfg.policy_path = ensure_gemini_plan_guard(*dir);
    } else {
      app::logger(app::targets::kAgentProviders)->warn(fmt::runtime(kWarnNoDataDir), dir.error());
    }
  }
  // json_events is not set here and keeps its default of true; a caller that knows the flag was
  // refused has to clear it before building.
  cfg.capability = capability_from_str(capability);
  cfg.plan = plan;
  cfg.network_tools = network_tools;
  cfg.custom_command = std::move(custom_command);
  return cfg;
}

}  // namespace tovanix::agent_providers
