/*
 * Gives update tests a signed release, a server to offer it and an empty state root. The server is
 * a child process steered through files in its work folder: tests write the content and routes
 * there, and read its request log back. One server and one set of keys serve the whole test
 * program, while each test's constructor clears the log, holds the feed and empties its root. A
 * test normally builds fields, wraps them in an envelope, serves that and opens a store with
 * channel().
 */
#pragma once
// A release feed on a loopback HTTPS server (release_server.py, one per test
// program) with keys made by minisign, a 1 MiB installer signed with the
// artifact key, and a fresh state root per test for the enrollment store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../core/announcing_child.h"
#include "../updater/fixtures.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/release_policy.h"

namespace vexlo::updater::testing {

namespace stdfs = std::filesystem;

// Sequence 104 is one below the default Release's 105, so the default counts as newer.
inline const Head kRunningHead{"0.5.104", 104, std::string(kCommit40)};

class ReleaseServer {
 public:
  static ReleaseServer& shared() {
    static ReleaseServer server;
    return server;
  }
  stdfs::path work;
  int port = 0;
  std::string ca;
  std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

  // Serves `routes` ({path: [file, mode]}); the files are written first.
  void serve(const std::vector<std::tuple<std::string, std::string, std::string>>& routes) {
    json::Writer w;
    w.begin_object();
    for (const auto& [path, file, mode] : routes) {
      w.key(path).begin_object();
      w.key("file").string(file);
      w.key("mode").string(mode);
      w.end_object();
    }
    w.end_object();
    // The stream is a temporary, closed at the end of this statement, so the rename puts a
    // complete file in place and the server can't read half-written routes.
    std::ofstream(work / "routes.json.tmp") << w.text();
    stdfs::rename(work / "routes.json.tmp", work / "routes.json");
  }
  void put(const std::string& name, const std::string& bytes) {
    std::ofstream(work / name, std::ios::binary) << bytes;
  }
  std::string requests() {
    // A log that does not exist reads as an empty string, which is how tests see that nothing was
    // requested.
    std::ifstream in(work / "requests.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void clear_requests() { stdfs::remove(work / "requests.log"); }
  // Routes served "held" answer once this is called.
  void hold() { stdfs::remove(work / "release"); }
  // The presence of this file is the signal; hold() takes it away again.
  void let_go() { std::ofstream(work / "release") << "go"; }

 private:
  ReleaseServer() {
    work = scratch_dir() / "release-server";
    const std::string source = std::getenv("VEXLO_SOURCE_DIR") ? std::getenv("VEXLO_SOURCE_DIR") : ".";
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(
        std::vector<std::string>{"python3", source + "/tests/update_download/release_server.py", work.string()});
    // The child announces its port and CA as one JSON line. If that line does not parse, the port
    // stays 0.
    auto announced = json::parse_value(child_->line());
    if (announced.ok()) {
      port = static_cast<int>((*announced)["port"].get<int>());
      ca = (*announced)["ca"].get<std::string>();
    }
  }
  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
};

// One release as the feed serves it.
struct Release {
  std::uint64_t sequence = 105;
  std::string version = "0.5.105";
};

class DownloadFixture : public ::testing::Test {
 protected:
  DownloadFixture() : server(ReleaseServer::shared()), keys(ReleaseFixture::shared()) {
    root = scratch_dir() / ("root-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder is named after the test alone, so anything left there under the same name is
    // removed first.
    stdfs::remove_all(root);
    stdfs::create_directories(root);
    server.clear_requests();
    server.hold();
  }

  static const std::string& installer() {
    static const std::string bytes = [] {
      std::string b(1 << 20, '\0');
      // A fixed pattern, the same on every run: byte 0 is 0, and byte 1 is 2654435761 >> 13 =
      // 324027, whose low eight bits are 187.
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
      return b;
    }();
    return bytes;
  }
  static const std::string& installer_signature() {
    static const std::string text = encode_base64(sign(ReleaseFixture::shared().artifact_key, installer()));
    return text;
  }

  // Stall tests pass a shorter piece limit so that they need not wait the full 30 seconds.
  ReleaseChannel channel(std::chrono::milliseconds piece_limit = std::chrono::seconds(30)) const {
    return ReleaseChannel{PolicyInputs{keys.envelope_key.text_box, keys.artifact_key.text_box, server.endpoint()},
                          HttpSettings{server.ca, std::chrono::seconds(10), piece_limit}};
  }
  std::string artifact_path(const std::string& version) const { return "/" + artifact_relative_path(version); }

  // Signature, hash and size always describe installer(). Serving other bytes with these fields
  // therefore makes a tampered release.
  ManifestFields fields(const Release& r) const {
    ManifestFields f;
    f.releaseSequence = std::to_string(r.sequence);
    f.version = r.version;
    f.url = server.endpoint() + artifact_relative_path(r.version);
    f.artifact_signature = installer_signature();
    f.sha256 = sha256_hex(installer());
    f.size = std::to_string(installer().size());
    return f;
  }
  // Without a signer the release's own envelope key is used; passing another key makes an envelope
  // that should be refused.
  std::string envelope(const ManifestFields& f, const TestKey* signer = nullptr) const {
    return keys.envelope(f, signer ? *signer : keys.envelope_key);
  }
  // Serves the envelope and the installer in their usual modes.
  void serve(const std::string& envelope_bytes, const std::string& version = "0.5.105",
             const std::string& artifact_bytes = installer(), const std::string& feed_mode = "exact",
             const std::string& artifact_mode = "exact") {
    server.put("latest.json", envelope_bytes);
    server.put("artifact.bin", artifact_bytes);
    // The version must match the one in the envelope, because the route is built from it and the
    // client asks for the path in the manifest. Both files are written before the routes that name
    // them.
    server.serve({{"/beta/latest.json", "latest.json", feed_mode}, {artifact_path(version), "artifact.bin", artifact_mode}});
  }

  stdfs::path checkpoint() const { return root / std::string(kCheckpointFolderName); }
  std::vector<std::string> checkpoint_names() const {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(checkpoint())) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  bool has_partial() const {
    for (const auto& name : checkpoint_names())
      if (is_partial_download_name(name)) return true;
    return false;
  }
  std::string read(const stdfs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  ReleaseServer& server;
  const ReleaseFixture& keys;
  stdfs::path root;
};

}  // namespace vexlo::updater::testing
