// WebKitWebDriver drives the desktop program when it is started for tests: it finds an
// element of the test page and cannot shrink the window below its minimum. (It takes no
// screenshots: the web view draws without GL, and WebKit's automation waits for a
// composited frame that never comes.)

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "shell_display_support.hpp"

namespace tovanix::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

int free_loopback_port() {
  process::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 0;
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

json send(httplib::Client& client, const std::string& method, const std::string& path,
          const json& body = json::object()) {
  httplib::Result res = method == "GET"      ? client.Get(path)
                        : method == "DELETE" ? client.Delete(path)
                                             : client.Post(path, body.dump(), "application/json");
  if (!res) return json{{"transport_error", httplib::to_string(res.error())}};
  return json::parse(res->body, nullptr, false);
}

TEST(ShellWebDriverTest, DriverFindsAnElementAndKeepsTheMinimumSize) {
  if (!fs::exists(TOVANIX_WEBDRIVER)) GTEST_SKIP() << "WebKitWebDriver is not installed";
  XvfbDisplay xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
  const fs::path data = fs::temp_directory_path() / ("tovanix-wd-" + std::to_string(::getpid()));
  fs::create_directories(data);

  const int port = free_loopback_port();
  ASSERT_NE(port, 0);
  auto env = shell_env(xvfb.display(), data);
  auto driver =
      process::ChildProcess::spawn({TOVANIX_WEBDRIVER,
                                    {"--port=" + std::to_string(port), "--host=127.0.0.1"},
                                    {},
                                    env,
                                    false,
                                    false,
                                    false});
  ASSERT_TRUE(driver) << driver.error();

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(120, 0);
  // The driver listens shortly after it starts; its status answers once it does.
  json status;
  for (int attempt = 0; attempt < 200; ++attempt) {
    status = send(client, "GET", "/status");
    if (!status.contains("transport_error")) break;
    ::poll(nullptr, 0, 50);  // waiting for another process's socket; nothing to signal on
  }
  ASSERT_FALSE(status.contains("transport_error")) << status.dump();

  const std::string page =
      (fs::path(TOVANIX_FIXTURES_DIR) / "shell" / "automation_page.html").string();
  const json session = send(
      client, "POST", "/session",
      {{"capabilities",
        {{"alwaysMatch",
          {{"webkitgtk:browserOptions",
            {{"binary", TOVANIX_BINARY}, {"args", {"--automation", "--test-page", page}}}}}}}}});
  ASSERT_TRUE(session.contains("value") && session["value"].contains("sessionId"))
      << session.dump();
  const std::string base = "/session/" + session["value"]["sessionId"].get<std::string>();

  const json found =
      send(client, "POST", base + "/element", {{"using", "css selector"}, {"value", "#status"}});
  ASSERT_TRUE(found["value"].is_object()) << found.dump();
  const std::string element = found["value"].begin().value().get<std::string>();
  EXPECT_EQ(send(client, "GET", base + "/element/" + element + "/text")["value"], "ready");

  send(client, "POST", base + "/window/rect", {{"width", 400}, {"height", 300}});
  const json rect = send(client, "GET", base + "/window/rect")["value"];
  EXPECT_GE(rect.value("width", 0), 900) << rect.dump();
  EXPECT_GE(rect.value("height", 0), 600) << rect.dump();

  send(client, "DELETE", base);
  driver->kill_group();
  fs::remove_all(data);
}

}  // namespace
}  // namespace tovanix::testing
