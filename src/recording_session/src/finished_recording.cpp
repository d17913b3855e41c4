/*
 * Keeps account of the files that a finished recording leaves, and holds the quick ones still
 * while an update is prepared. Receipts are issued from the outcome, then record_recording_package
 * checks them against the outcome and the files before it makes the runtime state Ready. From
 * Ready, QuickMediaUpdateHold can take a close hold on the quick video and on its separate audio
 * file, if there is one. A hold occupies a gate until it is destroyed, and the preflight confirms
 * that state, receipt and file are still those it was taken for.
 */
#include "vexlo/recording_session/finished_recording.h"

#include "vexlo/media/grant_store.h"
#include "vexlo/media/presentation_holds.h"
#include "vexlo/media/recording_package.h"

namespace vexlo::recording_session {

namespace {

using Receipt = RecordingOutputReceipt;

Error coded(const std::string& code) { return make_error(code, code); }
// Keeps the code and drops the message, so callers see the code in both places.
Error coded(const Error& e) { return coded(e.code); }

// The path must match the receipt's character for character; a missing receipt or path is a
// mismatch, not a pass.
bool names(const ReceiptRef& r, Receipt::Kind kind, const std::optional<std::string>& path) {
  return r && r->kind == kind && path && r->path == *path;
}

// The hold of a quick output, from its writer's record of the file.
Result<ReceiptRef> hold_receipt(Receipt::Kind kind, const std::string& path, const media::FinishedOutput& written) {
  auto held =
      hold_quick_output(written, path, kind == Receipt::Kind::QuickVideo ? media::MediaKind::Video : media::MediaKind::Audio);
  if (!held.ok()) return coded(held.error());
  return ReceiptRef(std::make_shared<const Receipt>(
      Receipt{kind, path, std::make_shared<const HeldQuickOutput>(std::move(*held)), nullptr}));
}

// The check yields a fresh hold of the file, which is dropped at once because just the verdict is
// wanted here.
Status check_file(const Receipt& receipt) {
  VX_TRY(verify_quick_output_file(receipt));
  return {};
}

const char* text(bool video, const char* video_code, const char* audio_code) { return video ? video_code : audio_code; }

// Gives the gate back when `operation` still holds it.
void release_gate(CloseGate& gate, std::uint64_t operation) {
  std::lock_guard l(gate.lock);
  // The holder is compared so that a late release by one operation cannot free a gate that another
  // has taken since. Releasing twice does nothing.
  if (gate.held && gate.holder == operation) {
    gate.held = false;
    gate.holder = 0;
  }
}

// Has three results: an error, a hold, or success with a null pointer, which means that there is
// nothing to hold. Callers must test the pointer.
Result<std::unique_ptr<QuickCloseHold>> close_hold(VideoRuntimeState& rt, const OperationCheck& check,
                                                   std::uint64_t operation, bool video) {
  if (rt.mode != RecordingMode::Quick) return std::unique_ptr<QuickCloseHold>();
  if (rt.phase != RecordingPhase::Ready) return coded(text(video, "QUICK_OUTPUT_NOT_READY", "QUICK_AUDIO_NOT_READY"));
  // Asked before the gate is taken, so a refusal has nothing to undo.
  if (Status s = check(operation); !s.ok()) return coded(s.error());
  const ReceiptRef receipt = video ? rt.quickOutputReceipt : rt.quickAudioReceipt;
  if (!receipt) {
    // Separate audio is optional: with neither receipt nor path there is none. A path without a
    // receipt is an error, and a quick video must have its receipt.
    if (!video && !rt.audioPath) return std::unique_ptr<QuickCloseHold>();
    return coded(text(video, "QUICK_OUTPUT_RECEIPT_MISSING", "QUICK_AUDIO_RECEIPT_MISSING"));
  }
  const std::shared_ptr<CloseGate> gate = video ? rt.quickOutputGate : rt.quickAudioGate;
  {
    // The lock covers the marking alone. The held flag keeps other operations out during the file
    // check, and release_gate locks the gate itself, so this lock has to be gone by then.
    std::lock_guard l(gate->lock);
    if (gate->poisoned) return coded(text(video, "QUICK_OUTPUT_CLOSE_POISONED", "QUICK_AUDIO_CLOSE_POISONED"));
    if (gate->held) return coded(text(video, "QUICK_OUTPUT_CLOSE_ALREADY_HELD", "QUICK_AUDIO_CLOSE_ALREADY_HELD"));
    gate->held = true;
    gate->holder = operation;
  }
  auto file = verify_quick_output_file(*receipt);
  // Asked a second time because the operation may have lapsed while the file was being verified;
  // skipped if the file has already failed.
  Status current = file.ok() ? check(operation) : Status{};
  if (!file.ok() || !current.ok()) {
    // No QuickCloseHold exists yet whose destructor would free the gate, so it is given back by
    // hand.
    release_gate(*gate, operation);
    return coded(file.ok() ? current.error() : file.error());
  }
  // The index tells the preflight which receipt and path to compare: 0 for the video, 1 for the
  // audio.
  return std::make_unique<QuickCloseHold>(std::move(*file), receipt, gate, operation, rt.generation, video ? 0 : 1);
}

bool presentation_package(std::optional<RecordingMode> mode, const recording::RecordingOutcome& outcome) {
  return mode == RecordingMode::Presentation && outcome.project_path && outcome.package;
}

}  // namespace

Status persist_recording_package_grants(std::optional<RecordingMode> mode, const recording::RecordingOutcome& outcome) {
  // Other modes, and a presentation without a project or package, succeed with nothing to grant.
  if (!presentation_package(mode, outcome)) return {};
  // The package's media become the project's own in the grant store, so
  // the editor trusts them as the files recorded.
  auto store = media::resolve_local_media_grants_dir();
  if (!store.ok()) return coded(store.error());
  if (Status granted = media::grant_recording_package(*outcome.package, *store); !granted.ok())
    return coded(granted.error());
  return {};
}

// Without a mode, or for a presentation lacking its package, the receipts come back empty and
// without an error. record_recording_package is the one that refuses a presentation with no
// package receipt.
Result<RecordingReceipts> issue_recording_receipts(std::optional<RecordingMode> mode,
                                                   const recording::RecordingOutcome& outcome) {
  RecordingReceipts receipts;
  if (presentation_package(mode, outcome)) {
    receipts.package = std::make_shared<const Receipt>(
        Receipt{Receipt::Kind::PresentationPackage, *outcome.project_path, {}, outcome.package});
  } else if (mode == RecordingMode::Quick) {
    if (!outcome.quick_output) return coded(kQuickOutputHold);
    VX_ASSIGN_OR_RETURN(receipts.quick_output,
                        hold_receipt(Receipt::Kind::QuickVideo, outcome.output_path, *outcome.quick_output));
    // The separate audio file and its writer's record come together.
    if (outcome.audio_path.has_value() != (outcome.quick_audio_output != nullptr))
      return coded("QUICK_AUDIO_PRODUCER_MISMATCH");
    if (outcome.audio_path) {
      VX_ASSIGN_OR_RETURN(receipts.quick_audio,
                          hold_receipt(Receipt::Kind::QuickAudio, *outcome.audio_path, *outcome.quick_audio_output));
    }
  }
  return receipts;
}

// The stored hold has to be for the path that the receipt names. A new hold is returned, and the
// receipt itself is not changed.
Result<HeldQuickOutput> verify_quick_output_file(const RecordingOutputReceipt& receipt) {
  if (!receipt.held || receipt.held->path != receipt.path) return coded(kQuickOutputHold);
  auto held = rehold_quick_output(*receipt.held);
  if (!held.ok()) return coded(held.error());
  return held;
}

// All tests stand before the first assignment to rt, so a refused outcome leaves the runtime state
// as it was.
Status record_recording_package(VideoRuntimeState& rt, const recording::RecordingOutcome& outcome, ReceiptRef package,
                                ReceiptRef video, ReceiptRef audio) {
  const bool quick = rt.mode == RecordingMode::Quick;
  if (quick && package) return coded("PRESENTATION_PACKAGE_WRONG_MODE");
  if (!quick) {
    if (video) return coded("QUICK_OUTPUT_WRONG_MODE");
    if (audio) return coded("QUICK_AUDIO_WRONG_MODE");
    if (package) {
      if (!outcome.project_path) return coded("PRESENTATION_PACKAGE_PATH_MISSING");
      // The receipt and the package inside it must both lead to the outcome's project. Paths are
      // compared in canonical form here, unlike the quick files, whose paths must be equal as
      // text.
      if (package->kind != Receipt::Kind::PresentationPackage || !package->package ||
          !media::canonical_paths_equal(package->path, *outcome.project_path) ||
          !media::canonical_paths_equal(package->package->path, *outcome.project_path))
        return coded("PRESENTATION_PACKAGE_PRODUCER_MISMATCH");
      if (Status verified = media::verify_recording_package(*package->package); !verified.ok())
        return coded(verified.error());
    } else if (rt.mode == RecordingMode::Presentation) {
      return coded("PRESENTATION_PACKAGE_RECEIPT_MISSING");
    }
  } else {
    if (!video) return coded("QUICK_OUTPUT_RECEIPT_MISSING");
    if (!names(video, Receipt::Kind::QuickVideo, outcome.output_path)) return coded("QUICK_OUTPUT_PRODUCER_MISMATCH");
    VX_TRY(check_file(*video));
    if (outcome.audio_path) {
      if (!audio) return coded("QUICK_AUDIO_RECEIPT_MISSING");
      if (!names(audio, Receipt::Kind::QuickAudio, outcome.audio_path)) return coded("QUICK_AUDIO_PRODUCER_MISMATCH");
      VX_TRY(check_file(*audio));
    } else if (audio) {
      return coded("QUICK_AUDIO_PRODUCER_MISMATCH");
    }
  }
  // Nothing from here on returns an error, so the state is replaced as a whole. The phase comes
  // last, and Ready is what close_hold asks for.
  rt.packageReceipt = std::move(package);
  rt.quickOutputReceipt = std::move(video);
  rt.quickAudioReceipt = std::move(audio);
  // These belong to the previous recording and would otherwise be taken as describing the new one.
  rt.presentationPackageFreeze.reset();
  rt.reopenedPresentation.reset();
  rt.presentationAdopted = false;
  rt.cameraHandedOver = false;
  rt.outputPath = outcome.output_path;
  rt.audioPath = outcome.audio_path;
  rt.systemAudioPath = outcome.system_audio_path;
  rt.microphoneAudioPath = outcome.microphone_audio_path;
  rt.projectPath = outcome.project_path;
  rt.error.reset();
  rt.phase = RecordingPhase::Ready;
  return {};
}

OperationCheck update_operation_check(const update_safety::UpdateSafety& safety) {
  // A quick file is held only for an installation: the preparation must be
  // saved, and not past its deadline, each time the hold is checked.
  return [safety](std::uint64_t operation) -> Status {
    if (Status s = media::check_quick_output_operation(safety, operation); !s.ok()) return coded(s.error());
    return {};
  };
}

QuickCloseHold::QuickCloseHold(HeldQuickOutput f, ReceiptRef r, std::shared_ptr<CloseGate> g, std::uint64_t op,
                               std::uint64_t gen, int i)
    : file(std::move(f)), receipt(std::move(r)), gate(std::move(g)), operation(op), generation(gen), index(i) {}

// Frees the gate if this operation still holds it, which is how dropping a hold lets the next one
// in.
QuickCloseHold::~QuickCloseHold() { release_gate(*gate, operation); }

Result<std::unique_ptr<QuickCloseHold>> quick_output_close_hold(VideoRuntimeState& state, const OperationCheck& check,
                                                                std::uint64_t operation) {
  return close_hold(state, check, operation, true);
}

Result<std::unique_ptr<QuickCloseHold>> quick_audio_close_hold(VideoRuntimeState& state, const OperationCheck& check,
                                                               std::uint64_t operation) {
  return close_hold(state, check, operation, false);
}

// Confirms a hold taken earlier without taking anything new. It reads the runtime state without
// locking it, so the caller must have the runtime lock, as QuickMediaUpdateHold::hold does.
Status quick_output_close_preflight(const QuickCloseHold& hold, VideoRuntimeState& rt, const OperationCheck& check) {
  const bool video = hold.index == 0;
  const ReceiptRef& current = video ? rt.quickOutputReceipt : rt.quickAudioReceipt;
  const std::optional<std::string>& path = video ? rt.outputPath : rt.audioPath;
  // Receipts are compared as pointers, so a new receipt counts as a change of owner even when it
  // names the same path.
  bool owned = rt.mode == RecordingMode::Quick && rt.phase == RecordingPhase::Ready &&
               rt.generation == hold.generation && current == hold.receipt && path && *path == hold.receipt->path;
  {
    std::lock_guard l(hold.gate->lock);
    if (hold.gate->poisoned) return coded("QUICK_OUTPUT_CLOSE_POISONED");
    owned = owned && hold.gate->held && hold.gate->holder == hold.operation;
  }
  if (!owned) return coded("QUICK_OUTPUT_OWNER_CHANGED");
  // Checked on both sides of the file verification, so an operation that lapses while the file is
  // being verified is still refused.
  if (Status s = check(hold.operation); !s.ok()) return coded(s.error());
  if (Status s = verify_quick_output(hold.file); !s.ok()) return coded(s.error());
  if (Status s = check(hold.operation); !s.ok()) return coded(s.error());
  return {};
}

Status QuickMediaUpdateHold::hold(VideoRecordingState& state, const OperationCheck& check, std::uint64_t operation) {
  if (operation_) return coded("QUICK_MEDIA_ALREADY_HELD");
  // Holds are gathered in a local, so any early return destroys them, frees their gates and leaves
  // the members untouched.
  std::vector<std::unique_ptr<QuickCloseHold>> holds;
  std::lock_guard lock(state.runtime_lock);
  VX_ASSIGN_OR_RETURN(auto video, quick_output_close_hold(state.runtime, check, operation));
  // No video means that the recording is not a quick one. The call still succeeds and records the
  // operation with no holds, so a second call is refused until drop().
  if (video) {
    VX_ASSIGN_OR_RETURN(auto audio, quick_audio_close_hold(state.runtime, check, operation));
    holds.push_back(std::move(video));
    if (audio) holds.push_back(std::move(audio));
  }
  for (const auto& h : holds) VX_TRY(quick_output_close_preflight(*h, state.runtime, check));
  operation_ = operation;
  holds_ = std::move(holds);
  return {};
}

void QuickMediaUpdateHold::drop() {
  // Destroying the holds frees their gates; clearing the operation then lets hold() be called
  // again.
  holds_.clear();
  operation_.reset();
}

}  // namespace vexlo::recording_session
