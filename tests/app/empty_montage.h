#pragma once
// The first document of an empty saved montage named "Film", as the editor
// page makes one, for tests and benches that create its package.
#include <string>

namespace vexlo::test {

inline constexpr const char* kEmptyMontage =
    R"({"activeSequenceId":"sequence-1","assets":{},"createdAt":"2026-01-01T00:00:00.000Z","documentVersion":1,)"
    R"("format":"vexlo-nle-project","id":"montage-saved","name":"Film","revision":0,"sequences":{"sequence-1":)"
    R"({"background":"#000000","durationUs":0,"frameRate":{"numerator":30,"denominator":1},"height":1080,)"
    R"("id":"sequence-1","name":"Main sequence","revision":0,"trackIds":["video-track-1","audio-track-1"],)"
    R"("width":1920}},"tracks":{"video-track-1":{"id":"video-track-1","revision":0,"kind":"video","name":"Video 1",)"
    R"("visible":true,"locked":false,"muted":false,"solo":false,"clips":[]},"audio-track-1":{"id":"audio-track-1",)"
    R"("revision":0,"kind":"audio","name":"Audio 1","visible":true,"locked":false,"muted":false,"solo":false,)"
    R"("clips":[]}},"updatedAt":"2026-01-01T00:00:00.000Z"})";

// The same montage with a sequence of another size or frame rate, for a
// test that asks less of its frames where their size or number is not what
// it checks.
inline std::string empty_montage(int width, int height, int fps = 30) {
  std::string document = kEmptyMontage;
  const auto set = [&](const std::string& from, const std::string& to) { document.replace(document.find(from), from.size(), to); };
  set("\"width\":1920", "\"width\":" + std::to_string(width));
  set("\"height\":1080", "\"height\":" + std::to_string(height));
  set("\"numerator\":30", "\"numerator\":" + std::to_string(fps));
  return document;
}

}  // namespace vexlo::test
