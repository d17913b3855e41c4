// nle_import_captions through the dispatcher: SRT and WebVTT files admitted
// for the window's package become caption documents in its owned media;
// the table covers the reading limits, the encoding, a file changed after
// admission and the dialog. nle_store_captions: the editor's edited cues
// become a new document beside the old one, and broken cues write nothing.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "../nle_packages/media_chooser_stand_in.h"
#include "../nle_packages/package_fixture.h"
#include "model_fixture.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/nle/packages/media_chooser.h"
#include "vexlo/nle/packages/package_create.h"

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package;

namespace {

namespace stdfs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// The members at the end are built before the constructor body runs, so the body can hand them to
// the states and create the package on disk. Each test therefore starts with a new package,
// already bound to the window.
struct CaptionImport : testing::CaptionModelFixture {
  CaptionImport() {
    states.package_approvals = approvals;
    states.media_registry = registry;
    states.nle_media_chooser = chooser;
    EXPECT_TRUE(create_nle_package(package, testing::valid_document(1)).ok());
    auto store = media::resolve_local_media_grants_dir();
    EXPECT_TRUE(store.ok());
    // The window label has to match the one call() sends with each command. Binding comes after
    // the package is created and needs the three shared objects the states also hold, so that the
    // commands see this binding.
    EXPECT_TRUE(media::bind_window_to_package(*approvals, *store, *registry, "nle-editor", package.string()).ok());
  }
  media::MediaOwnerToken token() {
    return media::bind_package_media_owner(*approvals, *registry, "nle-editor")->token;
  }
  // Writes and admits a caption file, then imports it.
  std::string import(const std::string& name, const std::string& bytes) {
    // Writing comes before admission because a file whose bytes change after it was admitted is
    // refused. Tests that need the two steps apart use call_import directly.
    const stdfs::path file = data / name;
    write_bytes(file, bytes);
    EXPECT_TRUE(registry->admit_media_file(token(), file.string(), media::MediaKind::Text).ok());
    return call_import(file.string());
  }
  std::string call_import(const std::optional<std::string>& source) {
    // Without a source the sourcePath key is left out, not sent as null, and the command then asks
    // the chooser for a file.
    json::Value args{{"projectPath", package.string()}};
    if (source) args["sourcePath"] = *source;
    return call("nle_import_captions", json::to_compact(args));
  }
  std::vector<stdfs::path> owned() const {
    std::vector<stdfs::path> out;
    // This form of the iterator throws when the folder is missing, so a package without
    // media/owned fails the test and does not pass as empty. The order of the entries is
    // unspecified; callers use just the count.
    for (auto& e : stdfs::directory_iterator(package / "media" / "owned")) out.push_back(e.path());
    return out;
  }

  // Built from the base fixture's data folder, which exists by then because base members are
  // initialised first.
  stdfs::path package = data / "Film.vexlo";
  std::shared_ptr<media::PackageMediaApprovals> approvals = std::make_shared<media::PackageMediaApprovals>();
  std::shared_ptr<media::LocalMediaRegistry> registry = std::make_shared<media::LocalMediaRegistry>();
  std::shared_ptr<testing::MediaChooserStandIn> chooser = std::make_shared<testing::MediaChooserStandIn>();
};

TEST_F(CaptionImport, FilesBecomeDocumentsInOwnedMedia) {
  // The two cues mix a comma and a point before the fraction. The last end, 01:00:00.25, has two
  // fraction digits that mean 250 ms, not 25: 3,600 s + 0.25 s gives the 3'600'250'000 us expected
  // below.
  const std::string srt = "1\n00:00:01,500 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 01:00:00.25\nBye\n";
  std::string bom_crlf = "\xEF\xBB\xBF";
  // Each line end becomes a carriage return and newline behind a UTF-8 byte order mark. The
  // expected row equals that of plain.srt, so neither may leak into the numbers or the text.
  for (char c : srt) bom_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Covers a note block, times without hours, settings after the end time and a cue text of two
  // lines. The first cue is expected as caption-1, so the number in an id is not a plain count of
  // the cues before it.
  const std::string vtt =
      "WEBVTT\n\nNOTE written by hand\n\n00:01.000 --> 00:02.000 align:start line:0\nOne\n\n"
      "00:00:02.500 --> 00:00:03.000\nTwo\nlines\n";
  struct Case {
    std::string name, bytes;
    // The duration is the end of the last cue, not the span between the first start and the last
    // end: short.srt runs from 1.5 s to 2 s and reports 2'000'000.
    std::uint64_t cues, duration_us;
    std::string first_id, first_text;
    std::string stored_text = {};  // the document as written, when the case pins it
  };
  const Case cases[] = {
      {"plain.srt", srt, 2, 3'600'250'000, "caption-0", "Hello"},
      {"windows.srt", bom_crlf, 2, 3'600'250'000, "caption-0", "Hello"},
      {"notes.vtt", vtt, 2, 3'000'000, "caption-1", "One"},
      {"own.json", R"({"cues":[{"id":"k","startUs":0,"endUs":7,"text":"x"}],"extra":true})", 1, 7, "k", "x"},
      // Written indented by two spaces; a JSON file's document as it came,
      // its members in its own order, its values unchanged (the number 1.50
      // written as 1.5).
      {"unordered.json",
       "{ \"extra\": true,\n  \"cues\": [ {\"text\":\"x\", \"endUs\":7, \"startUs\":0, \"id\":\"k\", \"w\":1.50} ] }",
       1, 7, "k", "x",
       "{\n  \"extra\": true,\n  \"cues\": [\n    {\n      \"text\": \"x\",\n      \"endUs\": 7,\n      \"startUs\": 0,\n"
       "      \"id\": \"k\",\n      \"w\": 1.5\n    }\n  ]\n}"},
      {"short.srt", "1\n00:00:01,500 --> 00:00:02,000\nHello\n", 1, 2'000'000, "caption-0", "Hello",
       "{\n  \"cues\": [\n    {\n      \"endUs\": 2000000,\n      \"id\": \"caption-0\",\n      \"startUs\": 1500000,\n"
       "      \"text\": \"Hello\"\n    }\n  ],\n  \"language\": \"auto\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one package and their documents pile up in it, so the count is compared with
    // the one before the import.
    const auto before = owned().size();
    const std::string reply = import(c.name, c.bytes);
    ASSERT_FALSE(reply.starts_with("ERR")) << reply;
    const json::Value record = json::Value::parse(reply);
    EXPECT_EQ(record["cueCount"], c.cues);
    EXPECT_EQ(record["durationUs"], c.duration_us);
    EXPECT_TRUE(record["resourceUrl"].is_string());
    const stdfs::path stored = record["path"].get<std::string>();
    // The reply holds a resolved path; canonical() keeps the comparison true when the scratch
    // folder is reached through a link.
    EXPECT_EQ(stored.parent_path(), stdfs::canonical(package / "media" / "owned"));
    EXPECT_TRUE(stored.filename().string().starts_with("captions-"));
    EXPECT_EQ(owned().size(), before + 1);
    const json::Value doc = json::Value::parse(read_bytes(stored));
    // Comparing bytes pins what parsing hides: the indent and the member order. Members of a
    // converted SRT cue come out alphabetically, endUs before id, while a JSON source keeps its
    // own order.
    if (!c.stored_text.empty()) {
      EXPECT_EQ(read_bytes(stored), c.stored_text);
    }
    EXPECT_EQ(doc["cues"][0]["id"], c.first_id);
    EXPECT_EQ(doc["cues"][0]["text"], c.first_text);
  }
  // The newline between the two text lines is kept and the one that ends the block is dropped.
  EXPECT_EQ(json::Value::parse(read_bytes(json::Value::parse(import("again.vtt", vtt))["path"].get<std::string>()))
                ["cues"][1]["text"],
            "Two\nlines");
}

TEST_F(CaptionImport, RefusalsWriteNothing) {
  // In UTF-8 the byte E9 opens a three-byte sequence, but a newline follows it, so the text cannot
  // be decoded. The timing line is good, which leaves the encoding as the reason for the refusal.
  std::string latin1 = "00:01.000 --> 00:02.000\ncaf\xE9\n";
  // One byte more than 32 * 1,048,576 = 33,554,432. The content has no timing either, so the
  // expected message also shows that the size is judged before the cues are.
  std::string big(33'554'433, 'a');
  // Block numbers in the messages start at 1, whereas the ids of imported cues start at 0. In the
  // second row the start 00:01 is accepted without a fraction, so the error names the end.
  const std::pair<std::string, std::string> cases[] = {
      {"1.5:00:00 --> 2:00:00\nx\n", "ERR Invalid caption start at block 1"},
      {"00:01 --> nope\nx\n", "ERR Invalid caption end at block 1"},
      {"no timing here\n", "ERR Caption file contains no valid cues"},
      {latin1, "ERR Caption file must be UTF-8"},
      {big, "ERR Caption file exceeds the 32 MiB safety limit"},
  };
  int n = 0;
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(expected);
    // A new name per case keeps each admission apart from the files before it.
    EXPECT_EQ(import("bad-" + std::to_string(n++) + ".srt", bytes), expected);
  }
  // A file changed after it was admitted is refused, not imported.
  const stdfs::path changed = data / "changed.srt";
  write_bytes(changed, "00:01.000 --> 00:02.000\nOne\n");
  ASSERT_TRUE(registry->admit_media_file(token(), changed.string(), media::MediaKind::Text).ok());
  { std::ofstream(changed, std::ios::app) << "\n00:03.000 --> 00:04.000\nTwo\n"; }
  // Calls the command directly, since import() would write the file and admit it again, which
  // would hide the change.
  EXPECT_EQ(call_import(changed.string()), "ERR MEDIA_CAPTION_SOURCE_CHANGED");
  // A path the page never had admitted.
  write_bytes(data / "stranger.srt", "00:01.000 --> 00:02.000\nOne\n");
  // Only the prefix is compared here; the next test pins the exact code.
  EXPECT_TRUE(call_import((data / "stranger.srt").string()).starts_with("ERR MEDIA_")) << "unadmitted";
  EXPECT_TRUE(owned().empty());
}

// A path the window was not given answers one refusal whether something
// stands there or not, and nothing is read; the same file given imports.
TEST_F(CaptionImport, AnUngivenPathAnswersAsAMissingOne) {
  const stdfs::path stranger = data / "private" / "stranger.srt";
  write_bytes(stranger, "00:01.000 --> 00:02.000\nOne\n");
  stdfs::create_directories(data / "private" / "folder.srt");
  // The list mixes an existing file, a missing one, folders and system paths, all of which must
  // give the same words, so the reply does not reveal which of them exist.
  const std::string paths[] = {stranger.string(),
                               (data / "private" / "missing.srt").string(),
                               (data / "private" / "folder.srt").string(),
                               (data / "private").string(),
                               "/etc/shadow",
                               "/root",
                               "/proc/1/environ",
                               "/nowhere/at/all.srt"};
  // Non-blocking, so that the read below returns at once when no event is queued and does not hang
  // the test.
  const int watch = ::inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The watch is added after the test's own write, so whatever it reports comes from the calls
  // that follow.
  ASSERT_GE(::inotify_add_watch(watch, stranger.c_str(), IN_OPEN | IN_ACCESS), 0);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call_import(path), "ERR MEDIA_SOURCE_UNADMITTED");
  }
  char events[4096];
  // A negative result means an empty queue: the file was neither opened nor read while the paths
  // were refused. This has to be checked before the import below, which does read the file.
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the ungiven file was opened";
  ::close(watch);
  EXPECT_TRUE(owned().empty());
  ASSERT_TRUE(registry->admit_media_file(token(), stranger.string(), media::MediaKind::Text).ok());
  const std::string reply = call_import(stranger.string());
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  EXPECT_EQ(json::Value::parse(reply)["cueCount"], 1);
}

TEST_F(CaptionImport, TheDialogChoosesOrCloses) {
  // An empty answer stands for a closed dialog, which is a null reply and not an error.
  chooser->answer = {};
  EXPECT_EQ(call_import(std::nullopt), "null");
  EXPECT_EQ(chooser->extensions, (std::vector<std::string>{"srt", "vtt", "json"}));
  EXPECT_FALSE(chooser->several);
  EXPECT_TRUE(owned().empty());

  const stdfs::path picked = data / "picked.srt";
  write_bytes(picked, "00:01.000 --> 00:02.000\nPicked\n");
  // This file is not admitted by the test, yet it imports: choosing it in the dialog is enough,
  // unlike a path sent by the page.
  chooser->answer = {picked.string()};
  const std::string reply = call_import(std::nullopt);
  ASSERT_FALSE(reply.starts_with("ERR")) << reply;
  EXPECT_EQ(json::Value::parse(reply)["cueCount"], 1);

  // The chooser would still answer with the good file, so the refusal comes from the package that
  // lost its project document.
  stdfs::remove(package / "project.json");
  EXPECT_EQ(call_import(std::nullopt).substr(0, 4), "ERR ");
}

TEST_F(CaptionImport, EditedCuesBecomeANewDocument) {
  // This name hides the fixture's data folder inside the test. The first cue ends at 3'000'000,
  // exactly where the second starts, and touching cues are accepted. The null words and the
  // language must survive the round trip.
  const json::Value data = json::Value::parse(
      R"({"cues":[{"id":"a","startUs":1000000,"endUs":3000000,"text":"Hello Vexlo","words":null},)"
      R"({"id":"b","startUs":3000000,"endUs":4500000,"text":"Bye\nnow"}],"language":"en"})");
  const auto store = [&](const json::Value& d) {
    return call("nle_store_captions", json::to_compact(json::Value{{"projectPath", package.string()}, {"data", d}}));
  };
  const std::string first = store(data);
  ASSERT_FALSE(first.starts_with("ERR")) << first;
  const json::Value record = json::Value::parse(first);
  EXPECT_EQ(record["cueCount"], 2);
  EXPECT_EQ(record["durationUs"], 4'500'000);
  EXPECT_TRUE(record["resourceUrl"].is_string());
  const stdfs::path stored = record["path"].get<std::string>();
  EXPECT_EQ(stored.parent_path(), stdfs::canonical(package / "media" / "owned"));
  EXPECT_TRUE(stored.filename().string().starts_with("captions-"));
  EXPECT_EQ(json::Value::parse(read_bytes(stored)), data);

  // A second save is another file; the first stays as it was, for an undo.
  json::Value edited = data;
  // A copy is edited, so the original value still serves to check the first file after the second
  // save.
  edited["cues"][0]["text"] = "Hello again";
  const std::string second = store(edited);
  ASSERT_FALSE(second.starts_with("ERR")) << second;
  EXPECT_NE(json::Value::parse(second)["path"], record["path"]);
  EXPECT_EQ(json::Value::parse(read_bytes(stored)), data);
  EXPECT_EQ(owned().size(), 2u);
}

TEST_F(CaptionImport, BrokenCuesAreRefusedAndWriteNothing) {
  const auto cue = [](const std::string& fields) { return R"({"cues":[)" + fields + "]}"; };
  const std::string ok = R"({"id":"a","startUs":0,"endUs":10,"text":"x"})";
  // Most rows spoil one property of a good cue. 1.0 is refused although its value is whole, and
  // equal start and end make an empty cue. 9007199254740992 is 2^53, one past the largest integer
  // a JavaScript number holds without ambiguity, and 16385 is 16384 + 1. The last row sends the
  // same good cue twice.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"language":"en"})", "ERR Caption cues are required"},
      {R"({"cues":[]})", "ERR Invalid caption count"},
      {cue(R"({"startUs":0,"endUs":10,"text":"x"})"), "ERR Caption id is required"},
      {cue(R"({"id":"a","startUs":1.0,"endUs":10,"text":"x"})"), "ERR Invalid caption start"},
      {cue(R"({"id":"a","startUs":-1,"endUs":10,"text":"x"})"), "ERR Invalid caption start"},
      {cue(R"({"id":"a","startUs":0,"endUs":"10","text":"x"})"), "ERR Invalid caption end"},
      {cue(R"({"id":"a","startUs":0,"endUs":10})"), "ERR Caption text is required"},
      {cue(R"({"id":"a","startUs":10,"endUs":10,"text":"x"})"), "ERR Invalid caption cue"},
      {cue(R"({"id":"a","startUs":0,"endUs":9007199254740992,"text":"x"})"), "ERR Invalid caption cue"},
      {cue(R"({"id":"a","startUs":0,"endUs":10,"text":" \n "})"), "ERR Invalid caption cue"},
      {cue(R"({"id":"a","startUs":0,"endUs":10,"text":")" + std::string(16385, 'w') + "\"}"), "ERR Invalid caption cue"},
      {cue(ok + "," + ok), "ERR Invalid caption cue"},
  };
  for (const auto& [data, expected] : cases) {
    SCOPED_TRACE(expected);
    // The arguments are joined as text so that a value such as 1.0 arrives exactly as written. The
    // package path is not escaped, so it must hold no quote or backslash.
    EXPECT_EQ(call("nle_store_captions", R"({"projectPath":")" + package.string() + R"(","data":)" + data + "}"),
              expected);
  }
  // Good cues for a package that is not the window's: its document is not
  // the one the window is bound to.
  const stdfs::path other = data / "Other.vexlo";
  // Other.vexlo is a valid package and the cue is good, which leaves the window's binding to
  // Film.vexlo as the one thing that does not fit.
  ASSERT_TRUE(create_nle_package(other, testing::valid_document(1)).ok());
  EXPECT_EQ(call("nle_store_captions", R"({"projectPath":")" + other.string() + R"(","data":)" + cue(ok) + "}"),
            "ERR REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_TRUE(owned().empty());
  // The folder may be absent or empty. exists() has to come first, because is_empty() throws for a
  // missing path.
  EXPECT_FALSE(stdfs::exists(other / "media" / "owned") && !stdfs::is_empty(other / "media" / "owned"));
}

}  // namespace
}  // namespace vexlo::nle
