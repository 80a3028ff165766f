#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovanix::claude_api {

// What one event of the Messages API stream asks of the run.
struct StreamStep {
  enum class Kind {
    Skip,    // nothing to emit
    Text,    // a piece of reply text
    Finish,  // the reply is complete
    Error,   // the API reported a failure; `text` is its message
  };
  Kind kind = Kind::Skip;
  std::string text;

  bool operator==(const StreamStep&) const = default;
};

// The streaming state of one turn: the token counts so far and what each "data: "
// payload means.
class ClaudeStreamEvents {
 public:
  StreamStep handle(std::string_view payload);

  std::uint64_t input_tokens() const { return input_tokens_; }
  std::uint64_t output_tokens() const { return output_tokens_; }

 private:
  std::uint64_t input_tokens_ = 0;
  std::uint64_t output_tokens_ = 0;
};

}  // namespace tovanix::claude_api
