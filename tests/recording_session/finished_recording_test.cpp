// A finished recording's receipts and the holds of an update preparation:
// the outputs are checked against the receipts that hold the saved files,
// and a held quick video keeps every new recording out until the
// preparation lets go of it.
#include <gtest/gtest.h>

#include <functional>

#include "vexlo/recording_session/finished_recording.h"
#include "../core/scratch_dir.h"
#include "../media/recording_package_support.h"
#include "vexlo/media/media_grants.h"
#include "../update_safety/fixtures.h"

namespace vexlo::recording_session {
namespace {

using Kind = RecordingOutputReceipt::Kind;
using testing::write_text;

// Success becomes an empty string, so a table can hold the expected code of passing and failing
// cases in one column. The template below does the same for results that carry a value.
std::string code_of(const Status& s) { return s.ok() ? "" : s.error().code; }
template <class T>
std::string code_of(const Result<T>& r) {
  return r.ok() ? "" : r.error().code;
}

// A receipt that names a path but carries neither a hold on a file nor a package record, for the
// cases where a matching path alone must not be enough.
ReceiptRef bare(Kind kind, std::string path) {
  return std::make_shared<const RecordingOutputReceipt>(RecordingOutputReceipt{kind, std::move(path), {}, nullptr});
}

// A file written as the recorder writes one, and its writer's record of it.
std::shared_ptr<const media::FinishedOutput> recorded_file(const std::string& path, const std::string& bytes) {
  // The output is staged before the bytes go in and finished after them, so the record belongs to
  // this very file and not just to its path.
  auto staged = media::create_staged_output(path);
  EXPECT_TRUE(staged.ok()) << path;
  // A fatal assertion cannot be used in a function that returns a value, so the failure is noted
  // above and a null record returned.
  if (!staged.ok()) return nullptr;
  write_text(path, bytes);
  auto finished = media::finish_staged_output(std::move(*staged));
  EXPECT_TRUE(finished.ok()) << path;
  if (!finished.ok()) return nullptr;
  return std::make_shared<const media::FinishedOutput>(std::move(*finished));
}

// Takes the hold through the real issuing function, so the receipt carries what a finished
// recording's would. The record must be of the file at the given path, or issuing fails.
ReceiptRef issued(Kind kind, const std::string& path, std::shared_ptr<const media::FinishedOutput> record) {
  recording::RecordingOutcome o;
  o.output_path = path;
  o.quick_output = std::move(record);
  auto receipts = issue_recording_receipts(RecordingMode::Quick, o);
  EXPECT_TRUE(receipts.ok()) << code_of(receipts);
  if (!receipts.ok()) return nullptr;
  // An audio receipt is made by passing the audio file through as the quick output, then putting
  // its hold under the audio kind. That avoids needing a video file beside it.
  return kind == Kind::QuickVideo ? receipts->quick_output
                                  : std::make_shared<const RecordingOutputReceipt>(RecordingOutputReceipt{
                                        Kind::QuickAudio, path, receipts->quick_output->held, nullptr});
}

TEST(RecordingPackage, ChecksInOrder) {
  testing::ScratchDir dir;
  const std::string video = dir / "a.mp4", audio = dir / "a.m4a", edited = dir / "b.mp4";
  const auto video_record = recorded_file(video, "video");
  const auto audio_record = recorded_file(audio, "audio");
  const auto edited_record = recorded_file(edited, "video");
  recording::RecordingOutcome quick;
  // The other outcomes are copies of this one with a single field changed, so each case differs
  // from a passing one only in what it is about.
  quick.output_path = video;
  recording::RecordingOutcome with_audio = quick;
  with_audio.audio_path = audio;
  recording::RecordingOutcome presentation = quick;
  // Nothing exists at this path. The cases using it are settled by the mode, the path or a missing
  // receipt, before a package on disk would matter.
  presentation.project_path = "/p/a.vexlo";
  recording::RecordingOutcome changed = quick;
  changed.output_path = edited;
  // Receipts are issued while the files still match their records. The edit to the second file
  // comes later, so its receipt is genuine but out of date.
  const ReceiptRef video_receipt = issued(Kind::QuickVideo, video, video_record);
  const ReceiptRef edited_receipt = issued(Kind::QuickVideo, edited, edited_record);
  // A presentation's package as the recording made it, and one whose
  // project.json was rewritten after its record was taken.
  const auto package_receipt = [&](const std::string& name) {
    // The record is shared with the receipt, so the check can compare the package on disk with
    // what was made. A receipt whose record is null is refused even when its path is right.
    auto record = std::make_shared<const media::RecordingPackage>(media::testing::make_recording_package(
        dir / name, {{"recording.mp4", "video", media::MediaKind::Video}}));
    return std::make_shared<const RecordingOutputReceipt>(
        RecordingOutputReceipt{Kind::PresentationPackage, dir / name, {}, record});
  };
  recording::RecordingOutcome packaged = quick;
  packaged.project_path = dir / "a.vexlo";
  const ReceiptRef package = package_receipt("a.vexlo");
  recording::RecordingOutcome rewritten = quick;
  rewritten.project_path = dir / "b.vexlo";
  const ReceiptRef rewritten_package = package_receipt("b.vexlo");
  // Only project.json differs from the record now, and the path still matches. The case therefore
  // gets past the producer check and fails on content.
  write_text(dir / "b.vexlo/project.json", R"({"id":"p2"})");
  // Five bytes become six. The same receipt serves two cases: against a.mp4 the answer is a
  // producer mismatch, as the path is compared before the content, and against its own path it is
  // the change.
  write_text(edited, "video!");  // grew after its receipt was issued
  struct Case {
    const char* name;
    std::optional<RecordingMode> mode;
    recording::RecordingOutcome outcome;
    ReceiptRef package, video, audio;
    const char* code;
  };
  // Several cases break more than one rule, and the expected code shows which is checked first. A
  // quick recording given a package also lacks its video receipt, yet the answer is the wrong
  // mode. With no mode at all, a presentation's outcome is stored without any receipt.
  const Case cases[] = {
      {"quick with package", RecordingMode::Quick, quick, bare(Kind::PresentationPackage, "/p"), nullptr, nullptr,
       "PRESENTATION_PACKAGE_WRONG_MODE"},
      {"presentation with quick video", RecordingMode::Presentation, presentation, nullptr, video_receipt, nullptr,
       "QUICK_OUTPUT_WRONG_MODE"},
      {"project path differs", RecordingMode::Presentation, presentation, bare(Kind::PresentationPackage, "/p/b.vexlo"),
       nullptr, nullptr, "PRESENTATION_PACKAGE_PRODUCER_MISMATCH"},
      {"receipt without its package", RecordingMode::Presentation, packaged,
       bare(Kind::PresentationPackage, dir / "a.vexlo"), nullptr, nullptr, "PRESENTATION_PACKAGE_PRODUCER_MISMATCH"},
      {"package of another recording", RecordingMode::Presentation, rewritten, package, nullptr, nullptr,
       "PRESENTATION_PACKAGE_PRODUCER_MISMATCH"},
      {"package changed since its receipt", RecordingMode::Presentation, rewritten, rewritten_package, nullptr,
       nullptr, "MEDIA_PROJECT_OUTPUT_CHANGED"},
      {"presentation stored", RecordingMode::Presentation, packaged, package, nullptr, nullptr, ""},
      {"presentation without receipt", RecordingMode::Presentation, presentation, nullptr, nullptr, nullptr,
       "PRESENTATION_PACKAGE_RECEIPT_MISSING"},
      {"quick without receipt", RecordingMode::Quick, quick, nullptr, nullptr, nullptr, "QUICK_OUTPUT_RECEIPT_MISSING"},
      {"receipt of another file", RecordingMode::Quick, quick, nullptr, edited_receipt, nullptr,
       "QUICK_OUTPUT_PRODUCER_MISMATCH"},
      {"receipt without its hold", RecordingMode::Quick, quick, nullptr, bare(Kind::QuickVideo, video), nullptr,
       "QUICK_OUTPUT_HOLD"},
      {"file changed since its receipt", RecordingMode::Quick, changed, nullptr, edited_receipt, nullptr,
       "QUICK_OUTPUT_CHANGED"},
      {"audio without receipt", RecordingMode::Quick, with_audio, nullptr, video_receipt, nullptr,
       "QUICK_AUDIO_RECEIPT_MISSING"},
      {"stray audio receipt", RecordingMode::Quick, quick, nullptr, video_receipt, issued(Kind::QuickAudio, audio, audio_record),
       "QUICK_AUDIO_PRODUCER_MISMATCH"},
      {"quick stored", RecordingMode::Quick, quick, nullptr, video_receipt, nullptr, ""},
      {"quick with audio stored", RecordingMode::Quick, with_audio, nullptr, video_receipt,
       issued(Kind::QuickAudio, audio, audio_record), ""},
      {"no mode stored", std::nullopt, presentation, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    VideoRuntimeState s;
    s.mode = c.mode;
    // Each case starts from a fresh state in Finalizing, so a move to Ready can only come from the
    // call under test.
    s.phase = RecordingPhase::Finalizing;
    Status st = record_recording_package(s, c.outcome, c.package, c.video, c.audio);
    EXPECT_EQ(code_of(st), std::string(c.code)) << c.name;
    if (!st.ok()) {
      EXPECT_EQ(st.error().message, c.code) << c.name << ": the code is the text the pages see";
    }
    // A refusal must leave the state as it was: still Finalizing, with no output path and no
    // package receipt. A half-stored recording would otherwise look finished.
    EXPECT_EQ(s.phase, *c.code ? RecordingPhase::Finalizing : RecordingPhase::Ready) << c.name;
    EXPECT_EQ(s.outputPath.has_value(), !*c.code) << c.name;
    EXPECT_EQ(s.packageReceipt, *c.code ? nullptr : c.package) << c.name;
  }
}

// A quick recording's files are held as their writers recorded them: a file
// put at the final name since is not held, even with the same bytes, and a
// separate audio file comes with its writer's record or not at all.
TEST(RecordingPackage, QuickHoldsAreOfTheFilesTheWritersRecorded) {
  testing::ScratchDir dir;
  recording::RecordingOutcome o;
  o.output_path = dir / "Vexlo_a.mp4";
  o.quick_output = recorded_file(o.output_path, "frames");
  auto receipts = issue_recording_receipts(RecordingMode::Quick, o);
  ASSERT_TRUE(receipts.ok()) << code_of(receipts);
  ASSERT_TRUE(receipts->quick_output && receipts->quick_output->held);
  // Six is the length of "frames", taken from the file when it was held.
  EXPECT_EQ(receipts->quick_output->held->length, 6u);

  // Another program's file renamed over the written one.
  write_text(dir / "other.mp4", "frames");
  // The rename puts a different file at the path while the outcome and its record stay as they
  // were. The contents are equal, so only the file's identity can give the replacement away.
  std::filesystem::rename(dir / "other.mp4", o.output_path);
  auto replaced = issue_recording_receipts(RecordingMode::Quick, o);
  ASSERT_FALSE(replaced.ok());
  EXPECT_EQ(code_of(replaced), "MEDIA_TARGET_CHANGED");

  recording::RecordingOutcome unrecorded;
  unrecorded.output_path = dir / "Vexlo_b.mp4";
  write_text(unrecorded.output_path, "frames");
  // The file exists and is readable, but without its writer's record there is nothing to hold it
  // by, and issuing does not fall back to the path.
  EXPECT_EQ(code_of(issue_recording_receipts(RecordingMode::Quick, unrecorded)), "QUICK_OUTPUT_HOLD");

  recording::RecordingOutcome audio;
  audio.output_path = dir / "Vexlo_c.mp4";
  // The video is properly recorded here, so the refusals below can only be about the audio.
  audio.quick_output = recorded_file(audio.output_path, "frames");
  audio.audio_path = dir / "Vexlo_c.m4a";
  write_text(*audio.audio_path, "sound");
  EXPECT_EQ(code_of(issue_recording_receipts(RecordingMode::Quick, audio)), "QUICK_AUDIO_PRODUCER_MISMATCH");
  // Now the reverse: a record without an audio path. Path and record must come together, and
  // either one alone gets the same code.
  audio.audio_path.reset();
  audio.quick_audio_output = recorded_file(dir / "Vexlo_d.m4a", "sound");
  EXPECT_EQ(code_of(issue_recording_receipts(RecordingMode::Quick, audio)), "QUICK_AUDIO_PRODUCER_MISMATCH");
}

// The package a presentation recording made becomes a project of the grant
// store with its media granted as the program's own.
TEST(RecordingPackage, APresentationsPackageIsGrantedWithItsReceipt) {
  testing::ScratchDir dir;
  recording::RecordingOutcome outcome;
  outcome.output_path = dir / "a.mp4";
  outcome.project_path = dir / "a.vexlo";
  outcome.package = std::make_shared<const media::RecordingPackage>(
      media::testing::make_recording_package(dir / "a.vexlo", {{"recording.mp4", "frames", media::MediaKind::Video}}));
  ASSERT_TRUE(persist_recording_package_grants(RecordingMode::Presentation, outcome).ok());
  auto receipts = issue_recording_receipts(RecordingMode::Presentation, outcome);
  ASSERT_TRUE(receipts.ok()) << code_of(receipts);
  ASSERT_TRUE(receipts->package);
  // This compares pointers: the receipt shares the outcome's record and does not hold an equal
  // copy.
  EXPECT_EQ(receipts->package->package, outcome.package);
  {
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok());
    EXPECT_TRUE(media::grant_project_is_current(*store, (dir / "a.vexlo").string()));
    // The grant is looked up by project, medium and kind together, so all three have to be the
    // ones the recording produced.
    EXPECT_TRUE(media::is_produced_media_grant(*store, (dir / "a.vexlo").string(),
                                               (dir / "a.vexlo/media/owned/recording.mp4").string(), "video"));
  }

  // A package whose medium changed after its record is not granted.
  outcome.project_path = dir / "b.vexlo";
  outcome.package = std::make_shared<const media::RecordingPackage>(
      media::testing::make_recording_package(dir / "b.vexlo", {{"recording.mp4", "frames", media::MediaKind::Video}}));
  // "frames" grows to "frames!" after the record was taken, so the package no longer matches it.
  write_text(dir / "b.vexlo/media/owned/recording.mp4", "frames!");
  EXPECT_EQ(code_of(persist_recording_package_grants(RecordingMode::Presentation, outcome)),
            "RECORDING_PACKAGE_ASSET_CHANGED");
  // The same changed package passes in quick mode, as the mode is looked at before the package is.
  EXPECT_TRUE(persist_recording_package_grants(RecordingMode::Quick, outcome).ok()) << "only a presentation's package";
}

// A ready quick recording in the shared state, its files on disk.
struct ReadyRecording {
  // The order of these members matters: the check is built from the registry's safety object, so
  // the registry has to be declared before it.
  testing::ScratchDir dir;
  VideoRecordingState state;
  update_safety::testing::Populated registry;
  OperationCheck check = update_operation_check(registry.safety);

  explicit ReadyRecording(bool audio) {
    recording::RecordingOutcome o;
    o.output_path = dir / "Vexlo_a.mp4";
    o.quick_output = recorded_file(o.output_path, "frames");
    if (audio) {
      o.audio_path = dir / "Vexlo_a.m4a";
      o.quick_audio_output = recorded_file(*o.audio_path, "sound");
    }
    // The runtime is touched only under its lock, here and in the tests below. The files are
    // written before the lock is taken.
    std::lock_guard l(state.runtime_lock);
    // The recording is admitted first and its receipts stored after, the path a real one takes to
    // Ready. A constructor cannot use fatal assertions, so each step is only expected to pass.
    EXPECT_TRUE(begin_quick_recording_operation(state.runtime, RecordingMode::Quick).ok());
    auto receipts = issue_recording_receipts(RecordingMode::Quick, o);
    EXPECT_TRUE(receipts.ok());
    EXPECT_TRUE(record_recording_package(state.runtime, o, nullptr, receipts->quick_output, receipts->quick_audio).ok());
  }

  // A preparation saved for installing: quick files are held only then.
  std::uint64_t preparation() {
    // Beginning alone is not enough for a hold: the preparation counts as saved for installing
    // only once all acknowledgements are in. The operation's number is returned, or 0 when
    // beginning failed.
    auto begun = registry.begin();
    EXPECT_TRUE(begun.ok());
    if (!begun.ok()) return 0;
    EXPECT_TRUE(registry.ack_all(begun->operation).ok());
    return begun->operation;
  }

  // Tries to start another recording and returns the refusal's text. It takes the runtime lock
  // itself, so call it without holding that lock. Success really admits a recording, so a test
  // should do this last.
  std::string admit() {
    std::lock_guard l(state.runtime_lock);
    Status s = begin_quick_recording_operation(state.runtime, RecordingMode::Quick);
    return s.ok() ? "admitted" : s.error().message;
  }
};

TEST(QuickMediaUpdateHold, AHeldQuickRecordingRefusesNewRecordingsUntilThePreparationEnds) {
  ReadyRecording ready(true);
  QuickMediaUpdateHold participant;
  // 99 belongs to no preparation, so the operation check refuses it. Its answer comes wrapped in
  // the quick output's prefix, and nothing stays held: the real hold below succeeds.
  EXPECT_EQ(code_of(participant.hold(ready.state, ready.check, 99)), "QUICK_OUTPUT_Core(StaleOperation)")
      << "no preparation";
  const std::uint64_t op = ready.preparation();
  ASSERT_TRUE(participant.hold(ready.state, ready.check, op).ok());
  // The participant refuses a second hold on its own account. The direct call below, which
  // bypasses it, is refused by the gate in the runtime with another code.
  EXPECT_EQ(code_of(participant.hold(ready.state, ready.check, op)), "QUICK_MEDIA_ALREADY_HELD");
  EXPECT_EQ(ready.admit(), "quick output update close is held");
  EXPECT_EQ(ready.state.snapshot().phase, RecordingPhase::Ready) << "the refusal leaves the phase";
  {
    // The lock is confined to this block because the admission further down takes it again.
    std::lock_guard l(ready.state.runtime_lock);
    EXPECT_EQ(code_of(quick_output_close_hold(ready.state.runtime, ready.check, op)), "QUICK_OUTPUT_CLOSE_ALREADY_HELD");
  }
  // Dropping the participant's holds is what reopens admission. The preparation itself is still
  // there, so the refusal came from the hold and not from the update operation.
  participant.drop();
  EXPECT_EQ(ready.admit(), "admitted");
}

TEST(QuickMediaUpdateHold, HoldAndPreflightRefusals) {
  ReadyRecording ready(true);
  const std::uint64_t op = ready.preparation();
  auto& rt = ready.state.runtime;
  // Held to the end of the test, since the functions called here work on the runtime directly. The
  // preparation is made before it.
  std::lock_guard l(ready.state.runtime_lock);

  rt.phase = RecordingPhase::Finalizing;
  EXPECT_EQ(code_of(quick_output_close_hold(rt, ready.check, op)), "QUICK_OUTPUT_NOT_READY");
  EXPECT_EQ(code_of(quick_audio_close_hold(rt, ready.check, op)), "QUICK_AUDIO_NOT_READY");
  rt.phase = RecordingPhase::Ready;
  rt.mode = RecordingMode::Presentation;
  // Success with an empty hold means there is nothing to hold, which callers must tell apart from
  // a refusal. Hence the checks of both the result and its value.
  auto nothing = quick_output_close_hold(rt, ready.check, op);
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(*nothing) << "a presentation's video is not a quick file";
  rt.mode = RecordingMode::Quick;

  {
    // The block bounds the hold's lifetime, so its destruction can be seen in the gate right after
    // it.
    auto video = quick_output_close_hold(rt, ready.check, op);
    ASSERT_TRUE(video.ok() && *video) << code_of(video);
    EXPECT_TRUE(quick_output_close_preflight(**video, rt, ready.check).ok());
    write_text(*rt.outputPath + ".new", "frames");
    std::filesystem::rename(*rt.outputPath + ".new", *rt.outputPath);  // the same bytes, another file
    EXPECT_FALSE(quick_output_close_preflight(**video, rt, ready.check).ok()) << "a replaced file is not the held one";
    // A failed preflight does not release the gate. New recordings stay out until the hold itself
    // goes.
    EXPECT_TRUE(rt.quickOutputGate->held);
  }
  EXPECT_FALSE(rt.quickOutputGate->held) << "dropping the hold gives the gate back";
  // The gate is free again, so this refusal comes from the file: the receipt still describes the
  // one that was renamed over.
  EXPECT_FALSE(quick_output_close_hold(rt, ready.check, op).ok()) << "the receipt no longer matches the file";
  EXPECT_FALSE(rt.quickOutputGate->held) << "a failed hold takes its mark back";

  // Audio has its own gate and its own file, so the replaced video does not stop it from being
  // held.
  auto audio = quick_audio_close_hold(rt, ready.check, op);
  ASSERT_TRUE(audio.ok() && *audio) << code_of(audio);
  // The hold remembers the generation it was taken in. Once the count moves on, it belongs to an
  // earlier recording, even though the file and the mode are unchanged.
  ++rt.generation;  // a new admission took place meanwhile
  // One preflight serves both kinds of hold, so an audio hold is answered with a quick output code
  // too.
  EXPECT_EQ(code_of(quick_output_close_preflight(**audio, rt, ready.check)), "QUICK_OUTPUT_OWNER_CHANGED");
  // The audio hold is still alive here, yet the answer is about the poisoning: that is checked
  // before an existing hold.
  rt.quickAudioGate->poisoned = true;
  EXPECT_EQ(code_of(quick_audio_close_hold(rt, ready.check, op)), "QUICK_AUDIO_CLOSE_POISONED");
}

// The quick files' holds check the update operation as a quick output
// does: a preparation no longer saved, or past its deadline, refuses the
// hold and its preflight with the quick output's codes.
TEST(QuickMediaUpdateHold, TheOperationMustStaySavedForInstalling) {
  struct Case {
    const char* name;
    // Runs while the runtime lock is held, so a change must not take that lock.
    std::function<void(ReadyRecording&, std::uint64_t)> change;
    const char* code;
  };
  // The first change withdraws the operation, so its number is stale. The second leaves it in
  // place and moves the test clock past its deadline, so it is found but timed out.
  const std::vector<Case> cases = {
      {"preparation cancelled",
       [](ReadyRecording& r, std::uint64_t op) { EXPECT_TRUE(r.registry.safety.cancel_update_preparation(op).ok()); },
       "QUICK_OUTPUT_Core(StaleOperation)"},
      {"deadline passed", [](ReadyRecording& r, std::uint64_t) { r.registry.clock.advance(60000); },
       "QUICK_OUTPUT_Core(Aborted(TimedOut))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyRecording ready(false);
    auto& rt = ready.state.runtime;
    {
      std::lock_guard l(ready.state.runtime_lock);
      auto begun = ready.registry.begin();
      ASSERT_TRUE(begun.ok());
      // Begun but not acknowledged, the operation exists without being saved for installing. That
      // has a code of its own, different from a stale number.
      EXPECT_EQ(code_of(quick_output_close_hold(rt, ready.check, begun->operation)), "QUICK_OUTPUT_OPERATION_CHANGED")
          << "still preparing";
      EXPECT_FALSE(rt.quickOutputGate->held);
      // The unfinished preparation is cleared away so that the next one starts afresh, with a
      // number of its own.
      ASSERT_TRUE(ready.registry.safety.cancel_update_preparation(begun->operation).ok());
    }
    const std::uint64_t op = ready.preparation();
    std::lock_guard l(ready.state.runtime_lock);
    auto video = quick_output_close_hold(rt, ready.check, op);
    ASSERT_TRUE(video.ok() && *video) << code_of(video);
    // The preflight has to pass once before the change, or the failure after it would prove
    // nothing.
    ASSERT_TRUE(quick_output_close_preflight(**video, rt, ready.check).ok());
    c.change(ready, op);
    EXPECT_EQ(code_of(quick_output_close_preflight(**video, rt, ready.check)), c.code);
  }
}

}  // namespace
}  // namespace vexlo::recording_session
