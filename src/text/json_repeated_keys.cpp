#include "text/json_repeated_keys.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace tovanix::text {

namespace {

using nlohmann::json;

// Walks the text with the parser's event interface; no value is built.
class RepeatFinder final : public nlohmann::json_sax<json> {
 public:
  explicit RepeatFinder(bool stop_at_first) : stop_at_first_(stop_at_first) {}

  std::optional<std::string> first;
  std::set<std::string> top_level;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    frames_.emplace_back();
    return true;
  }
  bool end_object() override { return pop(); }
  bool start_array(std::size_t) override {
    frames_.emplace_back();
    return true;
  }
  bool end_array() override { return pop(); }
  bool key(string_t& key) override {
    if (frames_.size() == 1) top_key_ = key;
    if (!frames_.back().insert(key).second) {
      if (!first) first = key;
      top_level.insert(top_key_);
      if (stop_at_first_) return false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  using Frame = std::set<std::string>;  // the keys an object has had so far
  bool pop() {
    frames_.pop_back();
    return true;
  }

  bool stop_at_first_;
  std::vector<Frame> frames_;
  std::string top_key_;
};

}  // namespace

std::optional<std::string> first_repeated_key(std::string_view json_text) {
  RepeatFinder finder(/*stop_at_first=*/true);
  json::sax_parse(json_text, &finder, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  return finder.first;
}

std::set<std::string> top_level_keys_with_repeats(std::string_view json_text) {
  RepeatFinder finder(/*stop_at_first=*/false);
  json::sax_parse(json_text, &finder, json::input_format_t::json, /*strict=*/true,
                  /*ignore_comments=*/false);
  return finder.top_level;
}

}  // namespace tovanix::text
