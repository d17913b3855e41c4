#pragma once
// One entry of the caption model list: a catalogue model, and whether its
// file on this machine is the catalogue's file (size and SHA-1 both match).
// Only then does the entry carry the file's path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::nle::captions {

struct CaptionCatalogueModel {
  std::string id;
  std::string name;
  std::string description;
  std::string sha1;  // hexadecimal
  std::uint64_t byte_length = 0;
};

struct CaptionModelEntry {
  std::string id;
  std::string name;
  std::string description;
  std::uint64_t byte_length = 0;
  std::string sha1;
  bool downloaded = false;
  std::optional<std::string> path;
};
// {"id","name","description","byteLength","sha1","downloaded","path"}.
std::string serialize_caption_model_entry(const CaptionModelEntry& entry);

// Size equal to the catalogue's, then the SHA-1 of the whole file (streamed).
bool verify_caption_model_file(const std::filesystem::path& file, const CaptionCatalogueModel& model);

// Never fails: a path that cannot be resolved or a file that is not the
// catalogue's gives `downloaded` false and no path.
CaptionModelEntry build_caption_model_entry(const CaptionCatalogueModel& model,
                                            const Result<std::filesystem::path>& resolved_file);

}  // namespace vexlo::nle::captions
