#include "agent_providers/steps/label_text.hpp"

#include <algorithm>
#include <optional>

#include "agent_providers/steps/secret_masking.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

// A command's first line may be a whole script; what is masked and shown of it is
// never longer than this.
constexpr std::size_t kLineBytesMax = 4096;
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kMoreLines = " …";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// --- Characters -------------------------------------------------------------------------

// The code point at `i` of valid UTF-8, and its length in bytes.
std::size_t code_point_at(std::string_view s, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else {
    cp = lead;
    return 1;
  }
  if (i + length > s.size()) {
    cp = 0xFFFD;
    return s.size() - i;
  }
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  return length;
}

// Characters that take no room at all: between two letters they would read as a blank.
bool is_zero_width(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200D) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// Where the terminal escape sequence that begins at `esc` ends: a control sequence (a
// colour, ESC [ 31 m) at its final byte, a string (a window title, ESC ] 0 ; … BEL) at
// BEL or ST, any other at its final byte.
std::size_t escape_end(std::string_view text, std::size_t esc) {
  std::size_t i = esc + 1;
  if (i >= text.size()) return i;
  const auto in = [&](char low, char high) {
    return i < text.size() && text[i] >= low && text[i] <= high;
  };
  const char kind = text[i];
  if (kind == '[') {
    ++i;
    while (in(0x20, 0x3F)) ++i;  // parameters and intermediates
    return in(0x40, 0x7E) ? i + 1 : i;
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == '\x1b') return i + 1 < text.size() && text[i + 1] == '\\' ? i + 2 : i;
      if (text.substr(i).starts_with("\xC2\x9C")) return i + 2;  // ST as one character
    }
    return i;
  }
  while (in(0x20, 0x2F)) ++i;  // intermediates
  return in(0x30, 0x7E) ? i + 1 : i;
}

// Valid UTF-8 without what a terminal would not show: its escape sequences, whole, and
// zero-width characters. Done before masking, so that neither can split a key in two.
std::string without_hidden(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b') {
      i = escape_end(text, i);
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = code_point_at(text, i, cp);
    if (!is_zero_width(cp)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// Characters that move or control text rather than show it: controls, the direction
// overrides that can make a label read as something else, and other invisible marks.
bool is_invisible(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

std::string cleaned(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t length = code_point_at(text, i, cp);
    if (cp == ' ' || is_invisible(cp)) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(std::ranges::count_if(
      s, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Byte offset of the code point numbered `n`.
std::size_t offset_of(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return s.size();
}

std::string cut_right(std::string text, std::size_t max) {
  if (max == 0) return {};
  if (code_points(text) <= max) return text;
  text.resize(offset_of(text, max - 1));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + std::string(kEllipsis);
}

std::string cut_left(std::string text, std::size_t max) {
  if (max == 0) return {};
  const std::size_t total = code_points(text);
  if (total <= max) return text;
  return std::string(kEllipsis) + text.substr(offset_of(text, total - (max - 1)));
}

struct FirstLine {
  std::string line;
  bool more = false;
};

// The first line that is not blank, as valid UTF-8 of bounded length without hidden
// characters, and whether another non-blank line follows.
FirstLine first_line(std::string_view raw) {
  const auto blank_only = [](std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return is_blank(c); });
  };
  std::size_t begin = 0;
  while (begin < raw.size()) {
    std::size_t end = raw.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view line = raw.substr(begin, end - begin);
    if (!blank_only(line)) {
      FirstLine first;
      first.more = end < raw.size() && !blank_only(raw.substr(end));
      std::string_view kept = line.substr(0, kLineBytesMax);
      // A multi-byte character cut in two is dropped whole.
      if (kept.size() < line.size()) {
        while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) {
          kept.remove_suffix(1);
        }
        if (!kept.empty() && static_cast<unsigned char>(kept.back()) >= 0xC0) kept.remove_suffix(1);
      }
      first.line = without_hidden(text::utf8_lossy(kept));
      return first;
    }
    begin = end + 1;
  }
  return {};
}

std::string display_path(std::string_view raw, const LabelContext& context) {
  std::string_view trimmed = raw;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::filesystem::path path = std::filesystem::path(trimmed).lexically_normal();
  if (!path.is_absolute()) return path.string();
  const auto inside = [&](const std::filesystem::path& root) -> std::optional<std::string> {
    if (root.empty()) return std::nullopt;
    const std::filesystem::path relative = path.lexically_relative(root.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.string();
  };
  if (auto relative = inside(context.project_dir)) return *relative;
  if (auto relative = inside(context.home)) return *relative == "." ? "~" : "~/" + *relative;
  return path.string();
}

}  // namespace

std::string short_text(std::string_view raw, std::size_t max) {
  const FirstLine first = first_line(raw);
  std::string text = cleaned(mask_secrets(first.line));
  if (first.more && !text.empty()) text += kMoreLines;
  return cut_right(std::move(text), max);
}

std::string short_path(std::string_view raw, const LabelContext& context, std::size_t max) {
  const FirstLine first = first_line(raw);
  if (first.line.empty()) return {};
  return cut_left(cleaned(mask_secrets(display_path(first.line, context))), max);
}

std::string short_url(std::string_view raw, std::size_t max) {
  std::string url = first_line(raw).line;
  while (!url.empty() && is_blank(url.front())) url.erase(url.begin());
  if (const std::size_t cut = url.find_first_of("?# \t"); cut != std::string::npos) url.resize(cut);
  if (const std::size_t scheme = url.find("://"); scheme != std::string::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t path = std::min(url.find('/', host), url.size());
    const std::size_t at = url.rfind('@', path == 0 ? 0 : path - 1);
    if (at != std::string::npos && at >= host) url.erase(host, at + 1 - host);
  }
  return cut_right(cleaned(mask_secrets(url)), max);
}

std::string unwrap_shell_command(std::string_view command) {
  std::string_view rest = command;
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  for (const std::string_view dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
    if (rest.starts_with(dir)) {
      rest.remove_prefix(dir.size());
      break;
    }
  }
  bool shell = false;
  for (const std::string_view name : {"bash ", "zsh ", "sh "}) {
    if (rest.starts_with(name)) {
      rest.remove_prefix(name.size());
      shell = true;
      break;
    }
  }
  if (!shell) return std::string(command);
  // Its flags, the last of which must take the command: -c, -lc, -l -c.
  bool takes_command = false;
  while (rest.starts_with('-')) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    takes_command = rest.substr(0, end).find('c') != std::string_view::npos;
    rest.remove_prefix(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  if (!takes_command || rest.empty()) return std::string(command);
  const char quote = rest.front();
  if ((quote != '\'' && quote != '"') || rest.size() < 2 || rest.back() != quote) {
    return std::string(rest);
  }
  rest = rest.substr(1, rest.size() - 2);
  std::string inner;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (quote == '\'' && rest.substr(i).starts_with("'\\''")) {
      inner += '\'';
      i += 3;
    } else if (quote == '"' && rest[i] == '\\' && i + 1 < rest.size()) {
      inner += rest[++i];
    } else {
      inner += rest[i];
    }
  }
  return inner;
}

}  // namespace tovanix::agent_providers
