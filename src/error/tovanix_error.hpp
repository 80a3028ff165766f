#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovanix::error {

// The one error type of every host command. A failing command's result is
// display() as a plain JSON string.
class TovanixError {
 public:
  enum class Kind { Json, Shell, Message };

  static TovanixError json(std::string_view serializer_message);
  static TovanixError shell(std::string_view text);
  static TovanixError message(std::string_view text);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string display() const;

  bool operator==(const TovanixError&) const = default;

 private:
  TovanixError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

template <class T>
using Result = std::expected<T, TovanixError>;

}  // namespace tovanix::error
