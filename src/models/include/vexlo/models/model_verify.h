#pragma once
// The check that a file on disk is a catalogue's model file: a regular file
// of exactly the entry's size whose digest is the entry's.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "vexlo/core/digest.h"

namespace vexlo::models {

struct ModelFileCheck {
  std::uint64_t byte_length = 0;
  std::string_view digest;  // hexadecimal, either case
  DigestKind kind = DigestKind::Sha256;
  bool follow_links = false;  // a link to the file counts as the file
};

// ASCII case ignored, equal length required.
bool digest_matches(std::string_view digest, std::string_view expected);

// The regular file (a link itself refused unless followed) has the size.
bool model_file_size_matches(const std::filesystem::path& file, const ModelFileCheck& check);
// The digest of the file's first byte_length bytes (a file that grows
// meanwhile is not the model) is the entry's.
bool model_file_digest_matches(const std::filesystem::path& file, const ModelFileCheck& check);
// Both. Never fails.
bool verify_model_file(const std::filesystem::path& file, const ModelFileCheck& check);

}  // namespace vexlo::models
