// The media probe command through the dispatcher, and the export log
// written by the job registry's publications.
#include <gtest/gtest.h>

#include <cstdlib>

#include "command_bench.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/commands/probe_commands.h"
#include "vexlo/update_safety/editor_update_gates.h"

namespace vexlo::nle {

using vexlo::nle::editor_commands::register_nle_probe_commands;

namespace {

namespace stdfs = std::filesystem;

struct ProbeCommands : testing::CommandBench {
  ProbeCommands() {
    // Registration comes before the gate and the registry are put into `states`, so the command
    // depends on finding them there when it is called.
    register_nle_probe_commands(table, states, states);
    states.standalone_gate = std::make_shared<update_safety::StandaloneGate>();
    states.media_registry = registry;
  }
  std::string probe(const std::string& path) {
    return call("nle_probe_asset", json::to_compact(json::Value{{"path", path}}));
  }
  // Though declared below the constructor, this is already set when the constructor's body runs.
  // The tests admit files through the same object that the command consults.
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
};

// The window probes what it was given and nothing else. A path that was never
// admitted gets one refusal whether it names a file, nothing, or a loop of
// links; only an admitted file that has gone since is offline.
TEST_F(ProbeCommands, ProbesOnlyMediaTheWindowWasGiven) {
  const stdfs::path admitted = data / "given.wav";
  ASSERT_EQ(testing::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.2", admitted.string()}, data)
                .exit_code,
            0);
  auto token = registry->begin_media_owner_epoch("nle-editor", "package");
  ASSERT_TRUE(token.ok());
  ASSERT_TRUE(registry->admit_media_file(*token, admitted.string(), media::MediaKind::Audio).ok());
  const stdfs::path to_shadow = data / "shadow-link.wav";
  const stdfs::path to_admitted = data / "given-link.wav";
  // Links left by an earlier run would make `create_symlink` throw. Removing a link takes away the
  // link itself and not the file it leads to.
  stdfs::remove(to_shadow);
  stdfs::remove(to_admitted);
  stdfs::create_symlink("/etc/shadow", to_shadow);
  stdfs::create_symlink(admitted, to_admitted);
  const stdfs::path other = data / "other.wav";
  // The same bytes as the admitted file under another name: admission belongs to the file, not to
  // its content.
  stdfs::copy_file(admitted, other, stdfs::copy_options::overwrite_existing);
  const stdfs::path loop_a = data / "loop-a.wav", loop_b = data / "loop-b.wav";
  stdfs::remove(loop_a);
  stdfs::remove(loop_b);
  // A link may point to a name that does not exist yet, which lets the first half of the loop be
  // made before the second.
  stdfs::create_symlink(loop_b, loop_a);
  stdfs::create_symlink(loop_a, loop_b);
  const stdfs::path gone = data / "gone.wav";
  stdfs::copy_file(admitted, gone, stdfs::copy_options::overwrite_existing);
  // Admission has to come while the file still exists. Removing it afterwards is what separates
  // "offline" from the refusal that a never admitted missing path gets.
  ASSERT_TRUE(registry->admit_media_file(*token, gone.string(), media::MediaKind::Audio).ok());
  stdfs::remove(gone);

  struct Case {
    std::string path;
    std::string answer;  // the refusal, or "offline" / "probed"
  };
  // Links are judged by where they lead: the one to the admitted clip is probed, the one to an
  // unadmitted file is refused. A bare "given.wav" is refused too, as a relative name is not
  // looked up among the admitted files.
  const std::vector<Case> cases{
      {"/etc/shadow", "ERR MEDIA_SOURCE_UNADMITTED"},
      {to_shadow.string(), "ERR MEDIA_SOURCE_UNADMITTED"},
      {"given.wav", "ERR MEDIA_SOURCE_UNADMITTED"},
      {"../../etc/passwd", "ERR MEDIA_SOURCE_UNADMITTED"},
      {other.string(), "ERR MEDIA_SOURCE_UNADMITTED"},
      {(data / "missing.wav").string(), "ERR MEDIA_SOURCE_UNADMITTED"},
      {"/nowhere/at/all.wav", "ERR MEDIA_SOURCE_UNADMITTED"},
      {loop_a.string(), "ERR MEDIA_SOURCE_UNADMITTED"},
      {gone.string(), "offline"},
      {admitted.string(), "probed"},
      {to_admitted.string(), "probed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string reply = probe(c.path);
    if (c.answer.starts_with("ERR")) {
      // The whole reply is compared, so extra text telling a missing file from an existing one
      // would fail the test.
      EXPECT_EQ(reply, c.answer);
      continue;
    }
    ASSERT_FALSE(reply.starts_with("ERR")) << reply;
    const json::Value record = json::Value::parse(reply);
    EXPECT_EQ(record["offline"], c.answer == "offline") << reply;
    if (c.answer == "probed") {
      EXPECT_EQ(record["kind"], "audio") << reply;
    }
  }
  // The window owns what it was given: another window is refused it.
  EXPECT_EQ(commands::testing::call_and_wait(dispatcher, "nle_probe_asset",
                                             json::to_compact(json::Value{{"path", admitted.string()}}), "main"),
            "ERR MEDIA_SOURCE_UNADMITTED");
}

TEST_F(ProbeCommands, ProbeAnswersOfflineAndWaitsForUpdates) {
  const std::string missing = (data / "missing.wav").string();
  // Four bytes are no playable sound, but they give the admission a file to work on.
  testing::spit(missing, "RIFF");
  auto owner = registry->begin_media_owner_epoch("nle-editor", "package");
  ASSERT_TRUE(owner.ok());
  ASSERT_TRUE(registry->admit_media_file(*owner, missing, media::MediaKind::Audio).ok());
  std::filesystem::remove(missing);
  const std::string reply = call("nle_probe_asset", json::to_compact(json::Value{{"path", missing}}));
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  EXPECT_EQ(json::Value::parse(reply)["offline"], true) << reply;

  const std::string no_path = call("nle_probe_asset", "{}");
  EXPECT_TRUE(no_path.starts_with("ERR ")) << no_path;
  // The error has to name the missing argument, not merely report a failure.
  EXPECT_NE(no_path.find("path"), std::string::npos) << no_path;

  auto gate = states.standalone_gate;
  ASSERT_TRUE(gate);
  // The value returned here is needed again below to lift the freeze.
  auto frozen = gate->prepare_update_standalone_inventory();
  ASSERT_TRUE(frozen.ok());
  const stdfs::path file = data / "clip.wav";
  testing::spit(file, "RIFF");
  auto token = registry->begin_media_owner_epoch("nle-editor", "package");
  ASSERT_TRUE(token.ok());
  // Admitted while the gate is frozen, under the epoch just begun, so the refusal that follows
  // comes from the gate and not from a lack of admission.
  ASSERT_TRUE(registry->admit_media_file(*token, file.string(), media::MediaKind::Audio).ok());
  const auto before = stdfs::last_write_time(file);
  EXPECT_EQ(call("nle_probe_asset", json::to_compact(json::Value{{"path", file.string()}})),
            "ERR NLE_UPDATE_STANDALONE_FROZEN");
  EXPECT_EQ(stdfs::last_write_time(file), before);
  // A refused call leaves nothing counted in the gate, and neither does the finished one at the
  // end.
  EXPECT_EQ(gate->count(), 0u);
  ASSERT_TRUE(gate->release_update_standalone_inventory(*frozen).ok());
  // The same call gets through once the freeze is lifted. The file still holds only four bytes, so
  // content without readable streams is answered with a record and not with an error.
  EXPECT_FALSE(call("nle_probe_asset", json::to_compact(json::Value{{"path", file.string()}})).starts_with("ERR"));
  EXPECT_EQ(gate->count(), 0u);
}

}  // namespace
}  // namespace vexlo::nle
