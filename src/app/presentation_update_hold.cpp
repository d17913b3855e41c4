/*
 * Builds two steps that hold a presentation for an update's install: one asks the recording state
 * for a finished producer, the other takes the latest project found on disk. Both return a hold
 * that repeats its proof, with the same operation number, just before installing, or a null
 * pointer when there is nothing to keep. The recording state is reached only inside the section's
 * `with`, so results leave it through locals that the lambda fills.
 */
#include "presentation_update_hold.h"

#include <optional>
#include <string>

#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/presentation/project_commands.h"

namespace vexlo::app {
namespace {

namespace us = update_safety;

// The producer checked again under the recording engine's lock.
Status check_producer(media::PresentationSection& section, const media::PresentationProducerHold& hold,
                      std::uint64_t operation) {
  // Starts as success; only a failed check inside the lambda replaces it.
  Status result;
  section.with([&](media::RecordingRuntimeState& state) {
    if (auto held = media::presentation_producer_hold(hold, state, operation); !held.ok()) result = held.error();
  });
  return result;
}

// Shares the section so the recording state can still be reached at check time. Members are
// destroyed in reverse order, so the producer hold goes before the section.
class PresentationHold final : public us::InstallHold {
 public:
  PresentationHold(std::shared_ptr<media::PresentationSection> section, media::PresentationProducerHold hold,
                   std::uint64_t operation)
      : section_(std::move(section)), hold_(std::move(hold)), operation_(operation) {}
  Status check_before_install() override { return check_producer(*section_, hold_, operation_); }
  const media::PresentationProducerHold& hold() const { return hold_; }

 private:
  std::shared_ptr<media::PresentationSection> section_;
  media::PresentationProducerHold hold_;
  std::uint64_t operation_;
};

// The latest presentation project as the presentation editor finds it now;
// empty when there is none.
std::string latest_presentation(commands::App& app, ProgramStates& program_states) {
  // A failed lookup also gives an empty string, so callers cannot tell it from having no project.
  auto latest = presentation::latest_presentation_project_entry(app, program_states, program_states);
  return latest.ok() && *latest ? (*latest)->string() : std::string();
}

// Keeps references to the app and its states because the check needs them; both must outlive the
// hold.
class LegacyHold final : public us::InstallHold {
 public:
  LegacyHold(commands::App& app, ProgramStates& program_states, media::LegacyPresentationHold hold,
             std::uint64_t operation)
      : app_(app), program_states_(program_states), hold_(std::move(hold)), operation_(operation) {}
  Status check_before_install() override {
    // Looks the latest project up anew instead of reusing the held path, so a project that became
    // the latest in the meantime is noticed.
    VX_TRY(media::check_legacy_presentation_selection(hold_, operation_, latest_presentation(app_, program_states_)));
    return {};
  }

 private:
  commands::App& app_;
  ProgramStates& program_states_;
  media::LegacyPresentationHold hold_;
  std::uint64_t operation_;
};

}  // namespace

us::InstallStep legacy_presentation_step(commands::App& app, ProgramStates& program_states, const us::UpdateSafety& safety, std::uint64_t operation,
                                         std::shared_ptr<InstallGrantStore> grants) {
  return [&app, safety, operation, grants = std::move(grants), &program_states]() -> Result<std::unique_ptr<us::InstallHold>> {
    const std::string path = latest_presentation(app, program_states);
    if (path.empty()) return std::unique_ptr<us::InstallHold>();
    // The store is asked for only once a project was found.
    VX_ASSIGN_OR_RETURN(auto store, grants->share());
    // A project the store does not record as saved like this is not held.
    if (!media::check_saved_presentation(store, path).ok()) return std::unique_ptr<us::InstallHold>();
    // From here a failure is an error that ends the step, no longer a reason to hold nothing.
    VX_ASSIGN_OR_RETURN(auto held, media::hold_legacy_presentation(safety, operation, path, std::move(store)));
    return std::unique_ptr<us::InstallHold>(std::make_unique<LegacyHold>(app, program_states, std::move(held), operation));
  };
}

us::InstallStep modern_presentation_step(std::shared_ptr<media::PresentationSection> section,
                                         const us::UpdateSafety& safety, std::uint64_t operation) {
  return [section = std::move(section), safety, operation]() -> Result<std::unique_ptr<us::InstallHold>> {
    // Three layers: the outer option tells whether the lambda ran, the result whether the
    // preflight succeeded, the inner option whether there is a producer to hold. The tests below
    // peel them in that order, so `***made` is reached only when all three are filled.
    std::optional<Result<std::optional<media::PresentationProducerHold>>> made;
    section->with([&](media::RecordingRuntimeState& state) {
      made.emplace(media::presentation_package_owner_preflight(state, safety, operation));
    });
    if (!made) return code_only("PRESENTATION_PACKAGE_RECEIPT_MISSING");
    if (!made->ok()) return made->error();
    if (!**made) return std::unique_ptr<us::InstallHold>();
    auto held = std::make_unique<PresentationHold>(section, std::move(***made), operation);
    // The section was left after the preflight, so the producer is proved again before the hold is
    // handed out; on failure `held` is destroyed here.
    VX_TRY(check_producer(*section, held->hold(), operation));
    return std::unique_ptr<us::InstallHold>(std::move(held));
  };
}

}  // namespace vexlo::app
