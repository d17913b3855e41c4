// Sound clean-up through nle_start_reels_audio_enhancement: the FLAC read
// back with ffprobe, the refusals in their order, and the runs that end
// without one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "reels_audio_fixture.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/nle/reels_audio/enhancement.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::jobs::is_terminal_phase;

namespace {

struct ReelsEnhancement : ReelsAudioFixture {
  std::string fingerprint(const stdfs::path& file) {
    fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return *media::partial_media_fingerprint(fd.get(), stdfs::file_size(file));
  }
  json::Value enhancement(json::Value overrides = json::Value::object()) {
    json::Value r{{"projectPath", package.string()}, {"assetPath", source.string()},
                  {"expectedFingerprint", fingerprint(source)}, {"strength", 0.5}, {"normalize", true}};
    for (auto& [k, v] : overrides.items()) r[k] = v;
    return r;
  }
  std::string start(const json::Value& r) { return call("nle_start_reels_audio_enhancement", r); }
  std::vector<stdfs::path> flacs() const {
    std::vector<stdfs::path> out;
    for (auto& e : stdfs::directory_iterator(package / "media" / "owned"))
      if (e.path().extension() == ".flac") out.push_back(e.path());
    return out;
  }
  std::string ffprobe(const stdfs::path& file, const std::string& entries) {
    const stdfs::path out = data / "probe.txt";
    EXPECT_EQ(std::system(("ffprobe -v error -select_streams a:0 -show_entries stream=" + entries +
                           " -of default=nw=1:nk=1 '" + file.string() + "' > '" + out.string() + "'").c_str()),
              0);
    return testing::read_text(out);
  }
};

TEST_F(ReelsEnhancement, TheFlacHasTheSourcesExactSampleCount) {
  const std::string reply = start(enhancement());
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const json::Value queued = json::Value::parse(reply);
  EXPECT_EQ(queued["kind"], "analysis");
  EXPECT_EQ(queued["backend"], "ffmpeg-audio-enhancement");
  EXPECT_EQ(queued["total"], 22'000'000);
  const JobProgress done = wait_for(queued["jobId"].get<std::string>());
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  ASSERT_TRUE(done.output_path && done.resource_url);
  const stdfs::path flac = *done.output_path;
  EXPECT_EQ(flac.parent_path(), stdfs::canonical(package / "media" / "owned"));
  EXPECT_TRUE(flac.filename().string().starts_with("reels-audio-" + std::to_string(::getpid()) + "-"));
  EXPECT_EQ(ffprobe(flac, "codec_name,sample_fmt,sample_rate,duration_ts"), "flac\ns32\n48000\n1056000\n");
}

TEST_F(ReelsEnhancement, Refusals) {
  stdfs::rename(package / "project.json", package / "kept.json");
  EXPECT_EQ(start(enhancement({{"strength", -0.1}})), "ERR Save project before processing audio");
  stdfs::rename(package / "kept.json", package / "project.json");
  for (double bad : {-0.1, 1.0000001})
    EXPECT_EQ(start(enhancement({{"strength", bad}})), "ERR Invalid audio enhancement settings");
  std::string upper = fingerprint(source);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(start(enhancement({{"expectedFingerprint", upper}})), "ERR Source audio changed or is unavailable");
  EXPECT_TRUE(start(enhancement({{"assetPath", "http://example.com/a.wav"}})).starts_with("ERR MEDIA_"));
  EXPECT_TRUE(flacs().empty());
  EXPECT_EQ(state->job_count(), 0u);
}

// FFmpeg of a running job: the one child of this process by that name.
std::optional<pid_t> ffmpeg_child() {
  std::optional<pid_t> found;
  for (const auto& e : stdfs::directory_iterator("/proc")) {
    const pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || line.size() < close + 4) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2) continue;
    if (parent == ::getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == "ffmpeg") found = pid;
  }
  return found;
}

// An FFmpeg that ends cleanly after one second of output: the real one,
// given `-t 1` just before the output path.
stdfs::path short_ffmpeg(const stdfs::path& folder) {
  const std::string real = media::find_media_program("ffmpeg").value();
  const stdfs::path script = folder / "ffmpeg";
  std::ofstream(script) << "#!/bin/bash\nexec '" << real << "' \"${@:1:$#-1}\" -t 1 \"${@: -1}\"\n";
  stdfs::permissions(script, stdfs::perms::owner_all);
  return folder;
}

// A run that does not end with a published FLAC leaves the one FFmpeg
// wrote, partial or whole, in media/owned, unregistered and unreported:
// stopped part way by its cancel or by FFmpeg dying under it, or failing
// after FFmpeg ended cleanly (the output's length refused).
TEST_F(ReelsEnhancement, AStoppedRunLeavesItsFlacUnregistered) {
  const stdfs::path longer = package / "media" / "owned" / "long.wav";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i anoisesrc=duration=300:sample_rate=48000 "
                         "-c:a pcm_s16le " + longer.string()).c_str()),
            0);
  auto token = media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
  ASSERT_TRUE(registry->admit_media_file(token, longer.string(), media::MediaKind::Audio).ok());
  enum class Stop { Cancel, KillFfmpeg, ShortOutput };
  struct Case {
    const char* how;
    Stop stop;
    const char* phase;
    const char* error;  // the exact text, or null: any (for "failed") or none
  };
  const Case cases[] = {
      {"cancelled", Stop::Cancel, "cancelled", nullptr},
      {"ffmpeg killed", Stop::KillFfmpeg, "failed", nullptr},
      {"output too short", Stop::ShortOutput, "failed", "Processed audio changed source timing"},
  };
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const stdfs::path fake_bin = short_ffmpeg(data);
  // The jobs' threads are joined before the test's files go.
  struct JoinJobs {
    ReelsEnhancement& t;
    ~JoinJobs() { t.state->end_jobs(t.app); }
  } join_jobs{*this};
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    ++runs;
    const json::Value r =
        enhancement({{"assetPath", longer.string()}, {"expectedFingerprint", fingerprint(longer)}, {"strength", 1}});
    if (c.stop == Stop::ShortOutput) ::setenv("PATH", (fake_bin.string() + ":" + saved_path).c_str(), 1);
    const std::string reply = start(r);
    ASSERT_FALSE(reply.starts_with("ERR")) << reply;
    const std::string id = json::Value::parse(reply)["jobId"].get<std::string>();
    if (c.stop == Stop::Cancel || c.stop == Stop::KillFfmpeg) {
      // Stopped once FFmpeg has written and reported progress, long before
      // it could finish.
      for (;;) {
        auto p = state->get_job(id);
        ASSERT_TRUE(p.ok());
        ASSERT_FALSE(is_terminal_phase(p->phase)) << p->phase;
        const std::vector<stdfs::path> written = flacs();
        if (p->phase == "running" && p->completed > 0 && !written.empty() && stdfs::file_size(written[0]) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (c.stop == Stop::Cancel) {
        ASSERT_TRUE(state->cancel_job(app, id).ok());
      } else {
        const std::optional<pid_t> ffmpeg = ffmpeg_child();
        ASSERT_TRUE(ffmpeg);
        ASSERT_EQ(::kill(*ffmpeg, SIGKILL), 0);
      }
    }
    const JobProgress done = wait_for(id);
    ::setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(done.phase, c.phase);
    EXPECT_EQ(done.error.has_value(), std::string_view(c.phase) == "failed");
    if (c.error) {
      EXPECT_EQ(done.error.value_or(""), c.error);
    }
    EXPECT_FALSE(done.output_path);
    EXPECT_FALSE(done.resource_url);
    while (!state->find(id)->settled()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<stdfs::path> kept = flacs();
    EXPECT_EQ(kept.size(), runs) << "each stopped run's FLAC stays";
  }
  EXPECT_TRUE(leases_released());
}

// A job whose thread cannot start does not stay "queued": pause detection
// and sound clean-up each end "failed", give their source and their update
// lease back, and leave no file.
TEST_F(ReelsEnhancement, AThreadThatCannotStartGivesEverythingBack) {
  state->end_jobs(app);  // no job thread starts from now on
  const std::pair<std::string, json::Value> starts[] = {
      {"nle_detect_reels_silence", request()},
      {"nle_start_reels_audio_enhancement", enhancement()},
  };
  std::size_t jobs = 0;
  for (const auto& [command, r] : starts) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, r), "ERR failed to spawn thread");
    ASSERT_EQ(state->job_count(), ++jobs);
    state->walk([&](const update_safety::JobView& view) {
      EXPECT_EQ(view.phase, "failed") << view.id;
      return true;
    });
    EXPECT_TRUE(leases_released());
    EXPECT_TRUE(analyses().empty());
    EXPECT_TRUE(flacs().empty());
  }
}

}  // namespace
}  // namespace vexlo::nle
