#pragma once
// Bodies of the page commands that drive an update preparation. They take
// decoded arguments and answer with JSON text or a failure text; the command
// table rows (register_update_safety_commands) only decode and call them.
//
// The window side of the protocol (sticker challenges, the editor renderer's
// drain challenge, overlay freezes, the deadline watchdog) belongs to the
// runtime window inventory; until that is wired in, no challenge is ever
// issued, so the two challenge acknowledgements answer as for a preparation
// without one.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/update_safety/preparation_texts.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

// ---- Argument records ----------------------------------------------------------

struct UpdatePreparationCancelArgs {
  std::string operationId;
};
struct UpdatePreparationAckArgs {
  std::string operationId;
  std::string participantId;
  std::uint64_t revision = 0;
  bool success = false;
};
struct NleRendererUpdateAckArgs {
  std::string operationId;
  std::string participantId;
  std::uint64_t revision = 0;
  std::string closeOperationId;
};
struct StickerDatabaseUpdateAckArgs {
  std::string operationId;
  std::string windowGeneration;
  std::string challenge;
};

Status read_json(const json::Node& node, UpdatePreparationCancelArgs& out);
Status read_json(const json::Node& node, UpdatePreparationAckArgs& out);
Status read_json(const json::Node& node, NleRendererUpdateAckArgs& out);
Status read_json(const json::Node& node, StickerDatabaseUpdateAckArgs& out);

// ---- The commands' shared state ---------------------------------------------------

// Every window the runtime tracks, by label, with its registry identity.
using TrackedWindows = std::function<std::vector<std::pair<std::string, WindowIdentity>>()>;

// A reply's JSON text (members in the order the protocol fixes).
struct JsonText {
  std::string text;
};
using CommandOutcome = Result<JsonText, std::string>;

class PreparationCommands {
 public:
  PreparationCommands(UpdateSafety safety, TrackedWindows windows, EventEmitter emit)
      : safety_(std::move(safety)), windows_(std::move(windows)), emit_(std::move(emit)) {}

  const UpdateSafety& safety() const { return safety_; }

  CommandOutcome update_preparation_begin(std::string_view caller);
  CommandOutcome update_preparation_status(std::string_view caller);
  CommandOutcome update_preparation_cancel(std::string_view caller, const UpdatePreparationCancelArgs& args);
  CommandOutcome update_preparation_ack(std::string_view caller, const UpdatePreparationAckArgs& args);
  CommandOutcome nle_renderer_update_ack(std::string_view caller, const NleRendererUpdateAckArgs& args);
  CommandOutcome sticker_database_update_ack(std::string_view caller, const StickerDatabaseUpdateAckArgs& args);

  // The request the running preparation made of the window `label` under
  // `operation_id` (its participant), for a page that answers it with its
  // own save; none when no such request is pending.
  std::optional<PreparationParticipant> pending_request(std::string_view label, std::string_view operation_id);

 private:
  struct Prepared {
    std::uint64_t operation = 0;
    std::vector<PreparationParticipant> participants;
  };

  std::optional<WindowIdentity> tracked(std::string_view label) const;
  void send_cancel(std::string_view operation_text);

  UpdateSafety safety_;
  TrackedWindows windows_;
  EventEmitter emit_;
  // Held around the registry calls of one command (before the registry lock).
  std::mutex mu_;
  std::optional<Prepared> prepared_;
};

}  // namespace vexlo::update_safety
