#pragma once
// The tracking model tests' server: the update tests' loopback HTTPS server
// (tests/update_download/release_server.py), one child process per test
// program, serving a generated model bundle by a table of routes, one path
// a way of going wrong; and the catalogue overrides that point at it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../core/announcing_child.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle::testing {

using vexlo::nle::tracking::TrackingModelOverrides;
using vexlo::nle::tracking::set_tracking_model_overrides;

class TrackingModelServer {
 public:
  explicit TrackingModelServer(const std::filesystem::path& work) : work_(work) {
    std::filesystem::create_directories(work);
    const std::string source = std::getenv("VEXLO_SOURCE_DIR");
    model_ = work / "bundle.task";
    const std::string make = "python3 '" + source + "/tests/nle_tracking/make_tracking_bundle.py' '" +
                             model_.string() + "' 2097152";
    if (std::system(make.c_str()) != 0) return;
    const std::string model = read(model_);
    size_ = model.size();
    sha256_ = sha256_hex(model);
    std::string corrupt = model;
    corrupt[corrupt.size() / 2] ^= 0x5A;
    write(work / "corrupt.task", corrupt);
    write(work / "thousand.task", model.substr(0, 1000));
    // Every mode serves the face model's path under its own first segment;
    // "missing" has no route (404).
    const std::string path = "/mediapipe-models/face_landmarker/face_landmarker/float16/1/face_landmarker.task";
    json::Value routes = json::Value::object();
    routes["/exact" + path] = {{"file", "bundle.task"}, {"mode", "exact"}};
    routes["/long" + path] = {{"file", "bundle.task"}, {"mode", "over"}};
    routes["/corrupt" + path] = {{"file", "corrupt.task"}, {"mode", "exact"}};
    routes["/thousand" + path] = {{"file", "thousand.task"}, {"mode", "exact"}};
    routes["/trickle" + path] = {{"file", "bundle.task"}, {"mode", "trickle"}};
    write(work / "routes.json", json::to_compact(routes));
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(std::vector<std::string>{
        "python3", source + "/tests/update_download/release_server.py", work.string()});
    auto info = json::parse_value(child_->line());
    if (!info.ok()) return;
    port_ = (*info)["port"].get<int>();
    ca_ = (*info)["ca"].get<std::string>();
  }
  std::uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::filesystem::path& model() const { return model_; }
  // Requests served so far.
  std::size_t requests() const {
    std::ifstream in(work_ / "requests.log");
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Serves the face model in the given mode ("exact", "long", "thousand",
  // "corrupt", "missing", "trickle"); the rows in `generated` take the
  // generated bundle's size and digest, the others keep the catalogue's.
  void use(const std::string& mode, const std::vector<std::string>& generated = {"face_landmarker"}) const {
    TrackingModelOverrides o;
    o.host = "https://127.0.0.1:" + std::to_string(port_) + "/" + mode;
    o.ca_bundle = ca_;
    for (const std::string& id : generated) o.rows[id] = {size_, sha256_};
    set_tracking_model_overrides(o);
  }

 private:
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  std::filesystem::path work_;
  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
  int port_ = 0;
  std::uint64_t size_ = 0;
  std::string sha256_, ca_;
  std::filesystem::path model_;
};

}  // namespace vexlo::nle::testing
