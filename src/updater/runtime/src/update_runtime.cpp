/*
 * Turns a build's identity into one of three runtime states and reports the download's progress as
 * JSON. The identity is checked step by step, and just the Configured state is given a
 * DownloadRuntime, which holds the candidate store and the safety handle. Start-up then hands the
 * runtime to the download worker, whatever its state. A status request holds the runtime's mutex,
 * takes one snapshot of the download state and, for an idle or running phase, also asks the store,
 * so a reply can join facts from both.
 */
#include "vexlo/updater/update_runtime.h"

#include "vexlo/core/json.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/updater/record_checks.h"

namespace vexlo::updater {

DownloadRuntime::DownloadRuntime(std::shared_ptr<CandidateStore> s, update_safety::UpdateSafety safety_handle)
    : store(std::move(s)), safety(std::move(safety_handle)) {
  // The thread names itself from inside, because the call applies to the current thread. The name
  // is captured as a bare pointer, so it must outlive the start of the thread, as a string literal
  // does. A failed start is caught and becomes nullopt; an exception thrown later by the body is
  // outside this try and would end the process.
  start_thread = [](const char* name, std::function<void()> body) -> std::optional<std::thread> {
    try {
      return std::thread([name, body = std::move(body)] {
        platform::set_current_thread_name(name);
        body();
      });
    } catch (...) {
      return std::nullopt;
    }
  };
}

std::shared_ptr<OfficialUpdateRuntime> OfficialUpdateRuntime::not_configured() {
  auto runtime = std::make_shared<OfficialUpdateRuntime>();
  runtime->state_ = RuntimeState::NotConfigured;
  return runtime;
}

std::shared_ptr<OfficialUpdateRuntime> OfficialUpdateRuntime::refused() {
  auto runtime = std::make_shared<OfficialUpdateRuntime>();
  runtime->state_ = RuntimeState::Refused;
  return runtime;
}

std::shared_ptr<OfficialUpdateRuntime> OfficialUpdateRuntime::configured(std::unique_ptr<DownloadRuntime> download) {
  auto runtime = std::make_shared<OfficialUpdateRuntime>();
  runtime->state_ = RuntimeState::Configured;
  runtime->runtime_ = std::move(download);
  return runtime;
}

// A missing identity text is the one case that gives NotConfigured; any later failure gives
// Refused. The size limit comes before the text is parsed, and the state root and safety handle
// are checked before they are dereferenced below.
std::shared_ptr<OfficialUpdateRuntime> read_build_identity(IdentityInputs inputs) {
  if (!inputs.identity_text) return OfficialUpdateRuntime::not_configured();
  if (inputs.identity_text->size() > kMaxBuildManifestBytes) return OfficialUpdateRuntime::refused();
  if (!check_build_identity(*inputs.identity_text, inputs.version_text)) return OfficialUpdateRuntime::refused();
  if (!inputs.state_root || !inputs.state_root->is_absolute()) return OfficialUpdateRuntime::refused();
  if (!inputs.safety) return OfficialUpdateRuntime::refused();
  const std::optional<Head> head = running_build_head(*inputs.identity_text, inputs.version_text);
  if (!head) return OfficialUpdateRuntime::refused();
  std::shared_ptr<CandidateStore> store = inputs.open_store(*inputs.state_root, *head);
  if (!store) return OfficialUpdateRuntime::refused();
  return OfficialUpdateRuntime::configured(std::make_unique<DownloadRuntime>(std::move(store), *inputs.safety));
}

std::shared_ptr<OfficialUpdateRuntime> init_official_update_runtime(IdentityInputs inputs) {
  // The result of the start is dropped, so the caller gets the runtime even when no worker was
  // started.
  auto runtime = read_build_identity(std::move(inputs));
  (void)start_update_download_worker(*runtime, true);
  return runtime;
}

namespace {

struct StatusReply {
  std::string state;
  std::uint64_t generation = 0;
  std::optional<std::string> version;
  std::optional<std::uint64_t> bytes;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

// The set of keys is the same in every reply: a value that is not set is written as null rather
// than left out.
std::string write_status(const StatusReply& r) {
  json::Writer w;
  w.begin_object();
  w.key("state");
  w.string(r.state);
  w.key("generation");
  w.unsigned_integer(r.generation);
  w.key("version");
  if (r.version) w.string(*r.version);
  else w.null();
  w.key("bytes");
  if (r.bytes) w.unsigned_integer(*r.bytes);
  else w.null();
  w.key("installationAllowed");
  w.boolean(false);
  w.key("receivedBytes");
  w.unsigned_integer(r.received);
  w.key("totalBytes");
  if (r.total) w.unsigned_integer(*r.total);
  else w.null();
  w.end_object();
  return w.take();
}

Error code_error(const char* code) { return make_error(code, ""); }

}  // namespace

Result<std::string> official_update_download_status(OfficialUpdateRuntime& runtime) {
  std::lock_guard lock(runtime.mutex());
  StatusReply reply;
  if (runtime.state() != RuntimeState::Configured) {
    // A refused identity is reported with the same word as a damaged download state; the
    // generation stays 0 in both replies here.
    reply.state = runtime.state() == RuntimeState::NotConfigured ? "notConfigured" : "recoveryRequired";
    return write_status(reply);
  }
  DownloadRuntime& download = *runtime.download();
  const DownloadSnapshot snap = download.state->snapshot();
  reply.generation = snap.generation;
  const DownloadOutcome& outcome = snap.phase.outcome;
  switch (snap.phase.kind) {
    case PhaseKind::Idle: {
      // The answer has three cases: unknown, absent or present. With a snapshot generation of 7,
      // an absent candidate gives idle with 7, while a present one gives pendingInstall with 0 and
      // an unreadable one recoveryRequired with 0.
      auto absent = download.store->candidate_absent();
      reply.generation = 0;
      if (!absent) reply.state = "recoveryRequired";
      else reply.state = *absent ? "idle" : "pendingInstall";
      if (absent && *absent) reply.generation = snap.generation;
      break;
    }
    case PhaseKind::Running: {
      // No total yet means the run is still reading the feed. With a total of 100, 40 received is
      // downloading, while 101 received, or a total of 0, returns an error instead of a status.
      auto progress = download.store->download_progress();
      if (!progress) return code_error(kDownloadRecoveryRequired);
      if (!progress->total) {
        reply.state = "checking";
      } else if (*progress->total > 0 && progress->received <= *progress->total) {
        reply.state = "downloading";
        reply.total = progress->total;
        reply.received = progress->received;
      } else {
        return code_error(kDownloadRecoveryRequired);
      }
      break;
    }
    case PhaseKind::Cancelling: reply.state = "cancelling"; break;
    case PhaseKind::WorkerLost: reply.state = "recoveryRequired"; break;
    case PhaseKind::Finished:
      switch (outcome.kind) {
        case OutcomeKind::Ready:
          reply.state = "ready";
          reply.version = outcome.version;
          reply.bytes = outcome.bytes;
          // The store is not asked for progress once a run has finished, so both counters are
          // filled from the outcome's size.
          reply.received = outcome.bytes;
          reply.total = outcome.bytes;
          break;
        case OutcomeKind::Available:
          reply.state = "available";
          reply.version = outcome.version;
          reply.bytes = outcome.bytes;
          break;
        case OutcomeKind::NoUpdate: reply.state = "noUpdate"; break;
        case OutcomeKind::Cancelled: reply.state = "cancelled"; break;
        case OutcomeKind::Failed: reply.state = "failed"; break;
        case OutcomeKind::RecoveryRequired: reply.state = "recoveryRequired"; break;
      }
      break;
  }
  return write_status(reply);
}

}  // namespace vexlo::updater
