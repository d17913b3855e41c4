// A clip's sound as the export and the preview's sound plan mix it, run by
// the real FFmpeg over an AAC recording: it must begin at the source's
// first samples, and a clip cut to start inside the source must begin at
// exactly its in point, sample for sample against the source decoded
// whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../../core/tool_run.h"
#include "export_fixture.h"
#include "vexlo/nle/export/plan/clip_chains.h"
#include "vexlo/nle/export/plan/sound_plan.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::build_sound_plan;
using vexlo::nle::export_plan::make_clip_chains;

namespace {

constexpr std::uint64_t kRate = 48000;
constexpr std::uint64_t kClipUs = 1'500'000;
constexpr std::uint64_t kSequenceUs = 4'500'000;

// A rising tone from the file's first sample, its waveform never
// repeating, so that a shift of even one sample shows: alone in AAC in
// MP4 as a recording's sound tracks are stored, and beside a picture.
struct Source {
  const char* name;
  const char* file;
  bool picture;
};
const Source kSources[] = {{"sound track", "recording.m4a", false}, {"picture and sound", "recording.mp4", true}};

stdfs::path made_source(const Source& source) {
  const stdfs::path dir = scratch_dir(std::string("sound-onset-") + source.file);
  const stdfs::path file = dir / source.file;
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
  if (source.picture) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc=s=64x36:r=30:d=6"});
  args.insert(args.end(), {"-f", "lavfi", "-i", "aevalsrc='0.3*sin(2*PI*(200+300*t)*t)':s=48000:d=6"});
  if (source.picture) args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  args.insert(args.end(), {"-c:a", "aac", "-shortest", file.string()});
  const ToolRun made = run_tool(args, dir);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return file;
}

// The left channel of 32-bit float stereo.
std::vector<float> left_channel(const std::string& bytes) {
  std::vector<float> out(bytes.size() / 8);
  for (std::size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], bytes.data() + i * 8, sizeof(float));
  return out;
}

const char* const kRaw[] = {"-f", "f32le", "-ac", "2", "-ar", "48000"};

// A source's sound decoded from its start, with no seek.
std::vector<float> whole_sound(const stdfs::path& file) {
  const stdfs::path dir = file.parent_path();
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a"};
  args.insert(args.end(), std::begin(kRaw), std::end(kRaw));
  args.push_back((dir / "whole.raw").string());
  const ToolRun run = run_tool(args, dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return left_channel(slurp(dir / "whole.raw"));
}

std::size_t first_sound(const std::vector<float>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (std::fabs(s[i]) > 0.01f) return i;
  return s.size();
}

// How closely `got` from `at` follows the source from `source_at` over
// `count` samples, once the mix's constant gain is taken out: the largest
// difference against the source's peak.
double misfit(const std::vector<float>& got, std::size_t at, const std::vector<float>& ref, std::size_t source_at,
              std::size_t count) {
  if (at + count > got.size() || source_at + count > ref.size()) return 1e9;
  double cross = 0, power = 0, peak = 0;
  for (std::size_t i = 0; i < count; ++i) {
    cross += double(got[at + i]) * ref[source_at + i];
    power += double(ref[source_at + i]) * ref[source_at + i];
    peak = std::max(peak, std::fabs(double(ref[source_at + i])));
  }
  const double gain = power > 0 ? cross / power : 0;
  double worst = 0;
  for (std::size_t i = 0; i < count; ++i)
    worst = std::max(worst, std::fabs(got[at + i] - gain * ref[source_at + i]));
  return peak > 0 ? worst / peak : 1e9;
}

// The shift, within ten milliseconds either way, at which `got` best
// follows the source.
long best_shift(const std::vector<float>& got, std::size_t at, const std::vector<float>& ref, std::size_t source_at,
               std::size_t count) {
  long best = 0;
  double best_misfit = 1e18;
  for (long shift = -480; shift <= 480; ++shift) {
    if (long(at) + shift < 0) continue;
    const double m = misfit(got, std::size_t(long(at) + shift), ref, source_at, count);
    if (m < best_misfit) best_misfit = m, best = shift;
  }
  return best;
}

ExportDoc one_sound_clip(const stdfs::path& file, std::uint64_t timeline_start_us, std::uint64_t source_start_us) {
  ExportDoc d;
  d.sequence({"au"}, kSequenceUs).asset("rec", "video", file.string());
  d.track("au", "audio", {clip("s", "rec", timeline_start_us, kClipUs, {{"sourceStartUs", source_start_us}})});
  return d;
}

// The preview's sound plan, mixed by FFmpeg.
std::vector<float> preview_sound(const ExportDoc& d, const stdfs::path& dir) {
  auto plan = build_sound_plan(d.doc, "s1", 0);
  EXPECT_TRUE(plan.ok()) << plan.error().message;
  if (!plan.ok()) return {};
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), plan->input_args.begin(), plan->input_args.end());
  args.insert(args.end(), {"-filter_complex", plan->filter_graph, "-map", "[" + plan->label + "]"});
  args.insert(args.end(), std::begin(kRaw), std::end(kRaw));
  args.push_back((dir / "preview.raw").string());
  const ToolRun run = run_tool(args, dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return left_channel(slurp(dir / "preview.raw"));
}

// The export plan with its full chains, pictures thrown away, sound kept.
std::vector<float> exported_sound(const ExportDoc& d, const stdfs::path& dir) {
  const auto chains = make_clip_chains();
  auto plan = build_ffmpeg_export_plan(d.doc, inputs_for("s1"), *chains);
  EXPECT_TRUE(plan.ok()) << plan.error().message;
  if (!plan.ok() || !plan->audio_label) return {};
  spit(dir / "graph.txt", plan->filter_graph);
  std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
  args.insert(args.end(), plan->input_args.begin(), plan->input_args.end());
  args.insert(args.end(), {"-filter_complex_script", (dir / "graph.txt").string(), "-map", "[" + plan->video_label + "]",
                           "-f", "null", "-", "-map", "[" + *plan->audio_label + "]"});
  args.insert(args.end(), std::begin(kRaw), std::end(kRaw));
  args.push_back((dir / "export.raw").string());
  const ToolRun run = run_tool(args, dir);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return left_channel(slurp(dir / "export.raw"));
}

struct Placement {
  const char* name;
  std::uint64_t timeline_start_us;
  std::uint64_t source_start_us;
};

const Placement kPlacements[] = {
    {"from the source's start", 0, 0},
    {"from the source's start, placed later", 2'500'000, 0},
    {"in point within the source's first second", 500'000, 500'000},
    {"in point inside the source", 1'000'000, 2'345'678},
    {"in point 2.5 s into the source", 0, 2'500'000},
};

void expect_sound_from_in_point(const std::vector<float>& got, const std::vector<float>& source, const Placement& p) {
  SCOPED_TRACE(p.name);
  const std::size_t at = std::size_t(p.timeline_start_us * kRate / 1'000'000);
  const std::size_t source_at = std::size_t((p.source_start_us * kRate + 500'000) / 1'000'000);
  ASSERT_GE(got.size(), kSequenceUs * kRate / 1'000'000);
  if (p.source_start_us == 0) {
    // Within a millisecond of where the source's own sound begins.
    const long onset = long(first_sound(got, at > 480 ? at - 480 : 0)) - long(at);
    EXPECT_NEAR(onset, long(first_sound(source)), 48);
  }
  // The first tenth of a second is the source's own from the in point on,
  // first frame included; and a later stretch lies where it should, to
  // the sample.
  EXPECT_LT(misfit(got, at, source, source_at, kRate / 10), 0.02);
  EXPECT_EQ(best_shift(got, at + kRate / 2, source, source_at + kRate / 2, kRate / 20), 0);
  // Nothing is heard before the clip.
  if (at > 0) {
    EXPECT_GE(first_sound(got), at - 1);
  }
}

TEST(ExportSoundStart, EachClipSoundsFromItsInPointToTheSample) {
  for (const Source& source : kSources) {
    SCOPED_TRACE(source.name);
    const stdfs::path file = made_source(source);
    const std::vector<float> whole = whole_sound(file);
    for (const Placement& p : kPlacements) {
      const stdfs::path dir = scratch_dir(std::string("sound-onset-") + source.file + "-" + std::to_string(&p - kPlacements));
      const ExportDoc d = one_sound_clip(file, p.timeline_start_us, p.source_start_us);
      {
        SCOPED_TRACE("preview sound");
        expect_sound_from_in_point(preview_sound(d, dir), whole, p);
      }
      {
        SCOPED_TRACE("export");
        expect_sound_from_in_point(exported_sound(d, dir), whole, p);
      }
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
