#pragma once

#include <cstdint>
#include <string>

namespace tovanix::state {

// A file attached to a project message, as the service describes it.
struct AttachmentInfo {
  std::string id;
  std::string filename;
  std::string mime_type;  // compared exactly
  std::uint64_t file_size = 0;
  std::string blob_url;  // a full http(s) URL, or a storage reference the service resolves

  bool operator==(const AttachmentInfo&) const = default;
};

}  // namespace tovanix::state
