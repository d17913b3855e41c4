#pragma once
// The release feed of the keyed test programs: the loopback HTTPS server on
// the fixed port they ask, with the checked-in certificate, serving releases
// signed with the checked-in keys.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "../core/announcing_child.h"
#include "../updater/fixtures.h"
#include "vexlo/core/digest.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/release_policy.h"

namespace vexlo::keyed {

namespace stdfs = std::filesystem;

inline constexpr const char* kNextVersion = "0.5.105";
inline constexpr std::uint64_t kNextSequence = 105;
inline constexpr const char* kNextCommit = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Whole, in blocks: the programs and installers read here are hundreds of
// MB in a sanitizer build, where a read a character at a time takes a
// minute.
inline std::string read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline updater::testing::TestKey checked_in_key(const std::string& name) {
  updater::testing::TestKey key;
  key.pub = stdfs::path(VEXLO_KEYED_DIR) / (name + ".pub");
  key.sec = stdfs::path(VEXLO_KEYED_DIR) / (name + ".key");
  key.pub_text = read_file(key.pub);
  return key;
}

class KeyedReleaseServer {
 public:
  explicit KeyedReleaseServer(const stdfs::path& work) : work_(work) {
    stdfs::create_directories(work_);
    const std::string dir = VEXLO_KEYED_DIR;
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(std::vector<std::string>{
        "/usr/bin/python3", std::string(std::getenv("VEXLO_SOURCE_DIR")) + "/tests/update_download/release_server.py",
        work_.string(), std::to_string(VEXLO_KEYED_PORT), dir + "/server.pem", dir + "/server.key", dir + "/ca.pem"});
    auto announced = nlohmann::json::parse(child_->line(), nullptr, false);
    ok_ = !announced.is_discarded() && announced.value("port", 0) == VEXLO_KEYED_PORT;
  }
  bool ok() const { return ok_; }
  std::string announced() const { return child_->line(); }
  std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(VEXLO_KEYED_PORT) + "/"; }

  // Serves `routes` ({path, file, mode}).
  void serve(const std::vector<std::tuple<std::string, std::string, std::string>>& routes) {
    nlohmann::json table = nlohmann::json::object();
    for (const auto& [path, file, mode] : routes) table[path] = {{"file", file}, {"mode", mode}};
    std::ofstream(work_ / "routes.json.tmp") << table.dump();
    stdfs::rename(work_ / "routes.json.tmp", work_ / "routes.json");
  }
  void put(const std::string& name, const std::string& bytes) { std::ofstream(work_ / name, std::ios::binary) << bytes; }
  std::string requests() const { return read_file(work_ / "requests.log"); }
  void clear_requests() { stdfs::remove(work_ / "requests.log"); }
  void hold() { stdfs::remove(work_ / "release"); }
  void let_go() { std::ofstream(work_ / "release") << "go"; }

  // A release of `artifact` for `version`, signed with the checked-in keys:
  // the envelope served at the feed and the installer at its path.
  std::string publish(const std::string& artifact, const std::string& version, std::uint64_t sequence,
                      const std::string& commit, const std::string& feed_mode, const std::string& artifact_mode) {
    const auto envelope_key = checked_in_key("envelope");
    const auto artifact_key = checked_in_key("artifact");
    updater::testing::ManifestFields f;
    f.releaseSequence = std::to_string(sequence);
    f.version = version;
    f.commit = commit;
    f.url = endpoint() + updater::artifact_relative_path(version);
    f.artifact_signature = updater::encode_base64(updater::testing::sign(artifact_key, artifact));
    f.sha256 = sha256_hex(artifact);
    f.size = std::to_string(artifact.size());
    const std::string payload = updater::testing::manifest_json(f);
    const std::string envelope = updater::testing::envelope_json(payload, updater::testing::sign(envelope_key, payload));
    put("latest.json", envelope);
    put("artifact.bin", artifact);
    serve({{"/beta/latest.json", "latest.json", feed_mode},
           {"/" + updater::artifact_relative_path(version), "artifact.bin", artifact_mode}});
    return envelope;
  }
  std::string artifact_path(const std::string& version) const { return "/" + updater::artifact_relative_path(version); }

 private:
  stdfs::path work_;
  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
  bool ok_ = false;
};

// A keyed build put in an install folder as its installer leaves it: the
// folder made, the program in it as "vexlo", readable and runnable by all.
inline void install_program(const std::string& build, const stdfs::path& folder) {
  stdfs::create_directories(folder);
  stdfs::copy_file(build, folder / "vexlo");
  stdfs::permissions(folder / "vexlo", stdfs::perms::owner_all | stdfs::perms::group_read |
                                           stdfs::perms::group_exec | stdfs::perms::others_read |
                                           stdfs::perms::others_exec);
}

}  // namespace vexlo::keyed
