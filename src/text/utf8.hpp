#pragma once

#include <string>
#include <string_view>

namespace tovanix::text {

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal valid prefix, or
// one byte) with U+FFFD, as a lossy decoder of the host's outputs must.
std::string utf8_lossy(std::string_view bytes);

// Replaces invalid sequences in place; valid text (the usual case) is left untouched.
void make_utf8_lossy(std::string& bytes);

// The text in double quotes with quotes, backslashes and control characters escaped,
// for log lines that must show an untrusted value unambiguously.
std::string debug_quoted(std::string_view text);

}  // namespace tovanix::text
