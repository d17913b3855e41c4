#pragma once
// The loopback HTTPS server of the tracking model tests
// (tracking_model_server.py), one child process per test program, and the
// catalogue overrides that point the rows at it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../core/announcing_child.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/tracking/model_overrides.h"

namespace vexlo::nle::testing {

class TrackingModelServer {
 public:
  explicit TrackingModelServer(const std::filesystem::path& work) {
    std::filesystem::create_directories(work);
    const std::string source = std::getenv("VEXLO_SOURCE_DIR");
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(std::vector<std::string>{
        "python3", source + "/tests/nle_tracking/tracking_model_server.py", work.string()});
    auto info = json::parse_value(child_->line());
    if (!info.ok()) return;
    port_ = (*info)["port"].get<int>();
    size_ = (*info)["size"].get<std::uint64_t>();
    sha256_ = (*info)["sha256"].get<std::string>();
    ca_ = (*info)["ca"].get<std::string>();
    model_ = (*info)["model"].get<std::string>();
    log_ = (*info)["log"].get<std::string>();
  }
  std::uint64_t size() const { return size_; }
  const std::string& sha256() const { return sha256_; }
  const std::filesystem::path& model() const { return model_; }
  // Requests served so far.
  std::size_t requests() const {
    std::ifstream in(log_);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Serves every row in the given mode ("exact", "long", "thousand",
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
  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
  int port_ = 0;
  std::uint64_t size_ = 0;
  std::string sha256_, ca_, log_;
  std::filesystem::path model_;
};

}  // namespace vexlo::nle::testing
