// The updater against a release server on the loopback interface, with a key pair the
// test makes: a release whose signature does not verify is refused and nothing is
// installed; a signed one replaces the program.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/updater/release_signature.hpp"
#include "shell/updater/updater.hpp"
#include "shell/updater/version.hpp"

namespace tovanix::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// A minisign key pair: the public key file (base64 of it, as the build holds it) and a
// signer that makes signature files (base64 too, as the manifest carries them).
struct KeyPair {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string key_id = "testkid1";

  KeyPair() { crypto_sign_keypair(pk, sk); }

  std::string public_key_b64() const {
    const std::string key =
        "Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk);
    return b64("untrusted comment: minisign public key\n" + b64(key) + "\n");
  }

  std::string sign_b64(std::string_view data) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, sk);
    const std::string sig_text(reinterpret_cast<const char*>(sig), sizeof sig);
    const std::string trusted = "timestamp:1700000000\tfile:tovanix";
    const std::string global_message = sig_text + trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk);
    return b64("untrusted comment: signature\n" + b64("ED" + key_id + sig_text) +
               "\ntrusted comment: " + trusted + "\n" +
               b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n");
  }
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    dir_ = fs::temp_directory_path() / ("tovanix-updater-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    target_ = dir_ / "tovanix";
    std::ofstream(target_) << old_program_;
    server_.Get("/downloads/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest_.dump(), "application/json");
    });
    server_.Get("/tovanix-0.3.0", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(new_program_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::jthread([this] { server_.listen_after_bind(); });
  }
  void TearDown() override {
    server_.stop();
    fs::remove_all(dir_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void publish(const std::string& version, const std::string& signature) {
    manifest_ = {
        {"version", version},
        {"notes", "fixes"},
        {"pub_date", "2025-01-31T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", origin() + "/tovanix-0.3.0"}, {"signature", signature}}}}}};
  }

  Updater updater(const KeyPair& trusted) const {
    return Updater(
        {origin() + "/downloads/latest.json", trusted.public_key_b64(), "0.2.4", target_});
  }

  std::string installed() const {
    std::ifstream in(target_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  const std::string old_program_ = "#!/bin/sh\necho old\n";
  const std::string new_program_ = "#!/bin/sh\necho new\n";
  KeyPair key_;
  json manifest_;
  httplib::Server server_;
  int port_ = 0;
  std::jthread serving_;
  fs::path dir_, target_;
};

TEST_F(UpdaterTest, InstallsAReleaseWhoseSignatureVerifies) {
  publish("0.3.0", key_.sign_b64(new_program_));
  auto u = updater(key_);
  const auto found = u.check();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  EXPECT_EQ((*found)->version, "0.3.0");
  EXPECT_EQ((*found)->notes, "fixes");

  std::uint64_t last_progress = 0;
  const auto done = u.download_and_install([&](std::uint64_t n, auto) { last_progress = n; });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(installed(), new_program_);
  EXPECT_EQ(last_progress, new_program_.size());
  EXPECT_NE(fs::status(target_).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left behind
}

TEST_F(UpdaterTest, RefusesReleasesThatDoNotVerify) {
  const KeyPair other;
  std::string tampered_signature = key_.sign_b64(new_program_ + "tampered");
  struct Case {
    const char* name;
    std::string signature;
  };
  const Case cases[] = {
      {"signature of other bytes", tampered_signature},
      {"signed with another key", other.sign_b64(new_program_)},
      {"not a signature file", b64("garbage")},
      {"not base64", "%%%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.3.0", c.signature);
    auto u = updater(key_);
    ASSERT_TRUE(u.check());
    EXPECT_FALSE(u.download_and_install());
    EXPECT_EQ(installed(), old_program_);
    EXPECT_EQ(files_in_dir(), 1u);
  }
}

TEST_F(UpdaterTest, NoUpdateUnlessTheManifestVersionIsHigher) {
  for (const char* version : {"0.2.4", "0.2.3", "0.2.4-rc.1"}) {
    SCOPED_TRACE(version);
    publish(version, key_.sign_b64(new_program_));
    auto u = updater(key_);
    const auto found = u.check();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_FALSE(u.download_and_install());  // nothing found, nothing installed
    EXPECT_EQ(installed(), old_program_);
  }
}

TEST(VersionTest, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.5", "0.2.4", true},
      {"0.10.0", "0.9.9", true},
      {"v1.0.0", "0.2.4", true},
      {"0.2.4", "0.2.4", false},
      {"0.2.4-beta", "0.2.4", false},
      {"0.2.4", "0.2.4-beta", true},
      {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"0.2", "0.2.4", false},
      {"0.2.x", "0.2.4", false},
      {"01.0.0", "0.2.4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;
  }
}

}  // namespace
}  // namespace tovanix::shell
