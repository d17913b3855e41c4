#pragma once
// The first pass of a GIF export on the compositor route: the program itself,
// started in export-worker mode in a media process group of its own, renders
// the sequence to a video-only "visual master" MP4, reporting progress on its
// standard error. The palette pass then turns the master into the GIF.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vexlo/commands/app.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"

namespace vexlo::nle::recording_import {

using vexlo::jobs::BackgroundJob;

inline constexpr std::string_view kGifWorkerBackend = "gif-gpu-compose";
inline constexpr std::chrono::seconds kGifWorkerInactivity{45};
inline constexpr std::string_view kExportWorkerFlag = "--vexlo-d3d11-export-worker";

struct GifWorkerRun {
  json::Value document;
  std::string sequence_id;
  std::uint64_t export_duration_us = 0;
  std::uint32_t worker_segments = 0;
  std::filesystem::path master_path;
  std::uint32_t width = 0, height = 0, fps = 0;
  // The worker program and the arguments before the worker flag; empty:
  // this program (/proc/self/exe).
  std::string program;
  std::vector<std::string> leading_arguments;
  std::chrono::nanoseconds inactivity = kGifWorkerInactivity;
};

// "<master stem>.d3d11-worker.json", and the worker's part and list files.
std::filesystem::path gif_worker_request_path(const std::filesystem::path& master);
std::vector<std::filesystem::path> gif_worker_work_files(const std::filesystem::path& master, std::uint32_t segments);

// Success when the master exists as a regular file; else "cancelled" or the
// failure text.
Status render_gif_visual_master(const commands::App& app, BackgroundJob& job, const GifWorkerRun& run);

}  // namespace vexlo::nle::recording_import
