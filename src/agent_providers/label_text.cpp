#include "agent_providers/label_text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) of the text

// A command's first line may be a whole script; what is masked and shown of it is
// never longer than this.
constexpr std::size_t kLineBytesMax = 4096;
constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kMoreLines = " …";

// Names whose value is a secret, by their ending: API_KEY, GITHUB_TOKEN, --client-secret.
constexpr std::array<std::string_view, 11> kSecretNameEndings = {
    "key",    "keys",     "token", "tokens",     "secret",     "secrets",
    "passwd", "password", "pass",  "credential", "credentials"};

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_name_char(char c) {
  return is_alnum(c) || c == '_' || c == '-' || c == '.';
}
// The alphabet of API keys, hex and base64url tokens ("=" would join a name to its value).
bool is_token_char(char c) {
  return is_alnum(c) || c == '_' || c == '-' || c == '+';
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

std::size_t ifind(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (iequals(hay.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

bool is_secret_name(std::string_view name) {
  while (!name.empty() && (name.front() == '-' || name.front() == '$')) name.remove_prefix(1);
  if (name.empty()) return false;
  std::string lowered(name);
  std::ranges::transform(lowered, lowered.begin(), to_lower);
  return std::ranges::any_of(kSecretNameEndings,
                             [&](std::string_view ending) { return lowered.ends_with(ending); });
}

// Random enough to be a key: long, and mixing cases and digits the way words do not.
bool looks_random(std::string_view run) {
  if (run.size() < 20) return false;
  std::size_t lower = 0, upper = 0, digits = 0;
  for (const char c : run) {
    if (c >= 'a' && c <= 'z') ++lower;
    if (c >= 'A' && c <= 'Z') ++upper;
    if (c >= '0' && c <= '9') ++digits;
  }
  if (lower > 0 && upper > 0 && digits > 0) return true;
  return run.size() >= 24 && digits >= 4 && lower + upper >= 4;
}

// Words as a shell splits them: blanks outside quotes separate them.
std::vector<Range> shell_words(std::string_view text) {
  std::vector<Range> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i >= text.size()) break;
    const std::size_t begin = i;
    char quote = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\\' && quote != '\'' && i + 1 < text.size()) {
        i += 2;
        continue;
      }
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (is_blank(c)) {
        break;
      } else if (c == '\'' || c == '"') {
        quote = c;
      }
      ++i;
    }
    words.emplace_back(begin, i);
  }
  return words;
}

// The word without the quotes around the whole of it.
Range unquoted(std::string_view text, Range word) {
  const auto [begin, end] = word;
  if (end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
      text[end - 1] == text[begin]) {
    return {begin + 1, end - 1};
  }
  return word;
}

// The value that begins at `from`, within a word ending at `end`: a quoted value up to
// its closing quote, else up to the next separator.
Range value_at(std::string_view text, std::size_t from, std::size_t end) {
  if (from < end && (text[from] == '"' || text[from] == '\'')) {
    const std::size_t close = text.find(text[from], from + 1);
    return {from + 1, std::min(close, end)};
  }
  std::size_t stop = from;
  constexpr std::string_view kSeparators = "&;,\"')}]";
  while (stop < end && !is_blank(text[stop]) && kSeparators.find(text[stop]) == std::string::npos) {
    ++stop;
  }
  return {from, stop};
}

std::size_t skip_blanks(std::string_view text, std::size_t i, std::size_t end) {
  while (i < end && is_blank(text[i])) ++i;
  return i;
}

enum class Expect { Nothing, Value, SchemeThenValue, UserPassword };

bool is_auth_scheme(std::string_view word) {
  return iequals(word, "bearer") || iequals(word, "basic") || iequals(word, "token") ||
         iequals(word, "digest");
}

// The secrets one word holds by name or form; what the next word holds, in `next`.
void mask_in_word(std::string_view text, Range inner, std::vector<Range>& masked, Expect& next) {
  const std::string_view word = text.substr(inner.first, inner.second - inner.first);
  const std::size_t base = inner.first;

  // An Authorization header: everything after its colon.
  if (const std::size_t at = ifind(word, "authorization"); at != std::string_view::npos) {
    std::size_t p = skip_blanks(word, at + 13, word.size());
    if (p < word.size() && (word[p] == ':' || word[p] == '=')) {
      p = skip_blanks(word, p + 1, word.size());
      if (p >= word.size()) {
        next = Expect::SchemeThenValue;
      } else {
        masked.emplace_back(base + p, inner.second);
      }
      return;
    }
  }
  // NAME=value, also inside a URL's query or a list of pairs.
  for (std::size_t eq = word.find('='); eq != std::string_view::npos; eq = word.find('=', eq + 1)) {
    std::size_t start = eq;
    while (start > 0 && is_name_char(word[start - 1])) --start;
    if (is_secret_name(word.substr(start, eq - start))) {
      masked.push_back(value_at(text, base + eq + 1, inner.second));
    }
  }
  // "name": "value", as in a JSON body.
  for (std::size_t colon = word.find("\":"); colon != std::string_view::npos;
       colon = word.find("\":", colon + 1)) {
    const std::size_t open = word.rfind('"', colon == 0 ? 0 : colon - 1);
    if (open == std::string_view::npos || open >= colon) continue;
    if (!is_secret_name(word.substr(open + 1, colon - open - 1))) continue;
    const std::size_t value = skip_blanks(word, colon + 2, word.size());
    if (value < word.size()) masked.push_back(value_at(text, base + value, inner.second));
  }
  // A flag whose value follows as the next word: --token abc, -u user:password.
  if (word.starts_with('-') && word.find('=') == std::string_view::npos) {
    if (word == "-u" || word == "--user") {
      next = Expect::UserPassword;
    } else if (is_secret_name(word)) {
      next = Expect::Value;
    }
  }
  if (iequals(word, "bearer")) next = Expect::Value;
  // The password of scheme://user:password@host.
  if (const std::size_t scheme = word.find("://"); scheme != std::string_view::npos) {
    const std::size_t host = scheme + 3;
    const std::size_t path = std::min(word.find('/', host), word.size());
    const std::size_t at = word.rfind('@', path == 0 ? 0 : path - 1);
    if (at != std::string_view::npos && at >= host) {
      const std::size_t colon = word.find(':', host);
      if (colon < at) masked.emplace_back(base + colon + 1, base + at);
    }
  }
}

std::string apply_masks(std::string_view text, std::vector<Range> masked) {
  std::ranges::sort(masked);
  std::string out;
  std::size_t at = 0;
  for (const auto& [begin, end] : masked) {
    if (end <= begin) continue;
    if (begin < at) {  // overlaps the previous mask
      at = std::max(at, end);
      continue;
    }
    out.append(text.substr(at, begin - at));
    out += kMasked;
    at = end;
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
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

// Characters that move, hide or control text rather than show it: controls, zero-width
// marks and the direction overrides that can make a label read as something else.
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

// The first line that is not blank, as valid UTF-8 of bounded length, and whether
// another non-blank line follows.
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
      first.line = text::utf8_lossy(kept);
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

std::string mask_secrets(std::string_view text) {
  std::vector<Range> masked;
  Expect next = Expect::Nothing;
  for (const Range& word : shell_words(text)) {
    const Range inner = unquoted(text, word);
    const std::string_view value = text.substr(inner.first, inner.second - inner.first);
    const Expect expected = std::exchange(next, Expect::Nothing);
    if (expected == Expect::SchemeThenValue && is_auth_scheme(value)) {
      next = Expect::Value;
      continue;
    }
    if (expected == Expect::Value || expected == Expect::SchemeThenValue) {
      masked.push_back(inner);
      continue;
    }
    if (expected == Expect::UserPassword) {
      if (const std::size_t colon = value.find(':'); colon != std::string_view::npos) {
        masked.emplace_back(inner.first + colon + 1, inner.second);
      }
      continue;
    }
    mask_in_word(text, inner, masked, next);
  }
  for (std::size_t i = 0; i < text.size();) {
    if (!is_token_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_token_char(text[end])) ++end;
    if (looks_random(text.substr(i, end - i))) masked.emplace_back(i, end);
    i = end;
  }
  return apply_masks(text, std::move(masked));
}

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
