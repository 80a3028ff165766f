#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovanix::agent_providers {

inline constexpr std::string_view kGeminiPolicyFileName = "gemini-agent-policy.toml";
extern const std::string_view kGeminiPolicyContent;

// Makes sure the policy file that keeps Gemini out of its plan mode holds exactly its
// content (a file edited by hand is restored). Nothing when it cannot be put in place.
std::optional<std::filesystem::path> ensure_gemini_plan_guard(
    const std::filesystem::path& local_data_dir);

}  // namespace tovanix::agent_providers
