#include "agent_providers/gemini_reader.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "agent_providers/steps/step_labels.hpp"
#include "text/json_member.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;
using text::json_member;
using text::json_string_member;

// "auto" names the router, not a model.
constexpr std::string_view kRouter = "auto";

}  // namespace

GeminiReader::GeminiReader(LabelContext labels, std::string step_prefix)
    : labels_(std::move(labels)), steps_(std::move(step_prefix)) {}

void GeminiReader::end_reply_line(ParsedLine& out) {
  if (!line_open_) return;
  out.text += '\n';
  line_open_ = false;
}

// Of the models a turn used (a small one routes the request), the one that took the most
// tokens.
std::optional<std::string> GeminiReader::turn_model(const json& stats) const {
  const json* models = json_member(stats, {"models"});
  std::optional<std::string> best;
  std::uint64_t most = 0;
  if (models != nullptr && models->is_object()) {
    for (const auto& [name, counts] : models->items()) {
      const std::uint64_t total = text::json_count_member(counts, {"total_tokens"}).value_or(0);
      if (!best || total > most || (total == most && name < *best)) {
        best = name;
        most = total;
      }
    }
  }
  return best ? best : model_;
}

std::optional<ParsedLine> GeminiReader::read(std::string_view line) {
  std::string text(line);
  text::make_utf8_lossy(text);
  const json event = json::parse(text, nullptr, /*allow_exceptions=*/false);
  // An event line has a string "type".
  const std::optional<std::string> type = json_string_member(event, {"type"});
  if (!type) return std::nullopt;
  ParsedLine out;
  if (type == "init") {
    out.session_id = json_string_member(event, {"session_id"});
    if (auto model = json_string_member(event, {"model"}); model && *model != kRouter) {
      model_ = std::move(model);
    }
  } else if (type == "message") {
    if (json_string_member(event, {"role"}) != "assistant") return out;
    if (auto content = json_string_member(event, {"content"}); content && !content->empty()) {
      line_open_ = !content->ends_with('\n');
      out.text = std::move(*content);
    }
  } else if (type == "tool_use") {
    end_reply_line(out);
    const json* parameters = json_member(event, {"parameters"});
    auto described = describe_tool_use(json_string_member(event, {"tool_name"}).value_or(""),
                                       parameters != nullptr ? *parameters : json(), labels_);
    if (auto step = steps_.start(json_string_member(event, {"tool_id"}).value_or(""),
                                 std::move(described))) {
      out.steps.push_back(std::move(*step));
    }
  } else if (type == "tool_result") {
    const bool ok = json_string_member(event, {"status"}) == "success";
    if (auto step = steps_.finish(json_string_member(event, {"tool_id"}).value_or(""), ok)) {
      out.steps.push_back(std::move(*step));
    }
  } else if (type == "result") {
    end_reply_line(out);
    if (const json* stats = json_member(event, {"stats"})) {
      out.usage = turn_usage(*stats, turn_model(*stats));
    }
    if (json_string_member(event, {"status"}) == "error") {
      out.error_result = json_string_member(event, {"error", "message"}).value_or("");
    }
  }
  return out;
}

}  // namespace tovanix::agent_providers
