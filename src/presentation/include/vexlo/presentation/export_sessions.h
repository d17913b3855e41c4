#pragma once
// The export-file sessions of the presentation page: begin asks for a
// destination and creates the partial beside it, writes place raw chunks,
// finish freezes the partial (and admits an MP4 for preview), commit
// publishes it onto the destination, abort removes it.
//
// Each session is bound to the window that began it, to a media owner of its
// own and to two update leases (the export task and its destination).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlo/commands/table.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/presentation/transactional_export.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::presentation {
struct PresentationStates;
}
namespace vexlo::settings {
struct SettingsStates;
}
namespace vexlo::update_safety {
struct UpdateSafetyStates;
}

namespace vexlo::presentation {

// Asks the user for a destination: (filter name "MP4"/"GIF", extension,
// initial file name) -> the chosen path, or none on cancel.
using ExportDestinationChooser =
    std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)>;

struct ExportSessionEntry {
  std::unique_ptr<TransactionalExport> file;
  media::MediaOwnerToken owner;
  std::string window_label;
  std::mutex admission_mutex;
  std::optional<update_safety::UpdateLease> task_lease, writer_lease;
};

// The managed state behind the five commands.
class PresentationExportSessions {
 public:
  PresentationExportSessions(std::shared_ptr<media::LocalMediaRegistry> registry,
                             std::optional<update_safety::UpdateSafety> safety, ExportDestinationChooser chooser);

  // Null JSON when the user cancelled.
  Result<std::string> begin(const std::string& window, const std::string& suggested_name, const std::string& extension);
  Status write(const std::string& window, const commands::Request& request);
  Result<std::string> finish(const std::string& window, std::uint64_t id);
  Result<std::string> commit(const std::string& window, std::uint64_t id);
  Status abort(const std::string& window, std::uint64_t id);

  std::size_t session_count() const;
  void set_next_id_for_test(std::uint64_t next) { next_id_ = next; }

 private:
  Result<std::shared_ptr<ExportSessionEntry>> find(const std::string& window, std::uint64_t id) const;
  Status finish_admission(ExportSessionEntry& entry, bool abandoned);
  void remove(std::uint64_t id);

  std::shared_ptr<media::LocalMediaRegistry> registry_;
  std::optional<update_safety::UpdateSafety> safety_;
  ExportDestinationChooser chooser_;
  std::atomic<std::uint64_t> next_id_{1};
  mutable std::mutex table_mutex_;
  std::map<std::uint64_t, std::shared_ptr<ExportSessionEntry>> sessions_;
};

// Normalised "mp4"/"gif", or none.
std::optional<std::string> normalise_export_extension(std::string_view extension);
// The dialog's initial file name for a suggestion.
std::string export_initial_name(std::string_view suggested_name, std::string_view extension);
// A header value as an unsigned decimal, or none.
std::optional<std::uint64_t> parse_export_header(const std::string* value);

void register_presentation_commands(commands::CommandTable& table, settings::SettingsStates& settings_states, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states);
// Manages the session table with the save dialog; after the media registry
// and update safety are managed.
void install_presentation_exports(commands::App& app, media::MediaStates& media_states, update_safety::UpdateSafetyStates& safety_states, PresentationStates& presentation_states);

}  // namespace vexlo::presentation
