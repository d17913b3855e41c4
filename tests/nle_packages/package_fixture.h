#pragma once
// Temporary folders, small valid editor documents and files written as
// fixtures for the package tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::nle::testing {

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string pattern = (base / "vexlo-pkg-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A valid document: one sequence s1 (10 s) with track t1 holding clip c1 of
// asset a1; `revision` set when given.
inline json::Value valid_document(std::optional<std::uint64_t> revision = std::nullopt) {
  auto doc = json::parse_value(R"({
    "format": "vexlo-nle-project", "documentVersion": 1, "id": "doc-1", "activeSequenceId": "s1",
    "assets": {"a1": {"id": "a1", "kind": "video", "fingerprint": {}, "durationUs": 10000000}},
    "sequences": {"s1": {"id": "s1", "width": 1920, "height": 1080, "durationUs": 10000000,
                          "frameRate": {"numerator": 30, "denominator": 1}, "trackIds": ["t1"]}},
    "tracks": {"t1": {"id": "t1", "kind": "video", "clips": [
      {"id": "c1", "assetId": "a1", "timelineStartUs": 0, "durationUs": 1000000, "sourceStartUs": 0,
       "sourceDurationUs": 1000000, "speed": 1, "effects": []}]}}
  })");
  EXPECT_TRUE(doc.ok());
  json::Value value = std::move(doc).value();
  if (revision) value["revision"] = *revision;
  return value;
}

// A journal line of `revision` (with its LF) that adds the asset "r<revision>".
inline std::string journal_line(std::uint64_t revision, const std::string& kind = "asset") {
  const std::string id = "r" + std::to_string(revision);
  return R"({"patches":[{"kind":")" + kind + R"(","id":")" + id + R"(","after":{"id":")" + id +
         R"(","fingerprint":{}}}],"revision":)" + std::to_string(revision) + "}\n";
}

// valid_document(7) with a "Recording audio" asset (media/owned/voice.wav,
// no duration) and an audio track whose clip spans `span` microseconds.
inline json::Value audio_document(std::uint64_t span) {
  json::Value doc = valid_document(7);
  doc["assets"]["au"] = {{"id", "au"}, {"kind", "audio"}, {"name", "Recording audio"},
                         {"fingerprint", json::Value::object()}, {"location", {{"path", "media/owned/voice.wav"}}}};
  doc["sequences"]["s1"]["trackIds"].push_back("ta");
  doc["tracks"]["ta"] = {{"kind", "audio"},
                         {"clips", {{{"id", "ca"}, {"assetId", "au"}, {"linkedGroupId", "recording-av-1"},
                                     {"timelineStartUs", 0}, {"durationUs", span}, {"sourceStartUs", 0},
                                     {"sourceDurationUs", span}, {"speed", 1}, {"effects", json::Value::array()}}}}};
  return doc;
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A checkpoint file `name` holding the valid document at `revision`.
inline void write_checkpoint(const std::filesystem::path& root, const std::string& name, std::uint64_t revision) {
  write_text(root / "recovery/checkpoints" / name, json::to_compact(valid_document(revision)));
}

// A silent 16-bit mono PCM WAV file of `samples` samples at 48 kHz.
inline void write_wav(const std::filesystem::path& path, std::uint64_t samples) {
  auto le = [](std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  const auto data = static_cast<std::uint32_t>(samples * 2);
  std::string w = "RIFF";
  le(w, 36 + data, 4);
  w += "WAVEfmt ";
  le(w, 16, 4), le(w, 1, 2), le(w, 1, 2), le(w, 48000, 4), le(w, 96000, 4), le(w, 2, 2), le(w, 16, 2);
  w += "data";
  le(w, data, 4);
  w.append(data, '\0');
  write_text(path, w);
}

// Names in a folder (dotted leftovers included), sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vexlo::nle::testing
