#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "app/window.hpp"
#include "run_events/run_events.hpp"
#include "text/json_string.hpp"

namespace tovanix {
namespace {

using nlohmann::ordered_json;

// Strings that exercise every escape, multibyte and invalid UTF-8.
const std::vector<std::string> kTrickyTexts = {
    "",
    "plain words",
    "quote \" backslash \\ slash /",
    "\b\f\n\r\t",
    std::string("nul \0 and \x01\x1f\x7f", 13),
    "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE2\x80\xA8",
    "\\u0041 is not an escape here",
    "bad \xFF byte",
    "cut \xE2\x82",
    "\xED\xA0\x80 surrogate",
    "overlong \xC0\xAF",
    "\xF4\x90\x80\x80 beyond",
};

std::string nlohmann_dump(const ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonString, WritesWhatNlohmannWritesForEveryString) {
  for (const std::string& text : kTrickyTexts) {
    std::string written;
    text::append_json_string(written, text);
    EXPECT_EQ(written, nlohmann_dump(ordered_json(text))) << text;
    EXPECT_TRUE(ordered_json::accept(written)) << written;
  }
}

// Records each chunk's payload as the JSON text it was given.
class JsonTextWindow : public app::Window {
 public:
  void emit(std::string_view, const ordered_json& payload) override {
    texts.push_back(nlohmann_dump(payload));
  }
  void emit_json(std::string_view, std::string_view payload_json) override {
    texts.emplace_back(payload_json);
  }
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return std::unexpected(std::string("none"));
  }
  std::vector<std::string> texts;
};

TEST(ChunkEvent, PayloadTextReadsBackAsTheChunkObject) {
  for (const std::string& text : kTrickyTexts) {
    auto window = std::make_shared<JsonTextWindow>();
    run_events::RunEvents events(window, text);  // as the responseId too
    events.text(text);
    events.finish(text);
    ASSERT_EQ(window->texts.size(), 2u);
    const ordered_json chunk{
        {"responseId", text}, {"chunk", text}, {"done", false}, {"error", nullptr}};
    const ordered_json last{{"responseId", text}, {"chunk", ""}, {"done", true}, {"error", text}};
    EXPECT_EQ(window->texts[0], nlohmann_dump(chunk)) << text;
    EXPECT_EQ(window->texts[1], nlohmann_dump(last)) << text;
    EXPECT_EQ(ordered_json::parse(window->texts[0]), ordered_json::parse(nlohmann_dump(chunk)));
  }
}

// Records each delivery: a lone event, or the payloads that came together.
class DeliveryWindow : public app::Window {
 public:
  void emit(std::string_view event, const ordered_json&) override {
    deliveries.push_back({std::string(event)});
  }
  void emit_json(std::string_view, std::string_view payload_json) override {
    deliveries.push_back({ordered_json::parse(payload_json)["chunk"].get<std::string>()});
  }
  void emit_json_many(std::string_view, std::span<const std::string> payloads) override {
    std::vector<std::string> chunks;
    for (const auto& payload : payloads) chunks.push_back(ordered_json::parse(payload)["chunk"]);
    deliveries.push_back(chunks);
  }
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return std::unexpected(std::string("none"));
  }
  std::vector<std::vector<std::string>> deliveries;
};

TEST(ChunkEvent, HeldChunksGoOutTogetherBeforeAnythingElseOfTheRun) {
  using Deliveries = std::vector<std::vector<std::string>>;
  auto window = std::make_shared<DeliveryWindow>();
  run_events::RunEvents events(window, "r");
  events.text("a", true);
  events.text("b", true);
  EXPECT_TRUE(window->deliveries.empty());
  events.text("c");  // the last one at hand goes with them
  EXPECT_EQ(window->deliveries, (Deliveries{{"a", "b"}, {"c"}}));

  window->deliveries.clear();
  events.text("d", true);
  events.session("s");
  events.text("e", true);
  events.flush();
  events.flush();
  events.text("f", true);
  events.stop("Stopped by the user.");
  events.text("g");
  EXPECT_EQ(window->deliveries, (Deliveries{{"d"}, {"agent-session"}, {"e"}, {"f"}, {""}}));
}

}  // namespace
}  // namespace tovanix
