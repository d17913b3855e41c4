// The program's own process killed in the middle of a camera upload: the
// developer tool runs the real command table, takes the begin and the
// chunks over its standard input, and is killed with SIGKILL once part of
// the recording is written. A fresh process's nle_open_project then adopts
// the spool as a webcam track; a spool that cannot be made whole is logged
// and left, and the project opens all the same.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../nle_packages/devtool_process.h"
#include "../nle_packages/package_fixture.h"

namespace vexlo::nle {
namespace {

namespace fs = std::filesystem;

std::string make_live_webm(const fs::path& path) {
  // Written to a pipe, as a browser's recorder leaves it: no duration.
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 1 -c:v libvpx-vp9 "
                              "-deadline realtime -cpu-used 8 -b:v 2M -live 1 -f webm - | cat > '" +
                              path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return testing::read_text(path);
}

using Devtool = testing::DevtoolProcess;

TEST(ProgramKilledMidUpload, TheNextOpenAdoptsTheSpoolAndLeavesABrokenOne) {
  testing::TempDir dir;
  const fs::path package = dir / "Talk.vexlo";
  testing::write_text(package / "project.json", testing::valid_document(3).dump(2));
  const fs::path recording = dir / "camera.webm";
  const std::string bytes = make_live_webm(recording);
  ASSERT_GT(bytes.size(), 64u << 10);

  {
    Devtool program({"session", "--window", "nle-editor"}, dir / "upload.err");
    program.send(json::to_compact(json::Value{{"command", "nle_begin_webcam_attachment"},
                                              {"args", {{"projectPath", package.string()}}}}));
    const std::string begun = program.line();
    ASSERT_EQ(begun, R"(ok {"sessionId":1,"bytesWritten":0})") << testing::read_text(dir / "upload.err");
    // Two thirds of the recording in 16 KiB chunks, each answered.
    const std::size_t part = bytes.size() * 2 / 3, chunk = 16 << 10;
    for (std::size_t at = 0; at < part; at += chunk) {
      const std::size_t length = std::min(chunk, part - at);
      program.send(json::to_compact(json::Value{
          {"command", "nle_write_webcam_attachment"}, {"file", recording.string()}, {"offset", at}, {"length", length},
          {"headers", {{"x-vexlo-webcam-session", "1"}, {"x-vexlo-webcam-position", std::to_string(at)}}}}));
      ASSERT_EQ(program.line(), R"(ok {"sessionId":1,"bytesWritten":)" + std::to_string(at + length) + "}");
    }
    ASSERT_EQ(::kill(program.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
    program.pid = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  const std::vector<std::string> left = testing::names_in(package / "media/owned");
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].starts_with("webcam-") && left[0].ends_with("-1.webm.partial")) << left[0];
  EXPECT_EQ(fs::file_size(package / "media/owned" / left[0]), bytes.size() * 2 / 3);
  // A spool that no remux can make whole.
  testing::write_text(package / "media/owned/webcam-1-9.webm.partial", std::string(4096, 'x'));

  const std::string open_args = json::to_compact(json::Value{{"projectPath", package.string()}});
  Devtool opening({"call", "nle_open_project", open_args, "--window", "nle-editor"}, dir / "open.err");
  const auto [reply, code] = opening.finish();
  const std::string errors = testing::read_text(dir / "open.err");
  ASSERT_EQ(code, 0) << reply << errors;
  const json::Value opened = json::parse_value(reply).value();
  EXPECT_EQ(opened["recovered"], true);
  const json::Value& document = opened["document"];
  EXPECT_EQ(document["revision"], 4u);
  const std::string adopted = left[0].substr(0, left[0].size() - std::string_view(".partial").size());
  const json::Value& track = document["tracks"][document["sequences"]["s1"]["trackIds"][0].get<std::string>()];
  const json::Value& asset = document["assets"][track["clips"][0]["assetId"].get<std::string>()];
  EXPECT_EQ(asset["kind"], "webcam");
  EXPECT_EQ(asset["location"]["path"], (package / "media/owned" / adopted).string());
  EXPECT_EQ(testing::names_in(package / "media/owned"), (std::vector<std::string>{"webcam-1-9.webm.partial", adopted}));
  EXPECT_NE(errors.find("Webcam recording left as it is: " + (package / "media/owned/webcam-1-9.webm.partial").string()),
            std::string::npos)
      << errors;
  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  EXPECT_EQ(stored["revision"], 4u) << "the adoption is written";
  EXPECT_EQ(stored["sequences"]["s1"]["trackIds"], document["sequences"]["s1"]["trackIds"]);

  Devtool again({"call", "nle_open_project", open_args, "--window", "nle-editor"}, dir / "again.err");
  const auto [second, again_code] = again.finish();
  ASSERT_EQ(again_code, 0) << second;
  EXPECT_EQ(json::parse_value(second).value()["recovered"], false) << "adopted once";
}

}  // namespace
}  // namespace vexlo::nle
