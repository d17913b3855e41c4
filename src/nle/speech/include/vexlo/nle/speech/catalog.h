#pragma once
// The installed speech runtimes: one folder per backend ("cpu", "vulkan")
// under whisper-runtime/ beside the program (or under resources/), holding
// the worker, its libraries, the voice-activity model and manifest.json,
// which lists each of those files with its exact length and SHA-256. A
// runtime is used only once every listed file matches and nothing unlisted
// that could be loaded or run lies beside them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {

inline constexpr const char* kWorkerFileName = "vexlo-whisper-worker";
inline constexpr const char* kLegacyToolName = "whisper-cli";
inline constexpr std::uint64_t kMaxManifestBytes = 65536;
inline constexpr std::size_t kMaxManifestFiles = 64;
inline constexpr std::size_t kHashBlockBytes = 131072;

struct SpeechRuntime {
  std::filesystem::path worker_path;  // canonical
  std::string runtime_build;
  std::string fingerprint;  // SHA-256 of manifest.json as read, lower-case hex
  Backend backend = Backend::Cpu;
};

// Where runtimes are looked for, in order: the resource folder's
// whisper-runtime and resources/whisper-runtime, then the program folder's.
struct SpeechRuntimeRoots {
  std::vector<std::filesystem::path> runtime_roots;
  std::vector<std::filesystem::path> legacy_folders;  // folders of the older CPU tool
};
SpeechRuntimeRoots speech_runtime_roots(const std::optional<std::filesystem::path>& resource_dir,
                                        const std::optional<std::filesystem::path>& program_dir);
// The roots of the running program (its folder is also its resource folder).
SpeechRuntimeRoots installed_speech_runtime_roots();

// Nothing when no folder for the backend exists under any root.
Result<std::optional<SpeechRuntime>> resolve_speech_runtime(const SpeechRuntimeRoots& roots,
                                                            Backend backend);
// Verifies one runtime folder completely.
Result<SpeechRuntime> verify_speech_runtime(const std::filesystem::path& folder, Backend backend);
// The canonical path of the older command-line CPU tool, or runtime-missing
// "Installed CPU speech runtime is unavailable".
Result<std::filesystem::path> resolve_legacy_cpu_runtime(const SpeechRuntimeRoots& roots);

}  // namespace vexlo::nle::speech
