#pragma once

#include <string_view>

namespace tovanix::claude_api {

// Types the Messages API takes by URL: the four image types and PDF. Compared exactly.
bool is_api_media_mime(std::string_view mime_type);

// The image types among them.
bool is_image_mime(std::string_view mime_type);

// Types whose content the host fetches and inlines as text.
bool is_text_mime(std::string_view mime_type);

// Names whose extension (after the last full stop, any case) marks a text file.
bool is_text_filename(std::string_view filename);

}  // namespace tovanix::claude_api
