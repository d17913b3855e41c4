#pragma once
// Each recognised window's raw worker answer, kept in the project's cache so
// that a job started again with the same settings takes finished windows from
// disk. The folder cache/speech/<digest of the settings> stands for the
// settings; a file <digest of the key>.json for one window.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vexlo/core/result.h"
#include "vexlo/nle/speech/speech_error.h"

namespace vexlo::nle::speech {

inline constexpr std::uint64_t kMaxCheckpointBytes = 8454144;      // 8 MiB + 64 KiB
inline constexpr std::uint64_t kMaxCheckpointFolderBytes = 134217728;  // 128 MiB

struct SpeechCheckpointDir {
  std::filesystem::path dir;
  nlohmann::json identity;
  bool reuse = true;
};

// Creates or verifies the one folder `name` directly inside the canonical
// folder `parent`; refuses one that resolves anywhere else
// (SPEECH_CHECKPOINT_ESCAPE). The system's failures are
// SPEECH_CHECKPOINT_FOLDER.
Result<std::filesystem::path> create_speech_checkpoint_dir(const std::filesystem::path& parent, std::string_view name);
// Lower-case hex SHA-256 of the identity's canonical text.
std::string speech_checkpoint_identity_digest(const nlohmann::json& identity);
Result<SpeechCheckpointDir> speech_checkpoint_directory(const std::filesystem::path& project_root,
                                                        const nlohmann::json& settings, bool reuse);
// The stored answer, or nothing for any problem at all.
std::optional<nlohmann::json> load_speech_checkpoint(const SpeechCheckpointDir& store, std::string_view key,
                                                     std::uint64_t duration_us);
// SPEECH_CHECKPOINT_TOO_LARGE for an answer past the file limit, else the
// folder's or the write's failure (SPEECH_CHECKPOINT_WRITE, or the durable
// write's own code).
Status save_speech_checkpoint(const SpeechCheckpointDir& store, std::string_view key, const nlohmann::json& raw);

}  // namespace vexlo::nle::speech
