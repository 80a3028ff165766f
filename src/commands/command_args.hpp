#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_settings.hpp"
#include "state/attachment_info.hpp"

namespace tovanix::commands {

// Decoders of one argument value: nothing on success, else what is wrong with it.
std::optional<std::string> decode_value(const nlohmann::json& value, std::string& out);
std::optional<std::string> decode_value(const nlohmann::json& value, bool& out);
std::optional<std::string> decode_value(const nlohmann::json& value, std::uint64_t& out);
std::optional<std::string> decode_value(const nlohmann::json& value, state::ClientApiKeys& out);
std::optional<std::string> decode_value(const nlohmann::json& value, state::AttachmentInfo& out);
std::optional<std::string> decode_value(const nlohmann::json& value, state::AppSettings& out);

template <class T>
std::optional<std::string> decode_value(const nlohmann::json& value, std::vector<T>& out) {
  if (!value.is_array()) return fmt::format("expected an array, found {}", value.type_name());
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    T item{};
    if (auto problem = decode_value(value[i], item)) return fmt::format("item {}: {}", i, *problem);
    out.push_back(std::move(item));
  }
  return std::nullopt;
}

// A command's arguments, decoded by name as the desktop shell decodes them. A missing
// or mistyped argument gives the shell's own rejection text; nothing runs then.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value) return std::unexpected(reject(key, fmt::format("missing required key {}", key)));
    T out{};
    if (auto problem = decode_value(*value, out)) return std::unexpected(reject(key, *problem));
    return out;
  }

  // Absent and null both mean "not given".
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    const nlohmann::json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    T out{};
    if (auto problem = decode_value(*value, out)) return std::unexpected(reject(key, *problem));
    return std::optional<T>(std::move(out));
  }

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string reject(std::string_view key, std::string_view problem) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace tovanix::commands
