/*
 * Assembles the bash invocation and environment of an agent run and returns the running child.
 * spawn_agent_process puts both prompts, the optional API key and the caller's extra pairs into
 * one environment, then offers it to a warm shell. When no warm shell takes the run, the same
 * options start a new process.
 */
#include "commands/agent_process.hpp"

#include "commands/profile_gate.hpp"
#include "commands/warm_shell.hpp"

namespace tovanix::commands {

namespace {
constexpr std::string_view kSpawnFailed = "Failed to spawn bash: ";
constexpr std::string_view kOpenaiKeyEnv = "OPENAI_API_KEY";
constexpr std::string_view kCodexKeyEnv = "CODEX_API_KEY";
constexpr std::string_view kGeminiTrustEnv = "GEMINI_CLI_TRUST_WORKSPACE";
}  // namespace

// The match is on the exact variable name: a pair for OPENAI_API_KEY appends two entries with the
// same value, any other name appends one.
void add_api_key(process::EnvPairs& env, const EnvPair& key) {
  env.push_back(key);
  if (key.first == kOpenaiKeyEnv) env.emplace_back(kCodexKeyEnv, key.second);
}

process::EnvPairs provider_env(agent_providers::ProviderKind kind) {
  if (kind == agent_providers::ProviderKind::Gemini)
    return {{std::string(kGeminiTrustEnv), "true"}};
  return {};
}

error::Result<process::ChildProcess> spawn_agent_process(std::string_view command_line,
                                                         const std::filesystem::path& working_dir,
                                                         std::string_view prompt,
                                                         std::string_view system_prompt,
                                                         const std::optional<EnvPair>& api_key_env,
                                                         const process::EnvPairs& extra_env,
                                                         WarmShells* warm) {
  process::SpawnOptions options;
  options.program = "bash";
  options.args = {"-c", with_profile_gate(command_line, options.start_gate)};
  options.working_dir = working_dir;
  options.guard_group = true;
  options.env.emplace_back(kPromptEnv, prompt);
  options.env.emplace_back(kSystemEnv, system_prompt);
  if (api_key_env) add_api_key(options.env, *api_key_env);
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  // The environment must be complete by this point, because take receives it and a pair added
  // later would reach only a newly spawned process. An empty result from take is no error; the run
  // goes on to the spawn below.
  if (warm) {
    if (auto shell = warm->take(command_line, working_dir, options.env)) return std::move(*shell);
  }
  auto child = process::ChildProcess::spawn(options);
  if (!child)
    return std::unexpected(error::TovanixError::shell(std::string(kSpawnFailed) + child.error()));
  return std::move(*child);
}

}  // namespace tovanix::commands
