// The export chooser's memory of the last destination, so the next chooser
// opens where the user last saved, after a restart too, as the desktop's own
// save dialogs of other programs do.
#include <string>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/nle/export/run/export_commands.h"

namespace vexlo::nle::export_run {
namespace {

constexpr std::int64_t kChooserMemoryVersion = 1;
// A path and a version: anything larger is not ours.
constexpr std::uint64_t kChooserMemoryLimit = 64 * 1024;

struct ChooserMemoryRecord {
  std::int64_t version = kChooserMemoryVersion;
  std::string lastDestination;
};

constexpr auto kChooserMemoryFields = [](auto& r, auto&& field) {
  using json::Absent;
  field("version", r.version, Absent::Fails);
  field("lastDestination", r.lastDestination, Absent::Fails);
};

Status read_json(const json::Node& node, ChooserMemoryRecord& out) {
  out = ChooserMemoryRecord{};
  return json::read_record("ExportChooserMemory", node, out, kChooserMemoryFields);
}

void write_json(const ChooserMemoryRecord& r, json::Writer& w) { json::write_record(r, w, kChooserMemoryFields); }

}  // namespace

std::optional<std::filesystem::path> read_last_export_destination(const std::filesystem::path& file) {
  auto text = fs::read_file_bounded(file, kChooserMemoryLimit);
  if (!text.ok()) return std::nullopt;
  auto record = json::read_text<ChooserMemoryRecord>(*text);
  if (!record.ok() || record->version != kChooserMemoryVersion) return std::nullopt;
  const std::filesystem::path path(record->lastDestination);
  if (!path.is_absolute() || !path.has_filename()) return std::nullopt;
  return path;
}

Status write_last_export_destination(const std::filesystem::path& file, const std::filesystem::path& destination) {
  json::Writer w(false);
  write_json(ChooserMemoryRecord{kChooserMemoryVersion, destination.string()}, w);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return durable_write_file_message(file, w.take());
}

}  // namespace vexlo::nle::export_run
