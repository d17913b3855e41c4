// Caption files: the cue reader, adoption of generated captions into a
// package (containment, size, encoding, cue ends) and its command with window
// admission.
#include <gtest/gtest.h>

#include "../commands/call_and_wait.h"
#include "../nle_jobs/recording_host.h"
#include "../core/tool_run.h"
#include "vexlo/commands/dispatcher.h"
#include "../media/media_test_support.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"
#include "vexlo/nle/captions/caption_adoption.h"
#include "vexlo/nle/captions/caption_file.h"
#include "vexlo/nle/captions/captions_commands.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle {

using vexlo::nle::captions::adopt_generated_captions;
using vexlo::nle::captions::kCaptionNoCues;
using vexlo::nle::captions::kGeneratedCaptionsLimit;
using vexlo::nle::captions::parse_caption_file;
using vexlo::nle::captions::read_caption_time;
using vexlo::nle::captions::register_nle_captions_commands;
using vexlo::nle::captions::serialize_adopted_captions;

namespace {

namespace stdfs = std::filesystem;
using testing::scratch_dir;
using testing::spit;

// Returns the refusal message, or an empty string when the text parses, so a test can compare the
// whole message and read "" as success.
std::string parse_error(std::string_view text) {
  auto parsed = parse_caption_file(text);
  return parsed.ok() ? "" : parsed.error().message;
}

// The same cues must come out whichever way the text is wrapped: plain SRT, SRT with a byte-order
// mark and CRLF line ends, or WebVTT with its header and notes.
TEST(CaptionFile, SrtAndWebVtt) {
  const std::string srt = "1\n00:00:01,500 --> 00:00:02,000\nHello\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n";
  auto plain = parse_caption_file(srt);
  ASSERT_TRUE(plain.ok());
  // SRT has no place to state a language, so the reader fills in "auto".
  EXPECT_EQ((*plain)["language"], "auto");
  // The counter line "1" stays out of the text, and a cue's text lines are joined by a newline.
  EXPECT_EQ((*plain)["cues"][0]["text"], "Hello\nthere");
  EXPECT_EQ((*plain)["cues"][1]["endUs"], 4000000);
  // Rebuilds the same SRT behind a UTF-8 byte-order mark with every \n turned into \r\n; the
  // parsed document must equal the plain one in full, so no \r may survive in a cue's text.
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : srt) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(*parse_caption_file(crlf), *plain);

  auto vtt = parse_caption_file(
      "WEBVTT\n\nNOTE a note\n\n00:01.000 --> 00:02.000 align:start\nOne\n\n00:00:02.500 --> 00:00:03.000\nTwo\n");
  ASSERT_TRUE(vtt.ok());
  ASSERT_EQ((*vtt)["cues"].size(), 2u);
  // Ids count cues, not blocks: the header and the NOTE block come first, yet the first timed
  // block is caption-1.
  EXPECT_EQ((*vtt)["cues"][0]["id"], "caption-1");
  // The "align:start" setting after the end time is ignored, leaving 2 s as 2000000.
  EXPECT_EQ((*vtt)["cues"][0]["endUs"], 2000000);
  auto titled = parse_caption_file("WEBVTT Title\n\n00:01.000 --> 00:02.000\nOne\n");
  EXPECT_EQ((*titled)["cues"][0]["id"], "caption-1");
}

TEST(CaptionFile, TimesAndRefusals) {
  // The digits after the point are a decimal fraction, not a millisecond count: .25 is 250 ms, so
  // one hour and .25 gives 3600.25 s.
  EXPECT_EQ(read_caption_time("01:00:00.25"), 3'600'250'000u);
  // Outer spaces are trimmed, a comma serves as the decimal point and minutes may have one digit:
  // 60 + 30.5 s is 90'500'000.
  EXPECT_EQ(read_caption_time(" 1:30,5 "), 90'500'000u);
  // Hours must be whole; a fraction is refused there.
  EXPECT_EQ(read_caption_time("1.5:00:00"), std::nullopt);
  // A bare number without a colon is not a time.
  EXPECT_EQ(read_caption_time("12"), std::nullopt);
  // Negative seconds are read as zero, not refused.
  EXPECT_EQ(read_caption_time("00:-5"), 0u);
  // "1" has no colon, so the start is already unreadable and the message names the start, not the
  // end.
  EXPECT_EQ(parse_error("1 --> 2\nx\n"), "Invalid caption start at block 1");
  // The leading blank lines count as a block of their own, which makes the faulty one block 2.
  EXPECT_EQ(parse_error("\n\n00:01 --> nope\nx\n"), "Invalid caption end at block 2");
  // The first cue ends where it starts and the second has no text. Both are dropped without an
  // error of their own, and the refusal comes from nothing being left.
  EXPECT_EQ(parse_error("00:01 --> 00:01\nsame\n\n00:01 --> 00:02\n"), kCaptionNoCues);
  EXPECT_EQ(parse_error("00:01 --> 00:02 --> 00:03\nx\n"), kCaptionNoCues);
  EXPECT_EQ(parse_error(R"({"cues":5})"), kCaptionNoCues);
  // Behind a byte-order mark an empty cue list is refused, while the unmarked document below is
  // accepted with its empty list and its extra key.
  EXPECT_EQ(parse_error("\xEF\xBB\xBF{\"cues\":[]}"), kCaptionNoCues);
  auto kept = parse_caption_file(R"({"cues":[],"x":1})");
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ((*kept)["x"], 1);
}

// A scratch package holding nothing but its media/owned folders. The paths build on each other, so
// dir, root and owned must stay declared in this order.
struct Package {
  stdfs::path dir = scratch_dir("captions");
  stdfs::path root = dir / "Film.vexlo";
  stdfs::path owned = root / "media" / "owned";
  Package() { stdfs::create_directories(owned / "sub"); }
};

// Returns the refusal message, or "" when the file is adopted.
std::string adopt_error(const Package& p, const stdfs::path& file) {
  auto adopted = adopt_generated_captions(p.root.string(), file.string());
  return adopted.ok() ? "" : adopted.error().message;
}

TEST(CaptionAdoption, Table) {
  Package p;
  // The content is valid JSON captions, so the two refusals that reach this file can only come
  // from where it stands.
  spit(p.dir / "outside.json", R"({"cues":[]})");
  // The link's own name lies inside owned media and its target outside, so containment has to be
  // judged on the resolved path.
  stdfs::create_symlink(p.dir / "outside.json", p.owned / "captions-link.json");
  spit(p.owned / "captions-empty.json", "");
  // C3 opens a two-byte UTF-8 sequence and 28 cannot continue one, so the bytes are invalid
  // although the JSON around them is well formed.
  spit(p.owned / "captions-bad.json", "{\"cues\":[],\"t\":\"\xC3\x28\"}");
  spit(p.owned / "captions-none.json", "just words");
  spit(p.owned / "captions-num.json", R"({"cues":7})");
  const std::string outside = "Generated captions are outside project-owned media";
  // Three steps up from media/owned lead out of Film.vexlo to the scratch folder, where
  // outside.json does exist.
  EXPECT_EQ(adopt_error(p, p.owned / ".." / ".." / ".." / "outside.json"), outside);
  EXPECT_EQ(adopt_error(p, p.owned / "captions-link.json"), outside);
  EXPECT_TRUE(adopt_error(p, p.owned / "missing.json").starts_with("Resolve generated captions: "));
  EXPECT_EQ(adopt_error(p, p.owned / "captions-empty.json"),
            "Generated captions are empty or exceed the 32 MiB safety limit");
  EXPECT_TRUE(adopt_error(p, p.owned / "captions-bad.json").starts_with("Read generated captions as UTF-8: "));
  EXPECT_EQ(adopt_error(p, p.owned / "captions-none.json"), kCaptionNoCues);
  EXPECT_EQ(adopt_error(p, p.owned / "captions-num.json"), kCaptionNoCues);
  Package bare;
  // Neither the owned folder nor x.json exists now; the message names the project media, which
  // shows that the folder is resolved before the file.
  stdfs::remove_all(bare.owned);
  EXPECT_TRUE(adopt_error(bare, bare.root / "x.json").starts_with("Resolve project media: "));
}

TEST(CaptionAdoption, SizeLimitIsExact) {
  Package p;
  std::string body = R"({"cues":[{"endUs":5}]})";
  // Trailing spaces are legal after a JSON value, so the padded document stays valid at exactly
  // the limit and one more space can fail on size alone.
  body.resize(kGeneratedCaptionsLimit, ' ');
  spit(p.owned / "captions-big.json", body);
  EXPECT_EQ(adopt_error(p, p.owned / "captions-big.json"), "");
  spit(p.owned / "captions-big.json", body + " ");
  EXPECT_EQ(adopt_error(p, p.owned / "captions-big.json"),
            "Generated captions are empty or exceed the 32 MiB safety limit");
  stdfs::remove(p.owned / "captions-big.json");
}

TEST(CaptionAdoption, CuesEndsAndConvertedText) {
  Package p;
  spit(p.owned / "captions-a.json",
       R"({"cues":[{"endUs":7},{"endUs":9000},{"endUs":-4},{"endUs":1.5e9},{"endUs":9000},{},3]})");
  auto adopted = adopt_generated_captions(p.root.string(), (p.owned / "captions-a.json").string());
  ASSERT_TRUE(adopted.ok()) << adopted.error().message;
  // Every array entry counts as a cue, even {} and 3.
  EXPECT_EQ(adopted->cueCount, 7u);
  // The duration is the largest end that is a non-negative integer: -4 and the floating-point
  // 1.5e9 are passed over, which leaves 9000.
  EXPECT_EQ(adopted->durationUs, 9000u);
  EXPECT_EQ(adopted->path, stdfs::canonical(p.owned / "captions-a.json").string());
  EXPECT_EQ(adopted->fingerprint.file.byte_length, stdfs::file_size(p.owned / "captions-a.json"));
  const json::Value record = json::Value::parse(serialize_adopted_captions(*adopted));
  // Adoption by itself issues no resource URL, and the key is then left out of the record; the
  // command below does return one.
  EXPECT_FALSE(record.contains("resourceUrl"));
  EXPECT_TRUE(serialize_adopted_captions(*adopted).starts_with("{\"path\":"));

  // The adoption function accepts a file in a subfolder of owned media; the command is stricter
  // and refuses one there.
  spit(p.owned / "sub" / "captions.srt", "1\n00:00:01,000 --> 00:00:02,500\nHi\n");
  auto srt = adopt_generated_captions(p.root.string(), (p.owned / "sub" / "captions.srt").string());
  ASSERT_TRUE(srt.ok()) << srt.error().message;
  EXPECT_EQ(srt->cueCount, 1u);
  EXPECT_EQ(srt->durationUs, 2'500'000u);
  // The content decides the format, not the extension: WebVTT text in a .json file is converted
  // like any other.
  spit(p.owned / "captions-v.json", "WEBVTT\n\n00:01.000 --> 00:04.000\nHi\n");
  EXPECT_EQ(adopt_generated_captions(p.root.string(), (p.owned / "captions-v.json").string())->durationUs, 4'000'000u);
  // An empty cue list in JSON is adopted with zero cues and zero duration, whereas text that
  // yields no cues is refused.
  spit(p.owned / "captions-e.json", R"({"cues":[]})");
  auto empty = adopt_generated_captions(p.root.string(), (p.owned / "captions-e.json").string());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->cueCount, 0u);
  EXPECT_EQ(empty->durationUs, 0u);
}

// Runs the command through a real dispatcher. The dispatcher is built from table, app and runtime,
// so those members must be declared before it. The fixture keeps its own pointers to the approvals
// and the registry so that a test can change what the command consults between calls.
struct AdoptCommand : ::testing::Test {
  AdoptCommand() : app(host), runtime(1, 2), dispatcher(table, app, runtime) {
    register_nle_captions_commands(table, states, states, states, states, states, states);
    states.package_approvals = approvals;
    states.media_registry = registry;
  }
  // Returns the reply as text; a refusal starts with "ERR". The call is made as "nle-editor", the
  // same name the test passes when it approves the package's assets.
  std::string call(const stdfs::path& project, const stdfs::path& file) {
    return commands::testing::call_and_wait(
        dispatcher, "nle_adopt_generated_captions",
        json::to_compact(json::Value{{"projectPath", project.string()}, {"path", file.string()}}), "nle-editor");
  }
  Package p;
  nle::testing::RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<media::PackageMediaApprovals> approvals = std::make_shared<media::PackageMediaApprovals>();
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
};

// One call is repeated while grants and approvals are added, so the order of the steps matters:
// each refusal is checked before the step that lifts it.
TEST_F(AdoptCommand, AdmitsOnlyNamedFilesOfTheWindowsPackage) {
  const std::string cues = R"({"cues":[{"endUs":10}]})";
  spit(p.owned / "captions-1.json", cues);
  spit(p.owned / "sub" / "captions-2.json", cues);
  spit(p.owned / "captions-3.json", cues);
  {
    // Generated by this program: granted to the package as produced.
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().code;
    ASSERT_TRUE(media::register_grant_project(*store, p.root.string()).ok());
    // The grant takes the SHA-256 of the exact bytes written to captions-1.json, so the file must
    // not be rewritten after this.
    ASSERT_TRUE(media::grant_produced_media(*store, p.root.string(),
                                            media::testing::held((p.owned / "captions-1.json").string(),
                                                                 media::MediaKind::Text),
                                            sha256_bytes(cues))
                    .ok());
  }
  // The file is already granted, but the package has not been approved yet, and the grant alone
  // does not admit it.
  EXPECT_EQ(call(p.root, p.owned / "captions-1.json"), "ERR MEDIA_OWNER_PROJECT_MISMATCH");
  ASSERT_TRUE(media::approve_package_root(*approvals, p.root.string()).ok());
  // The document lists no assets, so the success below cannot come from the captions being named
  // in it.
  json::Value document = {{"assets", json::Value::object()}};
  ASSERT_TRUE(
      media::approve_package_document_assets(*approvals, nullptr, *registry, "nle-editor", p.root.string(), document)
          .ok());
  const std::string reply = call(p.dir / "Film", p.owned / "captions-1.json");  // extension added
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  const json::Value record = json::Value::parse(reply);
  EXPECT_TRUE(record["resourceUrl"].is_string()) << reply;
  EXPECT_EQ(record["cueCount"], 1);
  // This file was never granted either, yet the answer is about its type, so the check of name and
  // place comes before the check of the grant.
  EXPECT_EQ(call(p.root, p.owned / "sub" / "captions-2.json"), "ERR MEDIA_CAPTION_TYPE");
  // Named and placed as generated captions, but not granted as produced.
  EXPECT_EQ(call(p.root, p.owned / "captions-3.json"), "ERR MEDIA_GENERATED_UNTRUSTED");
  // A path outside the package's owned media answers alike whether or
  // not anything stands there.
  spit(p.dir / "somewhere.json", cues);
  // somewhere.json holds valid cues and nowhere.json does not exist, but both get the same
  // message. Inside owned media a missing file is told apart by "Resolve generated captions: ".
  for (const stdfs::path& elsewhere : {p.dir / "nowhere.json", p.dir / "somewhere.json", stdfs::path("/etc/shadow")})
    EXPECT_EQ(call(p.root, elsewhere), "ERR Generated captions are outside project-owned media") << elsewhere;
  // Another package's own captions are not looked at.
  const stdfs::path other = p.dir / "Other.vexlo";
  stdfs::create_directories(other / "media" / "owned");
  spit(other / "media" / "owned" / "captions-1.json", cues);
  EXPECT_EQ(call(other, other / "media" / "owned" / "captions-1.json"), "ERR MEDIA_OWNER_PROJECT_MISMATCH");
  // With an empty project path only the fact of a refusal is pinned, not its code.
  EXPECT_EQ(call("", p.owned / "captions-1.json").rfind("ERR ", 0), 0u);
}

}  // namespace
}  // namespace vexlo::nle
