#include "agent_providers/gemini_policy_file.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "app/logging.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

const std::string_view kGeminiPolicyContent =
    "# Written by Tovanix. Loaded only for Tovanix agent runs (gemini --admin-policy).\n"
    "# Headless Gemini leaves plan mode in YOLO, so plan mode is off for agents that\n"
    "# are not allowed full access.\n"
    "[[rule]]\n"
    "toolName = [\"enter_plan_mode\", \"exit_plan_mode\"]\n"
    "decision = \"deny\"\n"
    "priority = 999\n"
    "denyMessage = \"Plan mode is disabled for this Tovanix agent.\"\n";

namespace {

constexpr std::string_view kWarnWriteFailed =
    "Could not write the Gemini plan-mode guard to {}: {}";

bool holds_policy(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return content == kGeminiPolicyContent;
}

std::error_code write_policy(const std::filesystem::path& dir, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(kGeminiPolicyContent.data(), std::ssize(kGeminiPolicyContent));
  if (out) out.flush();
  if (!out) return std::make_error_code(static_cast<std::errc>(errno ? errno : EIO));
  return {};
}

}  // namespace

std::optional<std::filesystem::path> ensure_gemini_plan_guard(
    const std::filesystem::path& local_data_dir) {
  const std::filesystem::path path = local_data_dir / kGeminiPolicyFileName;
  if (holds_policy(path)) return path;
  // Concurrent runs may write at once; they all write the same bytes.
  if (const std::error_code ec = write_policy(local_data_dir, path)) {
    app::logger(app::targets::kAgentProviders)
        ->warn(fmt::runtime(kWarnWriteFailed), text::debug_quoted(path.string()), ec.message());
    return std::nullopt;
  }
  return path;
}

}  // namespace tovanix::agent_providers
