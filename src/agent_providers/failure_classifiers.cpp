#include "agent_providers/failure_classifiers.hpp"

#include <array>
#include <vector>

#include "state/app_settings.hpp"

namespace tovanix::agent_providers {

namespace {

constexpr std::array<std::string_view, 15> kAuthMarkers = {
    "unauthorized", "authentication", "401", "expired", "login required", "invalid api key",
    "invalid_api_key", "api key", "not authenticated", "auth token", "token expired", "credentials",
    // What today's tools print logged out: Claude Code and Codex "Not logged in", Claude
    // Code's "no_credential" (and "authentication_failed", above), Gemini's "Please set an
    // Auth method".
    "not logged in", "no_credential", "auth method"};

constexpr std::size_t kSummaryChars = 500;
constexpr std::size_t kSummaryLines = 3;
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kWhitespace = " \t\n\r\f\v";

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(kWhitespace);
  return s.substr(first, last - first + 1);
}

// Byte length of the first `chars` UTF-8 characters of `s` (all of it when shorter).
std::size_t utf8_prefix_bytes(std::string_view s, std::size_t chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == chars) return i;
      ++count;
    }
  }
  return s.size();
}

}  // namespace

std::string_view auth_hint(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Claude:
      return "Run `claude auth login` to restore local auth";
    case ProviderKind::Codex:
      return "Run `codex login` to restore local auth";
    case ProviderKind::Gemini:
      // Gemini CLI has no login command: it signs in when started in a terminal.
      return "Run `gemini` in a terminal and sign in to restore local auth";
    case ProviderKind::OpenClaw:
      return "Check your OpenClaw gateway config at ~/.openclaw/openclaw.json";
    case ProviderKind::Custom:
      return "Re-authenticate your agent CLI";
  }
  return "";
}

std::string_view install_hint(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::Claude:
      return "Agent CLI (Claude Code) is not installed or not on PATH.\n"
             "Install it with: npm install -g @anthropic-ai/claude-code\nThen restart Tovanix.";
    case ProviderKind::Codex:
      return "Agent CLI (Codex) is not installed or not on PATH.\n"
             "Install it with: npm install -g @openai/codex\nThen restart Tovanix.";
    case ProviderKind::Gemini:
      return "Agent CLI (Gemini) is not installed or not on PATH.\n"
             "Install it with: npm install -g @google/gemini-cli\nThen restart Tovanix.";
    case ProviderKind::OpenClaw:
      return "OpenClaw gateway not found. Install OpenClaw and run `openclaw gateway start`.\n"
             "https://openclaw.ai";
    case ProviderKind::Custom:
      return "Custom agent command not found. Verify the command is installed and on PATH.";
  }
  return "";
}

bool is_auth_error(std::string_view text) {
  const std::string lowered = state::to_lower_ascii(text);
  for (const std::string_view marker : kAuthMarkers) {
    if (contains(lowered, marker)) return true;
  }
  return false;
}

bool is_cli_too_old(std::string_view text) {
  const std::string lowered = state::to_lower_ascii(text);
  return contains(lowered, "claude_code_version_too_old") ||
         (contains(lowered, "does not support this model") &&
          contains(lowered, "or newer is required"));
}

bool is_cli_too_old_reply(std::string_view reply) {
  const std::size_t start = reply.find_first_not_of(kWhitespace);
  if (start == std::string_view::npos) return false;
  const std::string_view rest = reply.substr(start);
  return rest.size() > 8 && rest.starts_with("API Error") && is_cli_too_old(reply);
}

bool is_command_missing(std::string_view stderr_text) {
  return contains(stderr_text, "command not found") || contains(stderr_text, "not recognized");
}

std::string stderr_summary(std::string_view stderr_text) {
  std::vector<std::string_view> kept;
  std::string_view rest = stderr_text;
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    line = trim(line);
    if (line.empty() || line.starts_with("at ") || line.starts_with("^") || line == "{" ||
        line == "}") {
      continue;
    }
    kept.push_back(line);
  }
  std::string summary;
  const std::size_t first = kept.size() > kSummaryLines ? kept.size() - kSummaryLines : 0;
  for (std::size_t i = first; i < kept.size(); ++i) {
    if (!summary.empty()) summary += '\n';
    summary += kept[i];
  }
  const std::size_t cut = utf8_prefix_bytes(summary, kSummaryChars);
  if (cut < summary.size()) {
    summary.resize(cut);
    summary += kEllipsis;
  }
  return summary;
}

}  // namespace tovanix::agent_providers
