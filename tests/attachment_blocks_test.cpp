// Attachment content blocks: the type classifiers, the download redirect of the service,
// and the blocks built for each kind of file, against a local service on 127.0.0.1.
#include "claude_api/attachment_blocks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "claude_api/attachment_types.hpp"
#include "http/http_client.hpp"
#include "support/loopback_http_server.hpp"

namespace tovanix::claude_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using state::AttachmentInfo;
using testing::HttpExchange;
using testing::HttpReply;
using testing::LoopbackHttpServer;

constexpr std::string_view kToken = "session-token-1";
const http::Limits kLimits{.connect = 5s, .read_idle = 30s, .total = {}};

// The media types are compared exactly: other letter case, a trailing space or a parameter such as
// "; x" makes them unknown. An attachment that fails both this check and the text checks is only
// described, never shown.
TEST(AttachmentTypes, ClassifiersMatchExactlyTheListedTypesAndNames) {
  for (const auto* mime :
       {"image/png", "image/jpeg", "image/gif", "image/webp", "application/pdf"}) {
    EXPECT_TRUE(is_api_media_mime(mime)) << mime;
  }
  for (const auto* mime : {"image/JPEG", "image/svg+xml", "image/png ", "application/pdf; x", ""}) {
    EXPECT_FALSE(is_api_media_mime(mime)) << mime;
  }
  // "text/" alone passes, so that family is matched by prefix. The application types are matched
  // whole, which is why "application/json" is text and "application/json5" below is not.
  for (const auto* mime : {"text/plain", "text/", "text/x-rust", "application/json",
                           "application/xml", "application/toml", "application/x-yaml",
                           "application/javascript", "application/typescript"}) {
    EXPECT_TRUE(is_text_mime(mime)) << mime;
  }
  for (const auto* mime :
       {"Text/plain", "application/yaml", "application/json5", "application/octet-stream"}) {
    EXPECT_FALSE(is_text_mime(mime)) << mime;
  }
  // The part after the last dot decides, whatever its case: "a.b.Swift" gives "swift" and ".env"
  // gives "env". A name without a dot is taken whole, so plain "txt" counts as text too.
  for (const auto* name :
       {"notes.TXT", "main.cpp", "a.b.Swift", "x.patch", "txt", ".env", "archive.tar.yml"}) {
    EXPECT_TRUE(is_text_filename(name)) << name;
  }
  // "notes.txt.gz" ends in "gz", "dir.txt/" in "txt/", and "x." in nothing, so none of them match.
  for (const auto* name :
       {"Makefile", "data.bin", "notes.txt.gz", "photo.jpg", "dir.txt/", "", "x."}) {
    EXPECT_FALSE(is_text_filename(name)) << name;
  }
}

// The limit counts bytes, but a cut inside a UTF-8 character would leave invalid text for the JSON
// request, so the cut moves back to where that character starts. The marker is added after the
// cut, so a shortened text can be longer than the limit.
TEST(AttachmentTypes, InlinedTextIsCutOnACharacterBoundary) {
  const std::string at_limit(kInlineTextLimit, 'a');
  // Text of exactly the limit is untouched and gets no marker.
  EXPECT_EQ(truncate_inline_text(at_limit), at_limit);
  // 100001 bytes whose byte 100000 is the second byte of "é".
  const std::string split_char = std::string(kInlineTextLimit - 1, 'a') + "\xC3\xA9";
  // Cutting at 100000 would keep the first half of the character, so 99999 bytes remain.
  EXPECT_EQ(truncate_inline_text(split_char),
            std::string(kInlineTextLimit - 1, 'a') + "... (truncated)");
  // A four-byte character whose last byte sits at 100000.
  const std::string split_emoji = std::string(kInlineTextLimit - 3, 'b') + "\xF0\x9F\x98\x80";
  // The same going back three bytes: 99997 remain, and no part of the character.
  EXPECT_EQ(truncate_inline_text(split_emoji),
            std::string(kInlineTextLimit - 3, 'b') + "... (truncated)");
  // Here the character starts right at the limit, so nothing needs to move back and the full
  // 100000 bytes stay.
  const std::string boundary = std::string(kInlineTextLimit, 'c') + "\xC3\xA9";
  EXPECT_EQ(truncate_inline_text(boundary), std::string(kInlineTextLimit, 'c') + "... (truncated)");
}

json text_block(const std::string& text) {
  return {{"type", "text"}, {"text", text}};
}
// Media goes to the API as an address and not as content, with "image" or "document" as the type.
json url_block(const std::string& type, const std::string& url) {
  return {{"type", type}, {"source", {{"type", "url"}, {"url", url}}}};
}

// The service's download endpoint and a file store, both on one local server.
class AttachmentService : public ::testing::Test {
 protected:
  using Route = std::function<void(HttpReply&)>;

  // The handler looks up the routes when a request comes in, so a test can add them after the
  // server has started. They must be in place before the call under test, as an unknown target
  // gets a 404.
  void SetUp() override {
    server =
        std::make_unique<LoopbackHttpServer>([this](const HttpExchange& request, HttpReply& reply) {
          // Compares the target as it was sent, with its percent escapes and query, so a wrongly
          // encoded path finds no route.
          const auto route = routes.find(request.target);
          if (route == routes.end()) {
            reply.send(404, "Not Found", "no such file");
          } else {
            route->second(reply);
          }
        });
    // Read after the server has started, as its address is needed to write the redirects.
    origin = server->origin();
  }

  void redirect(const std::string& target, const std::string& location) {
    // Captures the location by value: the route is called long after this function has returned.
    routes[target] = [location](HttpReply& reply) {
      reply.send(302, "Found", "", {{"Location", location}});
    };
  }
  void file(const std::string& target, const std::string& body) {
    routes[target] = [body](HttpReply& reply) { reply.send(200, "OK", body); };
  }
  // Gives the targets that were requested, which shows what was fetched and, just as important,
  // what was not.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r.target);
    return out;
  }

  // Declared before the server, so that it is destroyed after it: the server's handler reads this
  // map.
  std::map<std::string, Route> routes;
  std::unique_ptr<LoopbackHttpServer> server;
  std::string origin;
};

// Covers in one list each way an attachment can turn out. One that fails must leave a text block
// in its place, so the model still learns that the file exists and the blocks after it are
// unaffected.
TEST_F(AttachmentService, EachAttachmentGetsItsBlockInOrder) {
  redirect("/api/attachments/img-1/download", origin + "/files/cat.png");
  // A media file needs an address to pass on, so a 200 with a body is as useless here as an error.
  file("/api/attachments/img-200/download", "here it is, but not as a redirect");
  redirect("/api/attachments/pdf-1/download", "https://files.test/spec.pdf?sig=abc");
  // The plain GET of a text file follows redirects.
  redirect("/api/attachments/txt-1/download", origin + "/moved/notes");
  redirect("/moved/notes", origin + "/files/notes.txt");
  file("/files/notes.txt", "line one\nline \xC3\xA9 two\n");
  redirect("/api/attachments/big-1/download", origin + "/files/big.md");
  // 99999 bytes, a two-byte character and 5000 more make 105001. The character straddles the
  // limit, so the block must end before it.
  file("/files/big.md",
       std::string(kInlineTextLimit - 1, 'x') + "\xC3\xA9" + std::string(5000, 'y'));
  // The redirect works, but its target has no route and gives a 404, so the text cannot be
  // fetched.
  redirect("/api/attachments/gone-1/download", origin + "/files/gone.txt");
  redirect("/api/attachments/bin-1/download", origin + "/files/data.bin");
  // Its type fails the exact match because of the capitals, and ".jpg" is no text name, so it is
  // treated as binary.
  redirect("/api/attachments/upper-1/download", origin + "/files/photo.jpg");
  // The type says binary, but the name ends in a text extension, and that is enough to inline it.
  redirect("/api/attachments/byname-1/download", origin + "/files/README.TXT");
  file("/files/README.TXT", "read me");
  // Written as a raw response to put a control character into the Location header. The literal is
  // split after \x01 because the "b" that follows is a hex digit and would be read as part of the
  // escape. Such an address is not passed on.
  routes["/api/attachments/ctl-1/download"] = [](HttpReply& reply) {
    reply.write(
        "HTTP/1.1 302 Found\r\nLocation: https://files.test/a\x01"
        "b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  };
  // A redirect to a local file must not be followed, or the service could have this machine's
  // files put into the request.
  redirect("/api/attachments/local-1/download", "file:///etc/hostname");

  // The sizes in the text blocks come from these entries and not from what is downloaded: dog.png
  // reads "1024 bytes" though its response is shorter. The last entry holds a full https address,
  // which is used as it stands without asking the service.
  const std::vector<AttachmentInfo> attachments = {
      {"img-1", "cat.png", "image/png", 2048, "uploads/img-1"},
      {"img-200", "dog.png", "image/png", 1024, "uploads/img-200"},
      {"pdf-1", "spec.pdf", "application/pdf", 4096, "uploads/pdf-1"},
      {"txt-1", "notes.txt", "text/plain", 22, "uploads/txt-1"},
      {"big-1", "big.md", "text/markdown", 105001, "uploads/big-1"},
      {"gone-1", "gone.txt", "text/plain", 5, "uploads/gone-1"},
      {"bin-1", "data.bin", "application/octet-stream", 77, "uploads/bin-1"},
      {"upper-1", "photo.jpg", "image/JPEG", 500, "uploads/upper-1"},
      {"byname-1", "README.TXT", "application/octet-stream", 7, "uploads/byname-1"},
      {"ctl-1", "odd.png", "image/png", 1, "uploads/ctl-1"},
      {"local-1", "hostname.txt", "text/plain", 9, "uploads/local-1"},
      {"https-1", "direct.webp", "image/webp", 3, "https://cdn.test/direct.webp"},
  };
  // The extra slashes on the origin must be dropped; otherwise the targets would start with
  // "///api/" and match no route.
  const auto blocks =
      build_attachment_content_blocks(attachments, origin + "//", std::string(kToken), kLimits);
  // Stands in the order of the attachments. Notes.txt ends with a newline of its own, and one more
  // is added before the closing fence, hence the empty line there.
  const std::vector<json> expected = {
      url_block("image", origin + "/files/cat.png"),
      text_block("[File: dog.png (1024 bytes) — attachment unavailable]"),
      url_block("document", "https://files.test/spec.pdf?sig=abc"),
      text_block("[File: notes.txt]\n```\nline one\nline \xC3\xA9 two\n\n```"),
      text_block("[File: big.md]\n```\n" + std::string(kInlineTextLimit - 1, 'x') +
                 "... (truncated)\n```"),
      text_block("[File: gone.txt (5 bytes) — could not fetch content]"),
      text_block("[File: data.bin (77 bytes, application/octet-stream) — binary file, cannot "
                 "display contents]"),
      text_block(
          "[File: photo.jpg (500 bytes, image/JPEG) — binary file, cannot display contents]"),
      text_block("[File: README.TXT]\n```\nread me\n```"),
      text_block("[File: odd.png (1 bytes) — attachment unavailable]"),
      text_block("[File: hostname.txt (9 bytes) — could not fetch content]"),
      url_block("image", "https://cdn.test/direct.webp"),
  };
  // The loop below indexes both lists, so a difference in length has to stop the test first.
  ASSERT_EQ(blocks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(blocks[i], expected[i]) << i;

  // The download endpoint was asked with the token, under a single slash, and its
  // redirect was not followed for media.
  for (const auto& r : server->requests()) {
    // The files are on the same origin as the service here, so this shows that the token is
    // dropped after the redirect even when the host stays the same.
    if (r.target.starts_with("/api/"))
      EXPECT_EQ(r.header("authorization"), "Bearer session-token-1");
    else
      EXPECT_FALSE(r.has_header("authorization")) << r.target;
  }
  const auto asked = targets();
  // The image is passed on by address and the binary file is only described, so neither is
  // downloaded; the text file is fetched once.
  EXPECT_EQ(std::ranges::count(asked, "/files/cat.png"), 0);
  EXPECT_EQ(std::ranges::count(asked, "/files/notes.txt"), 1);
  EXPECT_EQ(std::ranges::count(asked, "/files/data.bin"), 0);
}

// The service needs the token, so without one a stored path cannot be resolved, while a full
// address needs no lookup.
TEST_F(AttachmentService, WithoutATokenOnlyFullUrlsResolve) {
  const std::vector<AttachmentInfo> attachments = {
      {"a", "shot.png", "image/png", 10, "https://cdn.test/shot.png"},
      {"b", "other.png", "image/png", 11, "uploads/b"},
  };
  EXPECT_EQ(
      build_attachment_content_blocks(attachments, origin, std::nullopt, kLimits),
      (std::vector<json>{url_block("image", "https://cdn.test/shot.png"),
                         text_block("[File: other.png (11 bytes) — attachment unavailable]")}));
  // The origin is reachable, so it is the absent token that holds the request back, not a failed
  // connection.
  EXPECT_TRUE(server->requests().empty());
}

// Slashes, "?", "=" and "#" in an identifier are escaped, so it cannot climb to another path or
// start a query. Left raw, this one would ask for something outside the attachments.
TEST_F(AttachmentService, TheIdentifierStaysOnePathSegment) {
  const AttachmentInfo odd{"../../admin?x=1#y", "x.png", "image/png", 1, "uploads/x"};
  // No route matches the escaped target, so the 404 gives no address. The request itself is what
  // the next check looks at.
  EXPECT_EQ(resolve_attachment_url(odd, origin, std::string(kToken), kLimits), std::nullopt);
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/api/attachments/..%2F..%2Fadmin%3Fx%3D1%23y/download"}));
}

TEST(AttachmentUrl, AnAddressFromOutsideIsNeverReadFromThisMachinesDisk) {
  // The process id keeps test runs at the same time from using each other's file.
  const auto path =
      std::filesystem::temp_directory_path() / ("tovanix-local-" + std::to_string(::getpid()));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // fetch. It has to exist, or the fetch would fail for that reason alone and prove nothing.
  std::ofstream(path) << "private local content";
  auto client = http::HttpClient::create();
  ASSERT_TRUE(client);
  const auto fetched = client->fetch({.method = "GET",
                                      .url = "file://" + path.string(),
                                      .headers = {},
                                      .body = {},
                                      .limits = kLimits,
                                      .follow_redirects = true});
  // Removed before the checks, because a failing ASSERT leaves the test at once.
  std::filesystem::remove(path);
  ASSERT_FALSE(fetched) << fetched->body;
  // No response head either: the address was refused before anything answered.
  EXPECT_FALSE(fetched.error().head.has_value());
}

// A refused connection gives an empty result and does not throw, just like a service that answers
// without a redirect.
TEST(AttachmentUrl, AnUnreachableServiceGivesNothing) {
  const testing::RefusingPort port;
  const AttachmentInfo a{"a", "x.png", "image/png", 1, "uploads/a"};
  EXPECT_EQ(resolve_attachment_url(a, port.origin(), std::string(kToken), kLimits), std::nullopt);
}

}  // namespace
}  // namespace tovanix::claude_api
