#include "vexlo/update_safety/preparation_commands.h"

namespace vexlo::update_safety {
namespace {

using K = UpdateSafetyError::Kind;
constexpr const char* kWrongCaller = "UPDATE_PREPARATION_WRONG_CALLER";

std::string code(K kind) { return preparation_error_code(UpdateSafetyError(kind)); }

JsonText null_reply() { return JsonText{"null"}; }

// What the preparation still waits for, by owner kind code (0..5).
constexpr std::string_view kWaitingNames[] = {"settings_save", "library_save", "editor_save",
                                              "nle_save",      "reels_save",   "presentation_save"};

}  // namespace

Status read_json(const json::Node& node, UpdatePreparationCancelArgs& out) {
  return json::RecordReader("UpdatePreparationCancelArgs").required("operationId", out.operationId).read(node);
}

Status read_json(const json::Node& node, UpdatePreparationAckArgs& out) {
  return json::RecordReader("UpdatePreparationAckArgs")
      .required("operationId", out.operationId)
      .required("participantId", out.participantId)
      .required("revision", out.revision)
      .required("success", out.success)
      .read(node);
}

Status read_json(const json::Node& node, NleRendererUpdateAckArgs& out) {
  return json::RecordReader("NleRendererUpdateAckArgs")
      .required("operationId", out.operationId)
      .required("participantId", out.participantId)
      .required("revision", out.revision)
      .required("closeOperationId", out.closeOperationId)
      .read(node);
}

Status read_json(const json::Node& node, StickerDatabaseUpdateAckArgs& out) {
  return json::RecordReader("StickerDatabaseUpdateAckArgs")
      .required("operationId", out.operationId)
      .required("windowGeneration", out.windowGeneration)
      .required("challenge", out.challenge)
      .read(node);
}

std::optional<WindowIdentity> PreparationCommands::tracked(std::string_view label) const {
  if (!windows_) return std::nullopt;
  for (auto& [l, identity] : windows_())
    if (l == label) return identity;
  return std::nullopt;
}

void PreparationCommands::send_cancel(std::string_view operation_text) {
  // No sticker challenges are issued yet, so only the editor is told.
  if (emit_) send_preparation_cancel_events(emit_, {}, operation_text);
}

CommandOutcome PreparationCommands::update_preparation_begin(std::string_view caller) {
  if (caller != "main") return std::string(kWrongCaller);
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<WindowIdentity> identities;
  if (windows_)
    for (auto& [label, identity] : windows_()) identities.push_back(identity);
  auto witness = safety_.capture_inventory_witness(identities);
  if (!witness) return preparation_error_code(witness.error());
  auto begun = safety_.start_update_preparation(*witness, UpdateSafety::kPreparationDeadlineMs);
  if (!begun) return preparation_error_code(begun.error());
  prepared_ = Prepared{begun->operation, std::move(begun->participants)};
  // The pages learn which of their documents to save.
  if (emit_) send_preparation_requests(emit_, prepared_->participants, operation_id_text(prepared_->operation));
  return JsonText{json::quote(operation_id_text(prepared_->operation))};
}

CommandOutcome PreparationCommands::update_preparation_status(std::string_view caller) {
  if (caller != "main") return std::string(kWrongCaller);
  std::unique_lock<std::mutex> lock(mu_);
  // A poll after the deadline ends the preparation.
  if (prepared_) {
    auto enforced = safety_.enforce_preparation_deadline(prepared_->operation);
    auto phase = safety_.snapshot_update_phase();
    if (!phase) return preparation_error_code(phase.error());
    if (!enforced && phase->name != UpdatePhase::Name::Aborted) return preparation_error_code(enforced.error());
  }
  auto phase = safety_.snapshot_update_phase();
  if (!phase) return preparation_error_code(phase.error());
  auto missing = safety_.missing_coverage_boundaries();
  if (!missing) return preparation_error_code(missing.error());

  const bool active = phase->name == UpdatePhase::Name::Preparing || phase->name == UpdatePhase::Name::Saved;
  std::vector<std::string_view> waiting;
  if (active) {
    auto roles = safety_.preparation_owner_roles(phase->operation);
    const bool inventory_ok = roles && prepared_ && prepared_->operation == phase->operation;
    if (inventory_ok)
      for (std::uint8_t code : *roles)
        if (code < std::size(kWaitingNames)) waiting.push_back(kWaitingNames[code]);
    if (!missing->empty()) waiting.push_back("integration_coverage");
    if (!inventory_ok) waiting.push_back("window_inventory");
  }
  const bool available = phase->name == UpdatePhase::Name::Saved && missing->empty() && prepared_ &&
                         prepared_->operation == phase->operation;
  lock.unlock();

  json::Writer w;
  w.begin_object();
  w.member("phase", phase_name(phase->name));
  w.key("operationId");
  if (phase->name == UpdatePhase::Name::Idle) w.null();
  else w.string(operation_id_text(phase->operation));
  w.key("missingBoundaries").begin_array();
  for (std::uint8_t index : *missing) w.string(coverage_boundary_name(index));
  w.end_array();
  w.member("installationAvailable", available);
  if (active) {
    w.key("waitingFor").begin_array();
    for (std::string_view name : waiting) w.string(name);
    w.end_array();
  }
  w.end_object();
  return JsonText{w.take()};
}

CommandOutcome PreparationCommands::update_preparation_cancel(std::string_view caller,
                                                              const UpdatePreparationCancelArgs& args) {
  if (caller != "main") return std::string(kWrongCaller);
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::optional<UpdateSafetyError> failure;
    if (!prepared_ || operation_id_text(prepared_->operation) != args.operationId) {
      failure = UpdateSafetyError(K::StaleOwner);
    } else if (auto cancelled = safety_.cancel_update_preparation(prepared_->operation); !cancelled) {
      failure = cancelled.error();
    }
    if (failure) {
      // A preparation that already ended (deadline, failed acknowledgement)
      // is finished here instead of refused.
      auto phase = safety_.snapshot_update_phase();
      if (!phase) return preparation_error_code(phase.error());
      if (!(phase->name == UpdatePhase::Name::Aborted && operation_id_text(phase->operation) == args.operationId))
        return preparation_error_code(*failure);
    }
    prepared_.reset();
  }
  send_cancel(args.operationId);
  return null_reply();
}

CommandOutcome PreparationCommands::update_preparation_ack(std::string_view caller,
                                                           const UpdatePreparationAckArgs& args) {
  std::unique_lock<std::mutex> lock(mu_);
  auto window = tracked(caller);
  if (!window) return code(K::StaleWindow);
  if (!prepared_ || operation_id_text(prepared_->operation) != args.operationId) return code(K::StaleOwner);
  const PreparationParticipant* participant = nullptr;
  for (const PreparationParticipant& p : prepared_->participants) {
    if (p.window_label && *p.window_label == caller && std::to_string(p.owner.id) == args.participantId &&
        p.revision == args.revision) {
      participant = &p;
      break;
    }
  }
  if (!participant) return code(K::WrongCaller);
  // The editor's renderer must have drained first; no drain challenge is
  // issued yet, so the editor cannot report ready.
  if (args.success && caller == kNleEditorLabel) return code(K::MissingOwners);

  const CallerIdentity identity = CallerIdentity::window(*window);
  const SaveWitness save{participant->owner, participant->operation, participant->revision};
  SafetyStatus acked = args.success ? safety_.acknowledge_owner_ready(identity, save)
                                    : safety_.report_owner_save_failure(identity, save);
  if (acked) return null_reply();

  std::string failure = preparation_error_code(acked.error());
  auto phase = safety_.snapshot_update_phase();
  if (phase && phase->name == UpdatePhase::Name::Aborted) {
    if (prepared_ && prepared_->operation == phase->operation) prepared_.reset();
    lock.unlock();
    send_cancel(operation_id_text(phase->operation));
  }
  return failure;
}

std::optional<PreparationParticipant> PreparationCommands::pending_request(std::string_view label,
                                                                         std::string_view operation_id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!prepared_ || operation_id_text(prepared_->operation) != operation_id) return std::nullopt;
  for (const PreparationParticipant& p : prepared_->participants)
    if (p.window_label && *p.window_label == label) return p;
  return std::nullopt;
}

CommandOutcome PreparationCommands::nle_renderer_update_ack(std::string_view caller,
                                                            const NleRendererUpdateAckArgs&) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!tracked(caller)) return code(K::StaleWindow);
  return code(K::StaleOwner);  // no renderer drain challenge was issued
}

CommandOutcome PreparationCommands::sticker_database_update_ack(std::string_view caller,
                                                                const StickerDatabaseUpdateAckArgs& args) {
  if (!is_sticker_window_label(caller)) return std::string("UPDATE_PREPARATION_STICKER_WRONG_CALLER");
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto window = tracked(caller);
    if (!window) return code(K::StaleWindow);
    if (std::to_string(window->id) != args.windowGeneration)
      return std::string("UPDATE_PREPARATION_STICKER_STALE_GENERATION");
    // No sticker challenge set exists, so the sticker set cannot be verified
    // and the preparation is given up.
    if (prepared_ && operation_id_text(prepared_->operation) == args.operationId) {
      (void)safety_.cancel_update_preparation(prepared_->operation);
      prepared_.reset();
    }
  }
  send_cancel(args.operationId);
  return code(K::StaleOwner);
}

}  // namespace vexlo::update_safety
