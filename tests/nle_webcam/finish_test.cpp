// The finish road with real recordings made by ffmpeg: a ten-second live
// WebM without a duration (as a browser's recorder leaves it) streamed in
// 1 MiB chunks is remuxed, published under its final name, inserted into
// the document and recorded as the program's own file of the project; refusals leave the spool and mark nothing unconfirmed; the
// recording side's camera spool is adopted the same way, once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "upload_fixture.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/webcam/webcam_probe.h"
#include "vexlo/nle/packages/open_recovery.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/window_owners.h"
#include "vexlo/nle/webcam/webcam_finish.h"

namespace vexlo::nle {

using vexlo::nle::webcam::adopt_native_webcam_spool;
using vexlo::nle::webcam::adopt_owned_webcams;
using vexlo::nle::webcam::probe_recorded_webcam;
using vexlo::nle::webcam::publish_committed_webcam;
using vexlo::nle::packages::OwnedWebcamAdoption;
using vexlo::nle::packages::create_nle_package_layout;
using vexlo::nle::packages::probe_media_duration;
using vexlo::nle::packages::recover_package_on_open;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::nle_save_project;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::nle_update_retire;
using vexlo::nle::saving::nle_update_save;
using vexlo::nle::saving::session_window;

namespace {

// Each test gets a new package, section and dispatcher from Upload, while the recording is static
// and shared by all tests of the process. Tests may cut it or copy it but get it only as a const
// reference.
class Finish : public Upload {
 protected:
  // Ten seconds of live VP9 at 720p, several chunks' worth: made once for
  // the program, whichever suite asks first. The copy of the program the
  // kill test starts is handed its parent's bytes instead of making its own.
  static const std::string& recording() {
    static const std::string bytes = [] {
      // The variable holds a path, not the bytes. The kill test sets it between fork and exec, so
      // the child uploads from the same recording the parent holds and needs no second encoding.
      if (const char* given = ::getenv("VEXLO_WEBCAM_UPLOAD_RECORDING")) return testing::read_text(given);
      return make_live_webm();
    }();
    return bytes;
  }

  static std::string make_live_webm() {
    // The process id in the name keeps two test programs running at the same time from writing
    // over each other's file.
    const std::string path = "/tmp/vexlo-webcam-finish-" + std::to_string(::getpid()) + ".webm";
    // ffmpeg writes into a pipe, where it cannot seek back to the header once the length is known.
    // That is what leaves the WebM without a duration and gives the finish something to remux.
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t 10 -c:v libvpx-vp9 -deadline realtime "
        "-cpu-used 8 -b:v 2M -live 1 -f webm - | cat > '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string bytes = testing::read_text(path);
    std::filesystem::remove(path);
    return bytes;
  }

  // Begin, the recording in 1 MiB chunks, finish.
  std::string upload_and_finish(const std::string& bytes) {
    // The reply has the form {"sessionId":1,"bytesWritten":0}. Everything after the first colon is
    // handed to stoull, which reads the digits and stops at the comma, here giving 1.
    const std::string begun = begin(package);
    const std::uint64_t id = std::stoull(begun.substr(begun.find(':') + 1));
    // The position sent with a chunk equals the number of bytes sent before it. A recording of 2.5
    // MiB goes out at 0, 1048576 and 2097152, and substr cuts the last chunk to the 524288 bytes
    // that remain; an input of 31 bytes is one short chunk.
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20)
      EXPECT_FALSE(write_at(bytes.substr(at, 1 << 20), id, at).starts_with("ERR"));
    // The reply is handed back unchecked, because some tests expect a document here and others an
    // ERR text.
    return call("nle_finish_webcam_attachment", R"({"sessionId":)" + std::to_string(id) + "}");
  }

};

TEST_F(Finish, ALiveRecordingBecomesTheFirstTrack) {
  {
    // The project is registered with the grant store before the upload. The store object ends with
    // this block and the check after the finish resolves a new one, so that check does not lean on
    // state kept in this object.
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().message;
    ASSERT_TRUE(media::register_grant_project(*store, package.string()).ok());
  }
  ASSERT_GT(recording().size(), 1u << 20) << "more than one chunk";
  const std::string reply = upload_and_finish(recording());
  ASSERT_TRUE(reply.starts_with(R"({"projectPath":")" + package.string() + R"(","document":{)")) << reply.substr(0, 300);
  ASSERT_TRUE(reply.ends_with(R"(,"recovered":false})"));
  const std::vector<std::string> files = owned();
  // The long number is the fixture's pinned clock in microseconds, which is why the whole name can
  // be compared. Exactly one entry also means that neither a .partial file nor a remuxed copy is
  // left beside it.
  ASSERT_EQ(files, std::vector<std::string>{"webcam-1797501600123456-1.webm"}) << "no spool or remux left";
  const std::filesystem::path published = package / "media/owned" / files[0];
  EXPECT_TRUE(probe_recorded_webcam(published.string()).ok()) << "remuxed with a duration";
  {
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE(media::is_produced_media_grant(*store, package.string(), published.string(), "video"))
        << "the project trusts the recording as its own";
  }

  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  // Parsing the file and dumping it again must give the same bytes. The fixture wrote the document
  // in compact form, so this also shows that the finish rewrote the whole file.
  EXPECT_EQ(testing::read_text(package / "project.json"), stored.dump(2)) << "two-space JSON";
  // The fixture starts at revision 3, and one finished recording raises it by exactly one.
  EXPECT_EQ(stored["revision"], 4u);
  EXPECT_TRUE(stored["updatedAt"].get<std::string>().ends_with("+00:00"));
  const json::Value& order = stored["sequences"]["s1"]["trackIds"];
  ASSERT_EQ(order.size(), 2u);
  // The camera's track is looked up through the first id of the sequence's order, so the checks
  // below fail if the new track is put behind the existing one.
  const json::Value& track = stored["tracks"][order[0].get<std::string>()];
  const json::Value& clip = track["clips"][0];
  const json::Value& asset = stored["assets"][clip["assetId"].get<std::string>()];
  EXPECT_EQ(asset["kind"], "webcam");
  EXPECT_EQ(asset["location"]["path"], published.string());
  EXPECT_EQ(asset["frameRate"], (json::Value{{"numerator", 30}, {"denominator", 1}}));
  EXPECT_NEAR(clip["transform"]["scaleX"].get<double>(), 0.36, 1e-9);
  EXPECT_NEAR(clip["transform"]["positionX"].get<double>(), 705.6, 1e-9);
  EXPECT_NEAR(clip["transform"]["positionY"].get<double>(), 386.4, 1e-9);
  // The recording is 1280 by 720, and 1280 / 720 = 1.77778, which lies within the tolerance of
  // 1e-4 around 1.7778.
  EXPECT_NEAR(clip["effects"][0]["parameters"]["aspectRatio"].get<double>(), 1.7778, 1e-4);

  // Session 1 was used up by the successful finish, so a repeated call must be refused and cannot
  // insert the same recording a second time.
  EXPECT_EQ(call("nle_finish_webcam_attachment", R"({"sessionId":1})"), "ERR Webcam attachment session is closed");
  // The finish must give its reserved destination back. One that stayed reserved would make the
  // section count as busy and keep an update from freezing it.
  EXPECT_TRUE(section->destinations_in_use().empty());
  EXPECT_FALSE(section->cleanup_unconfirmed());
}

// The editor window with its document owner mounted on the package, as
// the page mounts it after opening the project.
class FinishBesideTheEditor : public Finish {
 protected:
  // The steps build on each other: the window is observed, session_window looks it up by its
  // label, the opened document is checked for that window, and the mount returns the owner id that
  // the later update calls pass. canonical() needs an existing path, which the base constructor
  // has already created.
  FinishBesideTheEditor() {
    states.window_inventory = inventory;
    states.nle_document_owners = owners;
    states.nle_document_sessions = sessions;
    EXPECT_TRUE(inventory->observe("nle-editor").ok());
    EXPECT_TRUE(create_nle_package_layout(package).ok());
    canonical = std::filesystem::canonical(package);
    auto window = session_window(saving(), "nle-editor");
    EXPECT_TRUE(window.ok());
    EXPECT_TRUE(check_document_session(*sessions, *window, opened, canonical).ok());
    auto mounted = nle_update_mount(saving(), "nle-editor", canonical.string(), 1, opened, true);
    EXPECT_TRUE(mounted.ok()) << mounted.error().code;
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
    // failed mount is only recorded. The guard keeps the failed result from being dereferenced,
    // and owner then stays empty.
    if (mounted.ok()) owner = *mounted;
  }
  // These are the same shared objects the constructor put into states. Direct calls from a test
  // and commands sent through the dispatcher therefore see one set of owners and sessions;
  // separate objects would hide the finish's write from the mounted owner.
  NleSavingServices saving() {
    NleSavingServices s;
    s.safety = safety;
    s.inventory = inventory;
    s.owners = owners;
    s.sessions = sessions;
    return s;
  }
  template <class R>
  static std::string text(const R& result) {
    return result.ok() ? "ok" : result.error().code;
  }

  // This initializer reads project.json, which works because the base class constructor has
  // written it before any member here is set up. The inventory below relies on the base's safety
  // object in the same way.
  json::Value opened = json::parse_value(testing::read_text(package / "project.json")).value();
  std::shared_ptr<update_safety::RuntimeWindowInventory> inventory =
      std::make_shared<update_safety::RuntimeWindowInventory>(*safety);
  std::shared_ptr<NleDocumentOwners> owners = std::make_shared<NleDocumentOwners>();
  std::shared_ptr<DocumentSessionRegistry> sessions = std::make_shared<DocumentSessionRegistry>();
  std::filesystem::path canonical;
  std::string owner;
};

// The finish writes project.json behind the mounted owner's back. The saves below succeed only if
// the owner has taken that write as the program's own; a change it does not know is answered with
// NLE_UPDATE_EXTERNAL_CHANGE, as the next test shows.
TEST_F(FinishBesideTheEditor, TheEditorsNextSaveGoesThrough) {
  const std::string reply = upload_and_finish(recording());
  ASSERT_TRUE(reply.starts_with(R"({"projectPath":)")) << reply.substr(0, 300);
  const json::Value finished = json::parse_value(reply).value()["document"];
  ASSERT_EQ(finished["revision"], 4u);

  // The page takes the reply's document as its own, edits on and saves.
  json::Value doc = finished;
  // The number after the owner id counts the page's changes: 1 at the mount, 2 for this change and
  // the save that belongs to it, 3 for the next edit.
  ASSERT_EQ(text(nle_update_changed(saving(), "nle-editor", owner, 2, doc, true)), "ok");
  ASSERT_EQ(text(nle_update_save(saving(), "nle-editor", owner, 2, doc)), "ok");
  // The page raises the revision itself, from the stored 4 to 5. The stored file is later compared
  // with this document as a whole, so the save must keep the revision it is given.
  doc["revision"] = 5;
  doc["sequences"]["s1"]["durationUs"] = 12'000'000;
  ASSERT_EQ(text(nle_update_changed(saving(), "nle-editor", owner, 3, doc, true)), "ok");
  ASSERT_EQ(text(nle_save_project(saving(), "nle-editor", canonical.string(), doc)), "ok");

  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  EXPECT_EQ(stored, doc);
  const json::Value& first = stored["tracks"][stored["sequences"]["s1"]["trackIds"][0].get<std::string>()];
  EXPECT_EQ(stored["assets"][first["clips"][0]["assetId"].get<std::string>()]["kind"], "webcam");
  EXPECT_EQ(text(nle_update_retire(saving(), "nle-editor", owner)), "ok");
}

TEST_F(FinishBesideTheEditor, AnotherProgramsChangeIsStillSeen) {
  // Another program rewrote project.json before the camera's finish: the
  // finish builds on that file, but the owner still reports the change.
  json::Value other = opened;
  // Only the duration differs. The revision stays at 3, the same as in the mounted document, so
  // the foreign write cannot be told by that number when the finish reads the file.
  other["sequences"]["s1"]["durationUs"] = 9'000'000;
  testing::write_text(package / "project.json", other.dump(2));
  const std::string reply = upload_and_finish(recording());
  ASSERT_TRUE(reply.starts_with(R"({"projectPath":)")) << reply.substr(0, 300);
  // The owner tries to save the document it was mounted with. The check after it shows that the
  // other program's duration survived both the finish, which built on it, and this refused save.
  EXPECT_EQ(text(nle_update_save(saving(), "nle-editor", owner, 1, opened)), "NLE_UPDATE_EXTERNAL_CHANGE");
  EXPECT_EQ(json::parse_value(testing::read_text(package / "project.json")).value()["sequences"]["s1"]["durationUs"],
            9'000'000);
}

TEST_F(Finish, RefusedRecordingsKeepTheirSpool) {
  // All 31 bytes arrived, so both numbers in the message agree, and the upload is still refused
  // before any probing. The 4096 bytes below get further, to the probe and then the remux, and
  // fail there.
  EXPECT_EQ(upload_and_finish(std::string(31, 'x')), "ERR Webcam attachment is incomplete (31/31)");
  const std::string garbage = upload_and_finish(std::string(4096, 'x'));
  EXPECT_TRUE(garbage.starts_with("ERR Recorded webcam is invalid: Recorded webcam validation failed (")) << garbage;
  EXPECT_NE(garbage.find("; timestamp remux failed: "), std::string::npos) << "FFmpeg's own words: " << garbage;
  EXPECT_EQ(owned().size(), 2u + 0u) << "both spools stay for the next open's recovery";
  // The flag matters beyond this upload: once it is set, the section refuses to be frozen for an
  // update.
  EXPECT_FALSE(section->cleanup_unconfirmed()) << "a refused recording leaves nothing unknown";
  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  EXPECT_EQ(stored["revision"], 3u);
}

// None of these files exists. The rows must still fail with the message about the destination,
// which shows that the names are judged before the disk is touched. Each row breaks one rule: the
// prefix, the extension, the folder, or the spool being the destination plus .partial.
TEST_F(Finish, PublicationChecksTheNamesFirst) {
  const std::filesystem::path owned_dir = package / "media/owned";
  const struct {
    const char* name;
    std::filesystem::path spool, destination;
  } cases[] = {
      {"not webcam-", owned_dir / "camera-1.webm.partial", owned_dir / "camera-1.webm"},
      {"not .webm", owned_dir / "webcam-1.mkv.partial", owned_dir / "webcam-1.mkv"},
      {"not in owned", package / "media/webcam-1.webm.partial", package / "media/webcam-1.webm"},
      {"another spool", owned_dir / "webcam-2.webm.partial", owned_dir / "webcam-1.webm"},
  };
  for (const auto& c : cases) {
    auto published = publish_committed_webcam(c.spool, c.destination);
    ASSERT_FALSE(published.ok()) << c.name;
    EXPECT_EQ(published.error().message, "Native webcam publication destination is invalid") << c.name;
  }
  // Nothing stands between webcam- and .webm, yet the name passes the check. The call then fails
  // for the missing spool, with a different message.
  auto missing = publish_committed_webcam(owned_dir / "webcam-.webm.partial", owned_dir / "webcam-.webm");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message, "Native webcam publication destination is invalid") << "webcam-.webm is a name";
}

TEST_F(Finish, TheRecordingSidesSpoolIsAdoptedOnce) {
  const std::filesystem::path native = dir / "webcam-4242-1-1797501600000000000.webm.partial";
  testing::write_text(native, recording());
  // The project is given as Talk without its extension, and the recording still lands in
  // Talk.vexlo. The published name is the spool's own name without .partial, not one made from the
  // clock.
  ASSERT_TRUE(adopt_native_webcam_spool(*section, dir / "Talk", native).ok());
  EXPECT_EQ(owned(), std::vector<std::string>{"webcam-4242-1-1797501600000000000.webm"});
  EXPECT_TRUE(std::filesystem::exists(native)) << "the recording side removes its own spool";
  // The spool still exists, so a second call is possible. Revision 4 and two tracks afterwards
  // show that it changed nothing in the document.
  ASSERT_TRUE(adopt_native_webcam_spool(*section, package, native).ok()) << "already committed: only checked";
  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  EXPECT_EQ(stored["revision"], 4u);
  EXPECT_EQ(stored["sequences"]["s1"]["trackIds"].size(), 2u);

  // The first name lacks the webcam- prefix, the second the .webm part. Both files are written
  // first, so the refusal is about the name and not about a missing file.
  for (const char* bad : {"camera-1.webm.partial", "webcam.partial"}) {
    testing::write_text(dir / bad, "x");
    auto adopted = adopt_native_webcam_spool(*section, package, dir / bad);
    ASSERT_FALSE(adopted.ok()) << bad;
    EXPECT_EQ(adopted.error().message, "Invalid native camera spool") << bad;
  }
}

// Runs only as the child of the next test: uploads two thirds of the
// recording into the package it is given, then waits to be killed.
TEST_F(Finish, UploadingChild) {
  const char* where = ::getenv("VEXLO_WEBCAM_UPLOAD_PACKAGE");
  if (!where) GTEST_SKIP() << "only as the child of KilledInTheMiddleOfAnUpload";
  const std::string begun = begin(where);
  // A new process has a new section, so its first session is number 1. The writes below pass that
  // number directly.
  ASSERT_EQ(begun, progress(1, 0));
  // For 3,000,000 bytes, part is 2,000,000: seven chunks of 262144 bytes and a last one of 164992,
  // which std::min cuts so that nothing beyond part is sent.
  const std::size_t part = recording().size() * 2 / 3;
  for (std::size_t at = 0; at < part; at += 256 << 10)
    ASSERT_FALSE(write_at(recording().substr(at, std::min<std::size_t>(256 << 10, part - at)), 1, at).starts_with("ERR"));
  std::printf("written\n");
  // stdout is a pipe here and is buffered in full. Without the flush the word would stay in the
  // child's buffer while it pauses, and the parent would wait in read without end.
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST_F(Finish, KilledInTheMiddleOfAnUploadTheNextOpenAdoptsIt) {
  const std::filesystem::path handed = dir / "recording.webm";
  testing::write_text(handed, recording());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The child replaces itself with a fresh run of the test program instead of going on in the
  // forked copy, so it builds its own fixture and shares only the package on disk with the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], 1);
    ::setenv("VEXLO_WEBCAM_UPLOAD_PACKAGE", package.c_str(), 1);
    ::setenv("VEXLO_WEBCAM_UPLOAD_RECORDING", handed.c_str(), 1);
    // On Linux this link names the running binary, whatever the working directory or the way the
    // test was started.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=Finish.UploadingChild", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buf[256];
  // gtest prints its own lines first and a read may end in the middle of the word, so the output
  // is collected and searched as a whole. The parent has closed its write end, so a child that
  // dies early ends the loop with a read of 0.
  for (ssize_t n; said.find("written") == std::string::npos && (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ASSERT_NE(said.find("written"), std::string::npos) << said;
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting until the child is gone makes sure that nothing writes to the package any more when
  // its files are listed.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::vector<std::string> left = owned();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].ends_with(".webm.partial")) << left[0];
  // A spool that cannot be made whole stays, logged, and the project opens.
  testing::write_text(package / "media/owned/webcam-1-9.webm.partial", std::string(4096, 'x'));

  // The destinations passed are those of this process's section. The upload ran in the child, so
  // the set is empty and the child's spool is not taken for one in use.
  const OwnedWebcamAdoption adopt = [this](json::Value& document, const std::filesystem::path& at) {
    return adopt_owned_webcams(document, at, section->destinations_in_use());
  };
  auto opened = recover_package_on_open(std::filesystem::canonical(package), package, probe_media_duration, adopt);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_TRUE(opened->recovered);
  const std::string adopted = left[0].substr(0, left[0].size() - std::string_view(".partial").size());
  // In name order webcam-1-9 comes before webcam-1797..., because '-' sorts before '7'. The broken
  // spool keeps its name, and the other one has lost only its .partial ending.
  EXPECT_EQ(owned(), (std::vector<std::string>{"webcam-1-9.webm.partial", adopted}));
  const json::Value stored = json::parse_value(testing::read_text(package / "project.json")).value();
  // One recording was adopted, so the revision rises by one; the broken spool adds nothing.
  EXPECT_EQ(stored["revision"], 4u);
  const json::Value& track = stored["tracks"][stored["sequences"]["s1"]["trackIds"][0].get<std::string>()];
  EXPECT_EQ(stored["assets"][track["clips"][0]["assetId"].get<std::string>()]["location"]["path"],
            (package / "media/owned" / adopted).string());
  EXPECT_TRUE(probe_recorded_webcam((package / "media/owned" / adopted).string()).ok());

  auto again = recover_package_on_open(std::filesystem::canonical(package), package, probe_media_duration, adopt);
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->recovered) << "an adopted recording is not adopted twice";
}

}  // namespace
}  // namespace vexlo::nle
