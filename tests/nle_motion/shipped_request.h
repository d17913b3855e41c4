#pragma once
// A full-HD render request for one of the shipped templates with its default
// parameters: the real-browser tests differ only in asset, rate and length.
#include <cstdint>
#include <string>

#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion::testing {

inline NleMotionRenderRequest shipped_request(const std::string& project, const std::string& asset_id,
                                              const std::string& template_id, NleMotionFps fps,
                                              std::uint64_t duration_us) {
  NleMotionRenderRequest request;
  request.project_path = project;
  request.asset_id = asset_id;
  request.template_id = template_id;
  request.params = json::Value::object();
  request.width = 1920;
  request.height = 1080;
  request.fps = fps;
  request.duration_us = duration_us;
  return request;
}

}  // namespace vexlo::nle::motion::testing
