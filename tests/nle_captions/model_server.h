#pragma once
// The loopback HTTPS server of the caption model tests
// (caption_model_server.py), one child process per test program, and the
// catalogue overrides that point the tiny and base rows at its model.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../core/announcing_child.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle::testing {

using vexlo::nle::captions::CaptionModelOverrides;
using vexlo::nle::captions::set_caption_model_overrides;

class CaptionModelServer {
 public:
  // A child test process (the kill test) is handed its parent's server in
  // VEXLO_CAPTION_MODEL_SERVER and starts none of its own.
  explicit CaptionModelServer(const std::filesystem::path& work) {
    if (const char* shared = std::getenv("VEXLO_CAPTION_MODEL_SERVER")) {
      read_info(shared);
      return;
    }
    std::filesystem::create_directories(work);
    const std::string source = std::getenv("VEXLO_SOURCE_DIR");
    child_ = std::make_unique<vexlo::testing::AnnouncingChild>(std::vector<std::string>{
        "python3", source + "/tests/nle_captions/caption_model_server.py", work.string(), source});
    read_info(child_->line());
  }
  const std::string& info() const { return info_; }
  bool running() const { return port_ > 0; }
  std::uint64_t size() const { return size_; }
  const std::string& sha1() const { return sha1_; }
  const std::filesystem::path& model() const { return model_; }

  // Serves the tiny and base rows in the given mode ("exact", "long",
  // "short", "corrupt", "missing", "to-http", "trickle").
  void use(const std::string& mode) const {
    CaptionModelOverrides o;
    o.base_url = "https://127.0.0.1:" + std::to_string(port_) + "/" + mode + "/";
    o.ca_bundle = ca_;
    o.rows["tiny"] = {size_, sha1_};
    o.rows["base"] = {size_, sha1_};
    set_caption_model_overrides(o);
  }

 private:
  void read_info(const std::string& line) {
    auto info = json::parse_value(line);
    if (!info.ok()) return;
    port_ = (*info)["port"].get<int>();
    size_ = (*info)["size"].get<std::uint64_t>();
    sha1_ = (*info)["sha1"].get<std::string>();
    ca_ = (*info)["ca"].get<std::string>();
    model_ = (*info)["model"].get<std::string>();
    info_ = line;
  }

  std::unique_ptr<vexlo::testing::AnnouncingChild> child_;
  std::string info_;
  int port_ = 0;
  std::uint64_t size_ = 0;
  std::string sha1_, ca_;
  std::filesystem::path model_;
};

}  // namespace vexlo::nle::testing
