#pragma once
// Fixed values of the worker's line protocol with the speech client.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vexlo::speech_worker {

inline constexpr int kProtocolVersion = 1;
// The client compares this text exactly; it names the whisper.cpp protocol
// generation the client was written against, not the library build below.
inline constexpr const char* kRuntimeVersion = "whisper.cpp-v1.9.2";
// Our own build tag; nothing compares it.
inline constexpr const char* kRuntimeBuild = "vexlo-worker-v2-vad-whisper.cpp-1.9.1";

inline constexpr std::size_t kMaxRequestBytes = 65536;
inline constexpr std::size_t kMaxResponseBytes = 8388608;
inline constexpr std::size_t kMaxRequestIds = 4096;
inline constexpr std::size_t kMaxIdBytes = 128;

inline constexpr const char* kVadModelFileName = "ggml-silero-v6.2.0.bin";

#ifndef VEXLO_SPEECH_BUILD_BACKEND
#define VEXLO_SPEECH_BUILD_BACKEND "cpu"
#endif
inline constexpr const char* kBuildBackend = VEXLO_SPEECH_BUILD_BACKEND;

// (stage, percent) of the request being handled.
using ProgressCallback = std::function<void(const std::string& stage, int percent)>;

}  // namespace vexlo::speech_worker
