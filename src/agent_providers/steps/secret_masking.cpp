#include "agent_providers/steps/secret_masking.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace tovanix::agent_providers {

namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [begin, end) of the text

// Names whose value is a secret, by their ending: API_KEY, GITHUB_TOKEN, --client-secret,
// X-Api-Key, Proxy-Authorization, MYSQL_PWD (but not PWD, the working folder).
constexpr std::array<std::string_view, 13> kSecretNameEndings = {
    "key",      "keys", "token",      "tokens",      "secret",        "secrets", "passwd",
    "password", "pass", "credential", "credentials", "authorization", "_pwd"};

// Tools that take a password as an option's value on the command line. The mysql tools
// take it only joined to -p (`-pSECRET`: `-p SECRET` asks for one and names a database);
// the others also take it as the next word. Docker's -p is a password only for `login`.
struct PasswordOption {
  std::string_view tool;
  std::string_view subcommand;  // empty: any
  std::string_view option;
  bool next_word;
};
constexpr std::array kPasswordOptions{
    PasswordOption{"mysql", {}, "-p", false},
    PasswordOption{"mysqldump", {}, "-p", false},
    PasswordOption{"mysqladmin", {}, "-p", false},
    PasswordOption{"mysqlimport", {}, "-p", false},
    PasswordOption{"mysqlcheck", {}, "-p", false},
    PasswordOption{"mysqlshow", {}, "-p", false},
    PasswordOption{"mariadb", {}, "-p", false},
    PasswordOption{"mariadb-dump", {}, "-p", false},
    PasswordOption{"mariadb-admin", {}, "-p", false},
    PasswordOption{"docker", "login", "-p", true},
    PasswordOption{"podman", "login", "-p", true},
    PasswordOption{"nerdctl", "login", "-p", true},
    PasswordOption{"helm", "registry", "-p", true},
    PasswordOption{"sshpass", {}, "-p", true},
    PasswordOption{"redis-cli", {}, "-a", true},
    PasswordOption{"mongosh", {}, "-p", true},
};

// Words that run the command after them: `sudo mysql -p…` is mysql's.
constexpr std::array<std::string_view, 6> kWrappers = {"sudo",  "env",  "exec",
                                                       "nohup", "time", "command"};

// Keys of a shape of their own, which "random-looking" misses: an AWS access key id is
// AKIA (ASIA for a temporary one) and 16 capitals or digits.
struct KeyShape {
  std::string_view prefix;
  std::size_t body;  // capitals or digits after the prefix
};
constexpr std::array kKeyShapes{KeyShape{"AKIA", 16}, KeyShape{"ASIA", 16}};

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_upper_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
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
bool is_quote(char c) {
  return c == '"' || c == '\'';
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

// --- Words -------------------------------------------------------------------------------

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
      } else if (is_quote(c)) {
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
  if (end - begin >= 2 && is_quote(text[begin]) && text[end - 1] == text[begin]) {
    return {begin + 1, end - 1};
  }
  return word;
}

// The value that begins at `from`, within a word ending at `end`: a quoted value up to
// its closing quote, else up to the next separator.
Range value_at(std::string_view text, std::size_t from, std::size_t end) {
  if (from < end && is_quote(text[from])) {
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

// --- Secrets a word holds by name or form -------------------------------------------------

enum class Expect { Nothing, Value, SchemeThenValue, UserPassword };

bool is_auth_scheme(std::string_view word) {
  return iequals(word, "bearer") || iequals(word, "basic") || iequals(word, "token") ||
         iequals(word, "digest");
}

// A header, `Name: value`, whose name speaks of a secret (X-Api-Key, Private-Token,
// X-Client-Secret): its value, to the end of the word. The name begins the word, or
// follows the `=` or quote of `--header='…'`, so that paths and URLs are no headers.
bool mask_secret_header(std::string_view word, std::size_t base, std::vector<Range>& masked) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos) return false;
  std::size_t start = colon;
  while (start > 0 && is_name_char(word[start - 1])) --start;
  const char before = start > 0 ? word[start - 1] : '\0';
  if (start == colon || (start > 0 && before != '=' && !is_quote(before))) return false;
  if (!is_secret_name(word.substr(start, colon - start))) return false;
  const std::size_t value = skip_blanks(word, colon + 1, word.size());
  std::size_t end = word.size();
  if (is_quote(before) && end > value && word[end - 1] == before) --end;
  if (value < end) masked.emplace_back(base + value, base + end);
  return true;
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
  if (mask_secret_header(word, base, masked)) return;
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

// --- The tool a word belongs to -----------------------------------------------------------

bool is_assignment(std::string_view word) {
  const std::size_t eq = word.find('=');
  return eq != std::string_view::npos && eq > 0 &&
         std::ranges::all_of(word.substr(0, eq), [](char c) { return is_alnum(c) || c == '_'; });
}

// The tool of the simple command under way (`mysql` in `cd db && sudo mysql -p…`) and
// its first argument that is no option (`login` in `docker login -u ci`).
class CommandWords {
 public:
  // Takes the next word: `raw` as written, `value` without the quotes around it.
  void take(std::string_view raw, std::string_view value) {
    if (raw == "|" || raw == "||" || raw == "&&" || raw == ";" || raw == "&" || raw == "|&") {
      expect_tool_ = true;
      return;
    }
    if (expect_tool_) {
      while (value.starts_with('(') || value.starts_with('`') || value.starts_with("$(")) {
        value.remove_prefix(value.starts_with("$(") ? 2 : 1);
      }
      const bool wrapper = std::ranges::find(kWrappers, value) != kWrappers.end();
      if (!value.empty() && !wrapper && !is_assignment(value) && !value.starts_with('-')) {
        const std::size_t slash = value.rfind('/');
        tool_ = slash == std::string_view::npos ? value : value.substr(slash + 1);
        subcommand_ = {};
        expect_tool_ = false;
      }
    } else if (subcommand_.empty() && !value.starts_with('-')) {
      subcommand_ = value;
    }
    if (raw.ends_with(';') || raw.ends_with('|') || raw.ends_with('&')) expect_tool_ = true;
  }

  // The password option of the tool, when it takes one.
  const PasswordOption* password_option() const {
    if (expect_tool_) return nullptr;
    const auto found = std::ranges::find_if(kPasswordOptions, [&](const PasswordOption& o) {
      return o.tool == tool_ && (o.subcommand.empty() || o.subcommand == subcommand_);
    });
    return found == kPasswordOptions.end() ? nullptr : &*found;
  }

 private:
  std::string_view tool_;
  std::string_view subcommand_;
  bool expect_tool_ = true;
};

// `-pSECRET`, or `-p` with the password as the next word, of a tool that takes one so.
void mask_password_option(const CommandWords& command, Range inner, std::string_view word,
                          std::vector<Range>& masked, Expect& next) {
  const PasswordOption* option = command.password_option();
  if (option == nullptr || !word.starts_with(option->option)) return;
  if (word.size() > option->option.size()) {
    masked.emplace_back(inner.first + option->option.size(), inner.second);
  } else if (option->next_word) {
    next = Expect::Value;
  }
}

// --- Secrets by shape ---------------------------------------------------------------------

void mask_key_shapes(std::string_view text, std::vector<Range>& masked) {
  for (const KeyShape& shape : kKeyShapes) {
    for (std::size_t at = text.find(shape.prefix); at != std::string_view::npos;
         at = text.find(shape.prefix, at + 1)) {
      const std::size_t body = at + shape.prefix.size();
      const std::size_t end = body + shape.body;
      if (end > text.size() || (at > 0 && is_alnum(text[at - 1])) ||
          (end < text.size() && is_alnum(text[end]))) {
        continue;
      }
      if (std::all_of(text.begin() + body, text.begin() + end, is_upper_or_digit)) {
        masked.emplace_back(at, end);
      }
    }
  }
}

void mask_random_tokens(std::string_view text, std::vector<Range>& masked) {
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

}  // namespace

std::string mask_secrets(std::string_view text) {
  std::vector<Range> masked;
  Expect next = Expect::Nothing;
  CommandWords command;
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
    mask_password_option(command, inner, value, masked, next);
    command.take(text.substr(word.first, word.second - word.first), value);
  }
  mask_key_shapes(text, masked);
  mask_random_tokens(text, masked);
  return apply_masks(text, std::move(masked));
}

}  // namespace tovanix::agent_providers
