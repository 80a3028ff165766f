#include "agent_providers/steps/step_labels.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "text/json_member.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;
using text::json_string_member;

constexpr std::size_t kQuotedMax = 60;    // a pattern or query between quotes
constexpr std::size_t kToolNameMax = 40;  // a tool or server name of an MCP server

constexpr std::string_view kReading = "Reading {}";
constexpr std::string_view kReadingMore = "Reading {} and {} more";
constexpr std::string_view kReadingFiles = "Reading files";
constexpr std::string_view kReadingFile = "Reading a file";
constexpr std::string_view kListing = "Listing {}";
constexpr std::string_view kListingFolder = "Listing a folder";
constexpr std::string_view kWriting = "Writing {}";
constexpr std::string_view kWritingFile = "Writing a file";
constexpr std::string_view kEditing = "Editing {}";
constexpr std::string_view kEditingFile = "Editing a file";
constexpr std::string_view kCreating = "Creating {}";
constexpr std::string_view kDeleting = "Deleting {}";
constexpr std::string_view kChangeAndMore = "{} and {} more";
constexpr std::string_view kEditingFiles = "Editing files";
constexpr std::string_view kRunning = "Running {}";
constexpr std::string_view kRunningCommand = "Running a command";
constexpr std::string_view kSearchingFor = "Searching for '{}'";
constexpr std::string_view kSearching = "Searching the project";
constexpr std::string_view kFindingFiles = "Finding files matching '{}'";
constexpr std::string_view kFinding = "Finding files";
constexpr std::string_view kFetching = "Fetching {}";
constexpr std::string_view kFetchingPage = "Fetching a web page";
constexpr std::string_view kSearchingWebFor = "Searching the web for '{}'";
constexpr std::string_view kSearchingWeb = "Searching the web";
constexpr std::string_view kDelegating = "Delegating: {}";
constexpr std::string_view kDelegatingHelper = "Delegating to a helper agent";
constexpr std::string_view kUpdatingTodos = "Updating the to-do list";
constexpr std::string_view kUsing = "Using {}";
constexpr std::string_view kUsingServerTool = "Using {}: {}";
constexpr std::string_view kUsingTool = "Using a tool";

enum class Role {
  ReadFile,
  ListFolder,
  ReadFiles,
  WriteFile,
  EditFile,
  Run,
  Grep,
  Glob,
  WebFetch,
  WebSearch,
  Delegate,
  Todos
};

struct Tool {
  std::string_view name;
  Role role;
};

// Claude Code's tools, then Gemini CLI's (older names of the same tools included).
constexpr std::array kTools{
    Tool{"Read", Role::ReadFile},
    Tool{"NotebookRead", Role::ReadFile},
    Tool{"LS", Role::ListFolder},
    Tool{"Write", Role::WriteFile},
    Tool{"Edit", Role::EditFile},
    Tool{"MultiEdit", Role::EditFile},
    Tool{"NotebookEdit", Role::EditFile},
    Tool{"Bash", Role::Run},
    Tool{"Grep", Role::Grep},
    Tool{"Glob", Role::Glob},
    Tool{"WebFetch", Role::WebFetch},
    Tool{"WebSearch", Role::WebSearch},
    Tool{"Task", Role::Delegate},
    Tool{"Agent", Role::Delegate},
    Tool{"TodoWrite", Role::Todos},
    Tool{"read_file", Role::ReadFile},
    Tool{"list_directory", Role::ListFolder},
    Tool{"read_many_files", Role::ReadFiles},
    Tool{"write_file", Role::WriteFile},
    Tool{"replace", Role::EditFile},
    Tool{"run_shell_command", Role::Run},
    Tool{"grep_search", Role::Grep},
    Tool{"search_file_content", Role::Grep},
    Tool{"glob", Role::Glob},
    Tool{"web_fetch", Role::WebFetch},
    Tool{"google_web_search", Role::WebSearch},
    Tool{"invoke_agent", Role::Delegate},
    Tool{"write_todos", Role::Todos},
};

constexpr std::array<std::string_view, 6> kPathKeys = {
    "file_path", "absolute_path", "notebook_path", "path", "dir_path", "directory"};

std::string first_path(const json& input) {
  for (const std::string_view key : kPathKeys) {
    if (std::string path = json_string_member(input, {key}).value_or(""); !path.empty())
      return path;
  }
  return {};
}

std::vector<std::string> strings_at(const json& input, std::string_view key) {
  std::vector<std::string> out;
  if (!input.is_object()) return out;
  const auto it = input.find(key);
  if (it == input.end() || !it->is_array()) return out;
  for (const json& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// A name given by the tool or an MCP server, reduced to plain name characters.
std::string tool_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-' || c == '.' || c == ':';
    if (plain) out += c;
    if (out.size() >= kToolNameMax) break;
  }
  return out;
}

template <typename... Args>
std::string label_of(std::string_view format, Args&&... args) {
  return fmt::format(fmt::runtime(format), std::forward<Args>(args)...);
}

StepDescription with_path(StepKind kind, std::string_view format, std::string_view fallback,
                          const std::string& raw, const LabelContext& context) {
  const std::string path = short_path(raw, context);
  return {kind, path.empty() ? std::string(fallback) : label_of(format, path)};
}

StepDescription with_quoted(StepKind kind, std::string_view format, std::string_view fallback,
                            const std::string& raw) {
  const std::string quoted = short_text(raw, kQuotedMax);
  return {kind, quoted.empty() ? std::string(fallback) : label_of(format, quoted)};
}

StepDescription running(const std::string& command) {
  const std::string shown = short_text(command);
  return {StepKind::Run, shown.empty() ? std::string(kRunningCommand) : label_of(kRunning, shown)};
}

StepDescription fetching(const std::string& url) {
  const std::string shown = short_url(url);
  return {StepKind::Fetch, shown.empty() ? std::string(kFetchingPage) : label_of(kFetching, shown)};
}

StepDescription using_tool(std::string_view server, std::string_view name) {
  const std::string shown_server = tool_name(server);
  const std::string shown_name = tool_name(name);
  if (shown_server.empty()) {
    return {StepKind::Other,
            shown_name.empty() ? std::string(kUsingTool) : label_of(kUsing, shown_name)};
  }
  return {StepKind::Other, label_of(kUsingServerTool, shown_server, shown_name)};
}

StepDescription reading_files(const std::vector<std::string>& paths, const LabelContext& context) {
  if (paths.empty()) return {StepKind::Read, std::string(kReadingFiles)};
  const std::string first = short_path(paths.front(), context);
  if (paths.size() == 1) return {StepKind::Read, label_of(kReading, first)};
  return {StepKind::Read, label_of(kReadingMore, first, paths.size() - 1)};
}

// Gemini's web_fetch takes a prompt that names the pages; its first URL stands for them.
std::string first_url(const std::string& prompt) {
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (const std::size_t at = prompt.find(scheme); at != std::string::npos) {
      return prompt.substr(at, prompt.find_first_of(" \t\r\n", at) - at);
    }
  }
  return {};
}

StepDescription describe_role(Role role, const json& input, const LabelContext& context) {
  switch (role) {
    case Role::ReadFile:
      return with_path(StepKind::Read, kReading, kReadingFile, first_path(input), context);
    case Role::ListFolder:
      return with_path(StepKind::Read, kListing, kListingFolder, first_path(input), context);
    case Role::ReadFiles: {
      std::vector<std::string> paths = strings_at(input, "paths");
      if (paths.empty()) paths = strings_at(input, "include");
      return reading_files(paths, context);
    }
    case Role::WriteFile:
      return with_path(StepKind::Edit, kWriting, kWritingFile, first_path(input), context);
    case Role::EditFile:
      return with_path(StepKind::Edit, kEditing, kEditingFile, first_path(input), context);
    case Role::Run:
      return running(json_string_member(input, {"command"}).value_or(""));
    case Role::Grep:
      return with_quoted(StepKind::Search, kSearchingFor, kSearching,
                         json_string_member(input, {"pattern"}).value_or(""));
    case Role::Glob:
      return with_quoted(StepKind::Search, kFindingFiles, kFinding,
                         json_string_member(input, {"pattern"}).value_or(""));
    case Role::WebFetch: {
      std::string url = json_string_member(input, {"url"}).value_or("");
      if (url.empty()) url = first_url(json_string_member(input, {"prompt"}).value_or(""));
      return fetching(url);
    }
    case Role::WebSearch:
      return with_quoted(StepKind::Fetch, kSearchingWebFor, kSearchingWeb,
                         json_string_member(input, {"query"}).value_or(""));
    case Role::Delegate:
      return with_quoted(StepKind::Other, kDelegating, kDelegatingHelper,
                         json_string_member(input, {"description"}).value_or(""));
    case Role::Todos:
      break;
  }
  return {StepKind::Other, std::string(kUpdatingTodos)};
}

std::string change_kind(const json& change) {
  const auto kind = change.find("kind");
  if (kind == change.end()) return {};
  if (kind->is_string()) return kind->get<std::string>();
  return json_string_member(*kind, {"type"}).value_or("");
}

StepDescription describe_file_change(const json& item, const LabelContext& context) {
  const auto changes = item.find("changes");
  if (changes == item.end() || !changes->is_array() || changes->empty() ||
      !changes->front().is_object()) {
    return {StepKind::Edit, std::string(kEditingFiles)};
  }
  const json& first = changes->front();
  const std::string kind = change_kind(first);
  const std::string_view format = kind == "add"      ? kCreating
                                  : kind == "delete" ? kDeleting
                                                     : kEditing;
  StepDescription described = with_path(StepKind::Edit, format, kEditingFiles,
                                        json_string_member(first, {"path"}).value_or(""), context);
  if (changes->size() > 1 && described.label != kEditingFiles) {
    described.label = label_of(kChangeAndMore, described.label, changes->size() - 1);
  }
  return described;
}

std::string codex_command(const json& item) {
  const auto command = item.find("command");
  if (command == item.end()) return {};
  if (command->is_string()) return unwrap_shell_command(command->get<std::string>());
  std::string joined;  // older versions gave the argument vector
  if (command->is_array()) {
    for (const json& part : *command) {
      if (!part.is_string()) continue;
      if (!joined.empty()) joined += ' ';
      joined += part.get<std::string>();
    }
  }
  return unwrap_shell_command(joined);
}

}  // namespace

StepDescription describe_tool_use(std::string_view tool, const json& input,
                                  const LabelContext& context) {
  if (tool.starts_with("mcp__")) {
    const std::string_view rest = tool.substr(5);
    const std::size_t split = rest.find("__");
    if (split == std::string_view::npos) return using_tool({}, rest);
    return using_tool(rest.substr(0, split), rest.substr(split + 2));
  }
  for (const Tool& known : kTools) {
    if (known.name == tool) return describe_role(known.role, input, context);
  }
  return using_tool({}, tool);
}

std::optional<StepDescription> describe_codex_item(const json& item, const LabelContext& context) {
  const std::string type = json_string_member(item, {"type"}).value_or("");
  if (type == "command_execution") return running(codex_command(item));
  if (type == "file_change") return describe_file_change(item, context);
  if (type == "mcp_tool_call")
    return using_tool(json_string_member(item, {"server"}).value_or(""),
                      json_string_member(item, {"tool"}).value_or(""));
  if (type == "web_search") {
    return with_quoted(StepKind::Fetch, kSearchingWebFor, kSearchingWeb,
                       json_string_member(item, {"query"}).value_or(""));
  }
  return std::nullopt;
}

}  // namespace tovanix::agent_providers
