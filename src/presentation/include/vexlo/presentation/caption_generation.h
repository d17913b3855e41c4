#pragma once
// Captions for a presentation recording: the speech audio extracted with
// FFmpeg into a temporary 16 kHz mono WAV file, whisper.cpp's command-line
// recogniser run on it with the user's model, and the SRT file it writes
// beside the video ("talk.mp4" gives "talk.captions.srt").
//
// Both tools are fixed programs found by absolute path: the copies beside
// the program (whisper-cli is built with it), and for FFmpeg the system's
// own copy in a fixed folder. Nothing is looked up on PATH, so a program
// that merely has the right name somewhere cannot be run instead.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::presentation {

// The texts a page receives (as the error's message).
inline constexpr const char* kCaptionInputsMissing = "video, audio, or Whisper model is no longer available";
inline constexpr const char* kCaptionLanguageUnsupported = "unsupported caption language";
inline constexpr const char* kCaptionAudioPrefix = "prepare 16 kHz speech audio: ";
inline constexpr const char* kCaptionWhisperPrefix = "run local Whisper: ";
inline constexpr const char* kCaptionNoSrt = "Whisper finished without creating an SRT file";

// Where the tools are found and how long one may run.
struct CaptionToolPlaces {
  std::filesystem::path program_dir;  // the running program's folder
  // Folders searched after the program's own for FFmpeg, in order.
  std::vector<std::filesystem::path> system_ffmpeg_dirs{"/usr/bin"};
  // A tool still running after this is killed with everything it started.
  std::chrono::milliseconds time_limit = std::chrono::minutes(30);
};

// The places for the running program.
CaptionToolPlaces default_caption_tool_places();

// The absolute paths tried for a tool, in order.
std::vector<std::filesystem::path> caption_tool_candidates(const CaptionToolPlaces& places, const std::string& name);

// Runs the first candidate that exists with `arguments` and waits for it.
// Errors (messages): the tool's trimmed standard error, or "<path> exited
// with exit status: N" when it wrote none; "start <path>: <error>" when an
// existing candidate cannot be started; "local caption runtime was not
// found (start <path>: <error>, ...)" when none exists; "<path> did not
// finish within <limit>" after the time limit.
Status run_local_caption_tool(const CaptionToolPlaces& places, const std::string& name,
                              const std::vector<std::string>& arguments);

// The SRT path of a video: its last extension replaced by "captions.srt",
// or that extension added when the name has none.
std::filesystem::path caption_srt_path(const std::filesystem::path& video);

// The whole generation; the result is the SRT file's path as text.
Result<std::string> generate_presentation_captions_blocking_step(const CaptionToolPlaces& places,
                                                                 const std::string& video_path,
                                                                 const std::optional<std::string>& audio_path,
                                                                 const std::string& model_path,
                                                                 const std::string& language);

}  // namespace vexlo::presentation
