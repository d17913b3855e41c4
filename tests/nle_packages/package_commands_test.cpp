// The package commands through the command table, on real package folders.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cctype>
#include <cstdint>
#include <limits>

#include "../commands/call_and_wait.h"
#include "../nle_document/doc_builder.h"
#include "../nle_jobs/recording_host.h"
#include "../nle_reels/reels_fixture.h"
#include "media_chooser_stand_in.h"
#include "package_fixture.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/commands/table.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/packages/asset_relink.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/commands/package_commands.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::nle::editor_commands::register_nle_packages_commands;
using vexlo::nle::editor_commands::reveal_export;
using vexlo::nle::packages::document_revision;
using vexlo::nle::packages::kPackageLayout;

namespace {

using json::Value;
using testing::TempDir;

// Drives the package commands by name and JSON text through a dispatcher, against folders in a
// temporary directory, and compares the replies and the files left on disk with what is expected.
// State objects belong to the fixture, so what one command binds, admits or grants is seen by
// later commands of the same test and by no other test. A refusal comes back as text starting with
// "ERR ", which call returns as it is and reply turns into a test failure. A path has to be
// admitted, through the chooser or straight in the registry, before a relink or consolidation may
// name it. PackageDialogs adds a scripted chooser and a package already bound to the window.
struct PackageCommands : ::testing::Test {
  // Registration runs before the members of states are filled, and tests set the media chooser
  // later still. The commands therefore have to look into states when they are called, not when
  // they are registered.
  PackageCommands() : app(host), runtime(1, 1), dispatcher(table, app, runtime) {
    register_nle_packages_commands(table, states, states, states, states, states, states);
    states.update_safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
    states.media_registry = std::make_shared<media::LocalMediaRegistry>();
    states.package_approvals = std::make_shared<media::PackageMediaApprovals>();
    states.nle = jobs;
  }
  std::string call(const std::string& name, const Value& args) {
    return commands::testing::call_and_wait(dispatcher, name, json::to_compact(args), "nle-editor");
  }
  // The reply as JSON, failing the test on a refusal.
  Value reply(const std::string& name, const Value& args) {
    // EXPECT_NE records the failure but does not stop the test, so a refusal yields an empty Value
    // here instead of an attempt to parse the error text as JSON.
    const std::string text = call(name, args);
    EXPECT_NE(text.rfind("ERR ", 0), 0u) << text;
    return text.rfind("ERR ", 0) == 0 ? Value() : json::parse_value(text).value();
  }
  testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> jobs = std::make_shared<JobRegistry>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  // Members are built in the order they are declared and destroyed in reverse. The table, app and
  // runtime handed to the dispatcher have to stay above it.
  commands::Dispatcher dispatcher;
  TempDir dir;
};

// The same request is made twice: the first creates the folder, the second has to be refused. The
// later cases each fail for another reason, and the last listing shows that none of them left
// anything behind.
TEST_F(PackageCommands, CreateWritesAWholePackageOnce) {
  const Value doc = testing::valid_document(1);
  Value got = reply("nle_create_project", {{"projectPath", (dir / "Demo").string()}, {"document", doc}});
  // The path was given without an extension; the command adds .vexlo and replies with the name it
  // really used.
  EXPECT_EQ(got["projectPath"], (dir / "Demo.vexlo").string());
  EXPECT_EQ(got["recovered"], false);
  EXPECT_EQ(got["document"], doc);
  EXPECT_EQ(testing::read_text(dir / "Demo.vexlo/project.json"), json::to_pretty(doc));
  for (auto folder : kPackageLayout) EXPECT_TRUE(std::filesystem::is_directory(dir / "Demo.vexlo" / std::string(folder)));
  // The parent folder holds the package and nothing else, so a temporary folder left over from the
  // write would fail here.
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"Demo.vexlo"});

  // The bare name Demo again leads to Demo.vexlo, so the check for an existing project has to come
  // after the extension is added.
  EXPECT_EQ(call("nle_create_project", {{"projectPath", (dir / "Demo").string()}, {"document", doc}}),
            "ERR NLE project already exists");
  testing::write_text(dir / "File.vexlo", "x");
  EXPECT_EQ(call("nle_create_project", {{"projectPath", (dir / "File.vexlo").string()}, {"document", doc}}),
            "ERR NLE project already exists");
  // The link points at nothing. A check that follows links would find no file there and go on, so
  // the link itself has to count as taken.
  std::filesystem::create_symlink(dir / "nowhere", dir / "Link.vexlo");
  EXPECT_EQ(call("nle_create_project", {{"projectPath", (dir / "Link").string()}, {"document", doc}}),
            "ERR NLE project already exists");

  // A width of 1 makes the sequence invalid. Validation has to come before any folder is made,
  // since the listing at the end has no Bad.vexlo.
  Value bad = doc;
  bad["sequences"]["s1"]["width"] = 1;
  EXPECT_EQ(call("nle_create_project", {{"projectPath", (dir / "Bad").string()}, {"document", bad}}),
            "ERR NLE sequence s1 is invalid");
  EXPECT_EQ(call("nle_create_project", {{"projectPath", "/"}, {"document", doc}}),
            "ERR NLE package path has no file name");
  // As a C string this path would end at the null byte and name the existing Demo. The reply about
  // the file name, rather than about an existing project, shows that the path was not cut short.
  EXPECT_EQ(call("nle_create_project", {{"projectPath", (dir / "Demo").string() + std::string(1, '\0') + "x"}, {"document", doc}}),
            "ERR NLE package path has no file name");
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"Demo.vexlo", "File.vexlo", "Link.vexlo"}));
}

TEST_F(PackageCommands, FailedWriteLeavesNoStagingAndNoPackage) {
  // Root can write into a folder without write permission, so the create would succeed and the
  // test would say nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  std::filesystem::create_directories(dir / "ro");
  // Read and execute without write lets the folder be entered and listed, while creating anything
  // in it fails.
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string got =
      call("nle_create_project", {{"projectPath", (dir / "ro/Demo").string()}, {"document", testing::valid_document()}});
  // EXPECT rather than ASSERT matters here: a failed check still goes on to the line that restores
  // the permissions.
  EXPECT_EQ(got.rfind("ERR ", 0), 0u) << got;
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
  EXPECT_TRUE(testing::names_in(dir / "ro").empty());
}

// A package with project.json at revision 7 and `build` applied.
std::filesystem::path package_with(const TempDir& dir, const std::string& name,
                                   const std::function<void(const std::filesystem::path&)>& build) {
  // Takes the name without its extension, unlike the commands, which accept either form.
  const std::filesystem::path root = dir / (name + ".vexlo");
  testing::write_text(root / "project.json", json::to_pretty(testing::valid_document(7)));
  // Runs after project.json is written, so build may add recovery files or replace project.json
  // itself, as the oversized and linked cases do.
  build(root);
  return root;
}

// Each row starts from a saved project.json at revision 7 and adds its own recovery files. Opening
// has to end at the row's revision and report how it got there.
TEST_F(PackageCommands, OpenRecoversEachCraftedPackage) {
  using testing::write_checkpoint;
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path&)> build;
    std::uint64_t revision;
    bool recovered;
    // Ids of the assets that replay brought in besides the saved a1. It stays empty when a
    // checkpoint supplies the document and no journal line is applied on top.
    std::vector<std::string> added;
    // What the reply tells the page about the recovery, "" for no report.
    const char* report;
  };
  const Row rows[] = {
      {"journal 3 8 9", [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(3) + testing::journal_line(8) + testing::journal_line(9)); },
       9, true, {"r8", "r9"},
       R"({"checkpointUnusable":false,"revision":9,"savedRevision":7,"unusedJournalLines":0})"},
      {"torn last line", [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + testing::journal_line(9).substr(0, 20)); },
       8, true, {"r8"}, R"({"checkpointUnusable":false,"revision":8,"savedRevision":7,"unusedJournalLines":1})"},
      {"stray 9.json",
       [](auto& r) {
         write_checkpoint(r, "00000000000000000007.json", 7);
         write_checkpoint(r, "9.json", 100);
         testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + testing::journal_line(9));
       },
       100, true, {}, R"({"checkpointUnusable":false,"revision":100,"savedRevision":7,"unusedJournalLines":0})"},
      {"newest checkpoint corrupt",
       [](auto& r) {
         // The valid checkpoint at 9 is not used as a fallback when the newer one cannot be
         // parsed. The document stays at the saved revision 7, with checkpointUnusable set to tell
         // the page why.
         write_checkpoint(r, "00000000000000000009.json", 9);
         testing::write_text(r / "recovery/checkpoints/00000000000000000010.json", "{");
       },
       7, false, {}, R"({"checkpointUnusable":true,"revision":7,"savedRevision":7,"unusedJournalLines":0})"},
      {"checkpoint deleted, its journal left",
       [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(11) + testing::journal_line(12)); },
       7, false, {}, R"({"checkpointUnusable":false,"revision":7,"savedRevision":7,"unusedJournalLines":2})"},
      {"patch kind clip", [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + testing::journal_line(9, "clip")); },
       8, true, {"r8"}, R"({"checkpointUnusable":false,"revision":8,"savedRevision":7,"unusedJournalLines":1})"},
      {"nothing to replay", [](auto&) {}, 7, false, {}, ""},
  };
  for (const Row& row : rows) {
    // The folder name comes from the row's index, as in p1 for the second row, because the row
    // names hold spaces and dots. Only the first name starts with j; a second such row would share
    // its folder.
    auto root = package_with(dir, row.name[0] == 'j' ? "j" : std::string("p") + std::to_string(&row - rows), row.build);
    const std::string before = testing::read_text(root / "project.json");
    Value got = reply("nle_open_project", {{"projectPath", root.string()}});
    EXPECT_EQ(document_revision(got["document"]), row.revision) << row.name;
    EXPECT_EQ(got["recovered"], row.recovered) << row.name;
    std::vector<std::string> added;
    for (auto& [key, v] : got["document"]["assets"].items())
      if (key != "a1") added.push_back(key);
    EXPECT_EQ(added, row.added) << row.name;
    // Compared as text, so the order of the members in the row's literal has to match the compact
    // output. A reply without the recovery member counts as "".
    EXPECT_EQ(got.contains("recovery") ? json::to_compact(got["recovery"]) : "", row.report) << row.name;
    EXPECT_EQ(testing::read_text(root / "project.json"), before) << row.name << ": a replay alone rewrites nothing";
  }

  // 65 << 20 is 68,157,440 bytes, one megabyte over the 67,108,864 allowed. The content is only
  // spaces, which is not valid JSON either, so this message shows that the size is checked before
  // parsing.
  auto big = package_with(dir, "big", [](auto& r) { testing::write_text(r / "project.json", std::string(65 << 20, ' ')); });
  EXPECT_EQ(call("nle_open_project", {{"projectPath", big.string()}}), "ERR NLE document exceeds 64 MB");
  EXPECT_EQ(call("nle_open_project", {{"projectPath", (dir / "missing").string()}}).rfind("ERR ", 0), 0u);

  // A project.json that is a link to a document elsewhere is not followed.
  auto linked = package_with(dir, "linked", [&](auto& r) {
    // The target is a valid document at revision 9, so the link is the only thing that can cause
    // the refusal.
    testing::write_text(dir / "elsewhere.json", json::to_pretty(testing::valid_document(9)));
    std::filesystem::remove(r / "project.json");
    std::filesystem::create_symlink(dir / "elsewhere.json", r / "project.json");
  });
  const std::string refused = call("nle_open_project", {{"projectPath", linked.string()}});
  EXPECT_EQ(refused.rfind("ERR read NLE document: ", 0), 0u) << refused;
}

TEST_F(PackageCommands, OpenRepairsRecordingAudioFromTheBoundaryOn) {
  // 1.25 s of audio; the clip spans 1,000,000 us (gap 250,000: repaired) or
  // 1,000,001 us (gap 249,999: untouched).
  for (std::uint64_t span : {1000000ull, 1000001ull}) {
    const auto root = dir / ("audio" + std::to_string(span) + ".vexlo");
    // 60,000 frames at 48,000 a second give the 1.25 s named above.
    testing::write_wav(root / "media/owned/voice.wav", 60000);
    Value doc = testing::audio_document(span);
    testing::write_text(root / "project.json", json::to_pretty(doc));
    const std::string before = testing::read_text(root / "project.json");
    Value got = reply("nle_open_project", {{"projectPath", root.string()}});
    const Value saved = json::parse_value(testing::read_text(root / "project.json")).value();
    // The recording lasts 1,250,000 us and the clip 1,000,000 us. The difference of 250,000 us
    // becomes sourceStartUs, so the clip plays the end of the recording. The repair goes into both
    // the reply and project.json.
    if (span == 1000000) {
      EXPECT_EQ(got["recovered"], true);
      EXPECT_EQ(got["document"]["tracks"]["ta"]["clips"][0]["sourceStartUs"], 250000);
      EXPECT_EQ(saved["assets"]["au"]["durationUs"], 1250000);
      EXPECT_EQ(saved["tracks"]["ta"]["clips"][0]["sourceStartUs"], 250000);
      EXPECT_FALSE(saved["assets"]["au"].contains("offline")) << "offline flags stay out of the file";
    } else {
      EXPECT_EQ(got["recovered"], false);
      // Below the boundary the file has to stay the same byte for byte, not merely hold equal
      // values.
      EXPECT_EQ(testing::read_text(root / "project.json"), before);
    }
    // Holds for both spans: the flag is worked out on opening and belongs to the reply, whether or
    // not a repair was made.
    EXPECT_EQ(got["document"]["assets"]["au"]["offline"], true) << "no recorded fingerprint";
  }
}

// A document both the validation and the typed reader accept.
Value evaluable_document() {
  // One clip of 1,000,000 us on a single video track, so that 0 and 500000, the times used below,
  // both fall inside it.
  Value clip = testing::clip_json("c1", 0, 1000000);
  clip["sourceDurationUs"] = 1000000;
  Value doc = testing::DocBuilder().sequence("s1", {"t1"}).track("t1", "video", {clip}).doc;
  doc["id"] = "doc-1";
  doc["assets"]["a1"]["id"] = "a1";
  doc["assets"]["a1"]["fingerprint"] = Value::object();
  return doc;
}

TEST_F(PackageCommands, EvaluateFrameChecksTheDocumentFirst) {
  Value doc = evaluable_document();
  // Only the version differs from the accepted document, so the refusal can come from nothing else
  // in it.
  Value v2 = doc;
  v2["documentVersion"] = 2;
  EXPECT_EQ(call("nle_evaluate_frame", {{"document", v2}, {"sequenceId", "s1"}, {"timeUs", 0}, {"quality", "q"}}),
            "ERR Unsupported Vexlo NLE project");
  // A fractional time is refused rather than rounded, and the message names both the argument and
  // the command.
  const std::string fractional =
      call("nle_evaluate_frame", {{"document", doc}, {"sequenceId", "s1"}, {"timeUs", 1.5}, {"quality", "q"}});
  EXPECT_EQ(fractional.rfind("ERR ", 0), 0u);
  EXPECT_EQ(fractional,
            "ERR invalid args `timeUs` for command `nle_evaluate_frame`: invalid type: floating point `1.5`, expected i64");
  // A time before the start is the start's frame; one past the signed range is refused.
  Value early = reply("nle_evaluate_frame", {{"document", doc}, {"sequenceId", "s1"}, {"timeUs", -250000}, {"quality", "q"}});
  EXPECT_EQ(early["timeUs"], 0);
  // The largest unsigned value, 18446744073709551615, lies above the signed limit of
  // 9223372036854775807. Wrapped round it would be -1 and pass as a time before the start, so it
  // has to be refused instead.
  const std::string huge = call("nle_evaluate_frame", {{"document", doc}, {"sequenceId", "s1"},
                                                       {"timeUs", std::numeric_limits<std::uint64_t>::max()},
                                                       {"quality", "q"}});
  EXPECT_EQ(huge.rfind("ERR invalid args `timeUs` for command `nle_evaluate_frame`: invalid value: integer", 0), 0u)
      << huge;
  // Quality is handed back unchanged and not checked against a list. The empty string and the one
  // with quotes also show that it survives the trip through JSON.
  for (const char* quality : {"preview", "", "anything \"at all\""}) {
    Value got = reply("nle_evaluate_frame", {{"document", doc}, {"sequenceId", "s1"}, {"timeUs", 500000}, {"quality", quality}});
    EXPECT_EQ(got["quality"], quality);
    EXPECT_EQ(got["sequenceId"], "s1");
  }
  const std::string unknown =
      call("nle_evaluate_frame", {{"document", doc}, {"sequenceId", "s9"}, {"timeUs", 0}, {"quality", "q"}});
  EXPECT_EQ(unknown.rfind("ERR ", 0), 0u) << unknown;
}

TEST_F(PackageCommands, RevealExportTable) {
  // Registers a job and sets its phase and output path directly, so no export has to run. The id
  // it returns is what reveal_export looks up.
  auto job = [&](const std::string& kind, const std::string& phase, std::optional<std::string> output) {
    auto made = jobs->register_nle_job(kind, 1, "test").value();
    made->with_progress([&](JobProgress& p) {
      p.phase = phase;
      p.output_path = output;
    });
    return made->snapshot().job_id;
  };
  testing::write_text(dir / "out/export.mp4", "mp4");
  testing::write_text(dir / "gone/export.mp4", "mp4");
  const std::string finished = job("export", "completed", (dir / "out/export.mp4").string());
  const std::string deleted = job("export", "completed", (dir / "gone/export.mp4").string());
  // Removes the file after the job has recorded it but leaves its folder in place. The check
  // therefore has to look for the file, not only for the folder to be opened.
  std::filesystem::remove(dir / "gone/export.mp4");
  struct Row {
    std::string id;
    // The proxy row names a file that exists, so its kind alone refuses it. A path of two spaces
    // counts as no path at all, which gives a different message from a file that has gone.
    std::string expected;
  } rows[] = {
      {"nope", "NLE job does not exist"},
      {job("export", "running", std::nullopt), "Only a completed NLE export can be shown in its folder"},
      {job("proxy", "completed", (dir / "out/export.mp4").string()), "Only a completed NLE export can be shown in its folder"},
      {job("export", "completed", std::string("  ")), "The completed NLE export has no published path"},
      {deleted, "The exported file is no longer available"},
      {finished, "opened " + (dir / "out").string()},
  };
  for (const Row& row : rows) {
    std::string opened;
    // The callback takes the place of opening a folder on the desktop and records which one was
    // asked for: the parent of the exported file.
    auto st = reveal_export(*jobs, row.id, [&](const std::filesystem::path& folder) {
      opened = "opened " + folder.string();
      return Status{};
    });
    // If reveal_export reported success without calling the callback, opened would still be empty
    // and the row would fail.
    EXPECT_EQ(st.ok() ? opened : st.error().message, row.expected) << row.id;
  }
}

}  // namespace
}  // namespace vexlo::nle

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::kMediaDialogExtensions;
using vexlo::nle::packages::kRelinkDialogExtensions;
using vexlo::nle::packages::replacement_media_kind;

namespace {

// Upper-case extensions are recognised. The longer .jpeg is not taken as an image and comes out as
// Video, as does a name without an extension; the dot in the folder a.b does not count as one.
TEST(RelinkKind, ByExtension) {
  EXPECT_EQ(replacement_media_kind("/a/clip.MOV"), media::MediaKind::Video);
  EXPECT_EQ(replacement_media_kind("/a/photo.JPG"), media::MediaKind::Image);
  EXPECT_EQ(replacement_media_kind("/a/voice.WAV"), media::MediaKind::Audio);
  EXPECT_EQ(replacement_media_kind("/a/photo.jpeg"), media::MediaKind::Video);
  EXPECT_EQ(replacement_media_kind("/a.b/noext"), media::MediaKind::Video);
}

TEST_F(PackageCommands, RelinkChecksTheAdmittedFileThroughItsHandle) {
  // Creating the package also binds it to the window nle-editor, which the owner lookup below
  // relies on.
  reply("nle_create_project", {{"projectPath", (dir / "R").string()}, {"document", testing::valid_document()}});
  testing::write_wav(dir / "voice.wav", 48000);
  testing::write_wav(dir / "other.wav", 48000);
  auto approvals = states.package_approvals;
  auto registry = states.media_registry;
  // Goes from window to binding to owner token. The file has to be admitted under that token
  // before the command, called from the same window, may use it.
  auto binding = media::bind_package_media_owner(*approvals, *registry, "nle-editor");
  ASSERT_TRUE(binding.ok()) << binding.error().code;
  auto token = media::check_package_lock_owner(*approvals, *registry, *binding);
  ASSERT_TRUE(token.ok()) << token.error().code;
  // The canonical path is used for admission and for the command alike, so that a temporary folder
  // reached through a link does not yield two names for one file.
  const std::string voice = std::filesystem::canonical(dir / "voice.wav").string();
  ASSERT_TRUE(registry->admit_media_file(*token, voice, media::MediaKind::Audio).ok());

  fs::UniqueFd fd(::open(voice.c_str(), O_RDONLY | O_CLOEXEC));
  const std::uint64_t size = std::filesystem::file_size(voice);
  const std::string digest = media::partial_media_fingerprint(fd.get(), size).value();
  // The expected digest is given in capitals and has to match all the same, while the reply
  // carries the form the fingerprint function produces.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  Value got = reply("nle_relink_asset", {{"expected", {{"byteLength", size}, {"partialSha256", upper}}},
                                         {"replacementPath", voice}});
  EXPECT_EQ(got["probe"]["byteLength"], size);
  EXPECT_EQ(got["probe"]["partialSha256"], digest);
  EXPECT_EQ(got["probe"]["kind"], "audio");
  ASSERT_EQ(got["mediaResources"].size(), 1u);
  EXPECT_EQ(got["mediaResources"][0]["path"], voice);

  // The first row is one byte off in length with the right digest, so both parts have to agree. In
  // the second, other.wav has the same number of frames as voice.wav but was not admitted, and
  // that is refused before any mismatch is reported.
  struct Row {
    Value args;
    std::string expected;
  } rows[] = {
      {{{"expected", {{"byteLength", size + 1}, {"partialSha256", digest}}}, {"replacementPath", voice}},
       "ERR Replacement asset fingerprint does not match the offline media"},
      {{{"expected", {{"byteLength", size}, {"partialSha256", digest}}},
        {"replacementPath", std::filesystem::canonical(dir / "other.wav").string()}},
       "ERR MEDIA_SOURCE_UNADMITTED"},
  };
  for (const Row& row : rows) EXPECT_EQ(call("nle_relink_asset", row.args), row.expected) << row.args;
}

// The chooser the commands show, answering what a test chose in it.
struct PackageDialogs : PackageCommands {
  // The base fixture has already registered the commands, and the member initialisers below have
  // run, so chooser is ready to be put into states here.
  PackageDialogs() {
    states.nle_media_chooser = chooser;
    reply("nle_create_project", {{"projectPath", (dir / "R").string()}, {"document", testing::valid_document()}});
    testing::write_wav(dir / "voice.wav", 48000);
    // Half as many frames as voice.wav, so the two files differ in size and cannot pass for each
    // other in a relink.
    testing::write_wav(dir / "other.wav", 24000);
    voice = std::filesystem::canonical(dir / "voice.wav").string();
    other = std::filesystem::canonical(dir / "other.wav").string();
    fs::UniqueFd fd(::open(voice.c_str(), O_RDONLY | O_CLOEXEC));
    size = std::filesystem::file_size(voice);
    digest = media::partial_media_fingerprint(fd.get(), size).value();
  }
  // Looks the owner up afresh for each call and takes the results unchecked, so it needs the
  // package that the constructor has bound to the window.
  media::MediaOwnerToken owner() {
    auto approvals = states.package_approvals;
    auto registry = states.media_registry;
    auto binding = media::bind_package_media_owner(*approvals, *registry, "nle-editor");
    return media::check_package_lock_owner(*approvals, *registry, binding.value()).value();
  }
  // Asks by reopening the file as audio, so it suits only the WAV files here; a path admitted as
  // another kind may give false.
  bool admitted(const std::string& path) {
    return states.media_registry->reopen_admitted_media_source(owner(), path, media::MediaKind::Audio).ok();
  }
  // No package lease outlives its command, whatever the command replied.
  void expect_no_lease_left() {
    auto running = states.update_safety->running_task_kinds();
    // ASSERT_TRUE returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(running.ok());
    EXPECT_TRUE(running->empty());
  }
  Value expected_voice() const { return {{"byteLength", size}, {"partialSha256", digest}}; }
  std::shared_ptr<testing::MediaChooserStandIn> chooser = std::make_shared<testing::MediaChooserStandIn>();
  // Refers to the object that chooser owns, so it has to be declared after chooser.
  testing::MediaChooserStandIn& stand_in = *chooser;
  std::string voice, other, digest;
  std::uint64_t size = 0;
};

// With no replacementPath in the arguments the command asks the chooser. An empty answer is a
// cancel and replies null, not an error.
TEST_F(PackageDialogs, RelinkShowsOneFileChooserAndChecksTheChoice) {
  // Cancelled: null, and the lease completed.
  EXPECT_EQ(call("nle_relink_asset", {{"expected", expected_voice()}}), "null");
  EXPECT_EQ(stand_in.extensions, kRelinkDialogExtensions);
  EXPECT_FALSE(stand_in.several);
  expect_no_lease_left();

  // A chosen file of other content: refused, and no longer served.
  stand_in.answer = {other};
  EXPECT_EQ(call("nle_relink_asset", {{"expected", expected_voice()}}),
            "ERR Replacement asset fingerprint does not match the offline media");
  // The file had to be admitted to be probed, so a mismatch has to take that admission back.
  EXPECT_FALSE(admitted(other));
  expect_no_lease_left();

  // The right file: probed through its handle, admitted and granted.
  stand_in.answer = {voice};
  Value got = reply("nle_relink_asset", {{"expected", expected_voice()}});
  EXPECT_EQ(got["probe"]["path"], voice);
  EXPECT_EQ(got["probe"]["partialSha256"], digest);
  EXPECT_EQ(got["probe"]["kind"], "audio");
  ASSERT_EQ(got["mediaResources"].size(), 1u);
  EXPECT_EQ(got["mediaResources"][0]["path"], voice);
  EXPECT_TRUE(admitted(voice));

  // clip.jpeg counts as video and is refused as such.
  testing::write_text(dir / "clip.jpeg", "not a picture");
  // The file exists but holds plain text. Its extension makes it a video, and the reply is about
  // the type, not about a fingerprint that does not match.
  stand_in.answer = {(dir / "clip.jpeg").string()};
  EXPECT_EQ(call("nle_relink_asset", {{"expected", expected_voice()}}), "ERR MEDIA_TYPE_DENIED");
  // One showing for each of the four relinks: cancelled, other, voice and clip.jpeg. A refusal
  // must not bring the chooser up a second time.
  EXPECT_EQ(stand_in.shown, 4);
  expect_no_lease_left();
}

TEST_F(PackageDialogs, ChooseMediaPathsAdmitsEveryChosenFileInOrder) {
  // Cancelling gives an empty list here, where the relink command gives null.
  EXPECT_EQ(call("nle_choose_media_paths", Value::object()), "[]");
  EXPECT_EQ(stand_in.extensions, kMediaDialogExtensions);
  EXPECT_TRUE(stand_in.several);

  stand_in.answer = {other, voice};
  Value got = reply("nle_choose_media_paths", Value::object());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["path"], other);
  EXPECT_EQ(got[1]["path"], voice);
  // Each chosen file gets a URL of its own, even when both come from one showing.
  EXPECT_NE(got[0]["resourceUrl"], got[1]["resourceUrl"]);
  EXPECT_TRUE(admitted(other));

  testing::write_text(dir / "notes.txt", "x");
  stand_in.answer = {(dir / "notes.txt").string()};
  EXPECT_EQ(call("nle_choose_media_paths", Value::object()), "ERR MEDIA_TYPE_DENIED");
  stand_in.answer = {(dir / "missing.wav").string()};
  // Only the start of the code is checked: a missing file has to be refused as a media error,
  // whichever one it is.
  EXPECT_EQ(call("nle_choose_media_paths", Value::object()).rfind("ERR MEDIA_", 0), 0u);
  expect_no_lease_left();
}

TEST_F(PackageDialogs, ConsolidationCommandsCopyIntoTheWindowsPackage) {
  const std::filesystem::path package = std::filesystem::canonical(dir / "R.vexlo");
  stand_in.answer = {voice};
  // Called for its effect: choosing voice admits it for the window, and the consolidations below
  // would be refused without that.
  reply("nle_choose_media_paths", Value::object());

  Value one = reply("nle_consolidate_asset",
                    {{"projectPath", (dir / "R").string()}, {"assetPath", voice}, {"fingerprint", digest}});
  const std::filesystem::path copy = one["path"].get<std::string>();
  EXPECT_EQ(copy.parent_path(), package / "media/owned");
  // The copy is named after the fingerprint and a dash, followed by a part that the test leaves
  // open.
  EXPECT_EQ(copy.filename().string().rfind(digest + "-", 0), 0u);
  EXPECT_EQ(testing::read_text(copy), testing::read_text(voice));
  EXPECT_EQ(one["resourceUrl"].get<std::string>().find("://") != std::string::npos, true);

  Value doc = testing::valid_document();
  // An external location together with the matching fingerprint makes a1 an asset to be copied
  // into the package.
  doc["assets"]["a1"]["location"] = {{"ownership", "external"}, {"path", voice}};
  doc["assets"]["a1"]["fingerprint"] = {{"partialSha256", digest}, {"byteLength", size}};
  Value all = reply("nle_consolidate_project", {{"projectPath", package.string()}, {"document", doc}});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["assetId"], "a1");
  // The same source consolidated again gets a new file name; the earlier copy is not reused.
  EXPECT_NE(all[0]["path"], one["path"]);
  // Made by calling the function, not the command, so the window stays bound to R.vexlo and
  // Elsewhere.vexlo is a real package that is not its own.
  ASSERT_TRUE(create_nle_package(dir / "Elsewhere", testing::valid_document()).ok());
  const std::filesystem::path elsewhere = std::filesystem::canonical(dir / "Elsewhere.vexlo");

  // Each expected text is only a beginning. The entry that is just "ERR " accepts any refusal, and
  // the one for a missing project stops before the system's own wording.
  struct Row {
    std::string name;
    Value args;
    std::string window;
    std::string expected;
  } rows[] = {
      {"nle_consolidate_asset",
       {{"projectPath", package.string()}, {"assetPath", voice}, {"fingerprint", "abc"}},
       "nle-editor",
       "ERR Asset fingerprint is invalid"},
      {"nle_consolidate_asset",
       {{"projectPath", (dir / "Nowhere").string()}, {"assetPath", voice}, {"fingerprint", digest}},
       "nle-editor",
       // A project that is not there, named so beside its text.
       "ERR {\"cause\":\"missing\",\"code\":\"NLE_RECOVERY\",\"message\":\"read NLE document: "},
      {"nle_consolidate_asset",
       {{"projectPath", package.string()}, {"assetPath", voice}, {"fingerprint", digest}},
       "nle-unbound",
       "ERR PACKAGE_PATH_NOT_BOUND"},
      {"nle_consolidate_asset",
       {{"projectPath", package.string()}, {"assetPath", other}, {"fingerprint", digest}},
       "nle-editor",
       "ERR MEDIA_SOURCE_UNADMITTED"},
      {"nle_consolidate_project",
       {{"projectPath", package.string()}, {"document", {{"format", "x"}}}},
       "nle-editor",
       "ERR "},
      // Another package's document is not the window's: nothing read from it
      // is copied into the window's own.
      {"nle_consolidate_asset",
       {{"projectPath", elsewhere.string()}, {"assetPath", voice}, {"fingerprint", digest}},
       "nle-editor",
       "ERR REELS_DOCUMENT_PATH_MISMATCH"},
      {"nle_consolidate_project",
       {{"projectPath", elsewhere.string()}, {"document", doc}},
       "nle-editor",
       "ERR REELS_DOCUMENT_PATH_MISMATCH"},
  };
  // Taken after the two successful copies, so the comparison after the loop shows that no refused
  // row added or removed a file.
  const auto owned_before = testing::names_in(package / "media/owned");
  for (const Row& row : rows) {
    const std::string got =
        commands::testing::call_and_wait(dispatcher, row.name, json::to_compact(row.args), row.window);
    EXPECT_EQ(got.substr(0, row.expected.size()), row.expected) << row.name << " " << row.args;
  }
  EXPECT_EQ(testing::names_in(package / "media/owned"), owned_before);
  expect_no_lease_left();
}

// A package holding reels.json is read as a Reels project: its reels.json
// decides, whatever its project.json holds or whether it has one.
TEST_F(PackageDialogs, ConsolidationReadsAReelsPackageAsOne) {
  const std::filesystem::path package = std::filesystem::canonical(dir / "R.vexlo");
  stand_in.answer = {voice};
  reply("nle_choose_media_paths", Value::object());
  // Keeps the created text, because the cases below remove or overwrite project.json and a later
  // one needs the valid one back.
  const std::string project = testing::read_text(package / "project.json");
  const struct Case {
    const char* name;
    const char* reels;       // reels.json's text, or null: none
    const char* project;     // project.json's text, or null: the created one, or "" to remove it
    const char* refusal;     // the reply's beginning, or null: copied
  } cases[] = {
      {"an editor package", nullptr, nullptr, nullptr},
      {"a Reels package without project.json", "reels", "", nullptr},
      {"a Reels package beside a damaged project.json", "reels", "{", nullptr},
      {"a damaged reels.json beside a valid project.json", "{", nullptr, "ERR "},
  };
  // The cases share one package, so both files are removed and rebuilt each time; otherwise a
  // reels.json from one case would change the next.
  for (const Case& c : cases) {
    std::filesystem::remove(package / "reels.json");
    if (c.reels) {
      // The word reels in the table stands for a valid Reels project made by the fixture; other
      // text, such as a lone brace, is written as it is.
      testing::write_text(package / "reels.json",
                          std::string(c.reels) == "reels" ? json::to_compact(testing::reels_project()) : c.reels);
    }
    std::filesystem::remove(package / "project.json");
    if (!c.project) testing::write_text(package / "project.json", project);
    else if (*c.project) testing::write_text(package / "project.json", c.project);
    const std::string got = call("nle_consolidate_asset",
                                 {{"projectPath", package.string()}, {"assetPath", voice}, {"fingerprint", digest}});
    if (c.refusal) {
      EXPECT_EQ(got.substr(0, std::string(c.refusal).size()), c.refusal) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got.rfind("ERR", 0), std::string::npos) << c.name << ": " << got;
    }
  }
  expect_no_lease_left();
}

}  // namespace
}  // namespace vexlo::nle

namespace vexlo::nle {
namespace {

// Media chosen before the project was first saved travels into it: create
// grants the window's files to the new package and serves them under it.
TEST_F(PackageCommands, CreateGrantsMediaChosenBeforeTheFirstSave) {
  // Starts from the plain fixture because PackageDialogs would already have bound a package, and
  // this case needs a window that has none.
  auto chooser = std::make_shared<testing::MediaChooserStandIn>();
  testing::write_wav(dir / "voice.wav", 48000);
  const std::string voice = std::filesystem::canonical(dir / "voice.wav").string();
  chooser->answer = {voice};
  states.nle_media_chooser = chooser;
  // Choosing has to work without a package: the files are held for the window until one is
  // created.
  Value chosen = reply("nle_choose_media_paths", Value::object());
  ASSERT_EQ(chosen.size(), 1u);

  Value doc = testing::valid_document();
  doc["assets"]["a1"]["kind"] = "audio";
  doc["assets"]["a1"]["location"] = {{"ownership", "external"}, {"path", voice}};
  fs::UniqueFd fd(::open(voice.c_str(), O_RDONLY | O_CLOEXEC));
  const std::uint64_t size = std::filesystem::file_size(voice);
  // The recorded size and digest match the file, which is what lets the asset count as present
  // when the package is opened later.
  doc["assets"]["a1"]["fingerprint"] = {{"byteLength", size},
                                        {"partialSha256", media::partial_media_fingerprint(fd.get(), size).value()}};
  Value got = reply("nle_create_project", {{"projectPath", (dir / "First").string()}, {"document", doc}});
  ASSERT_TRUE(got.contains("mediaResources")) << got;
  ASSERT_EQ(got["mediaResources"].size(), 1u);
  EXPECT_EQ(got["mediaResources"][0]["path"], voice);

  // Opened again in a fresh window, the package still serves it.
  const std::string opened =
      commands::testing::call_and_wait(dispatcher, "nle_open_project",
                                       json::to_compact(Value{{"projectPath", (dir / "First.vexlo").string()}}),
                                       "nle-second");
  // Stops the test on a refusal, since the parse on the next line takes its result unchecked.
  ASSERT_NE(opened.rfind("ERR ", 0), 0u) << opened;
  Value again = json::parse_value(opened).value();
  ASSERT_EQ(again["mediaResources"].size(), 1u) << again;
  // A missing offline member is read as false, so the check passes whether the flag is left out or
  // set to false.
  EXPECT_FALSE(again["document"]["assets"]["a1"].value("offline", false));
}

}  // namespace
}  // namespace vexlo::nle
