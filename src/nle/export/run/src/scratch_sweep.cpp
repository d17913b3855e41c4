/*
 * Removes export scratch folders whose process has ended, helped by a JSON record that ties each
 * parent folder to process ids and start times. Claiming a parent sweeps it and then records the
 * current process as an owner, while the background sweep visits the parents of recorded owners
 * that are dead. Both hold one mutex from reading the record until it is written back. An owner
 * whose scratch could not be removed stays in the record, so a later sweep finds that folder
 * again.
 */
#include "vexlo/nle/export/run/scratch_sweep.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <string_view>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/nle/export/run/export_dispatch.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/platform/web_processes.h"

namespace vexlo::nle::export_run {
namespace {

namespace stdfs = std::filesystem;

// A few hundred folders at most; anything larger is not ours.
constexpr std::uint64_t kScratchRecordLimit = 1024 * 1024;

// One field list serves both reading and writing, so the two cannot drift apart. A field missing
// from the text fails the read.
constexpr auto kOwnerFields = [](auto& r, auto&& field) {
  using json::Absent;
  field("folder", r.folder, Absent::Fails);
  field("pid", r.pid, Absent::Fails);
  field("startTicks", r.startTicks, Absent::Fails);
};

constexpr auto kRecordFields = [](auto& r, auto&& field) {
  using json::Absent;
  field("version", r.version, Absent::Fails);
  field("owners", r.owners, Absent::Fails);
};

// The record is read, changed and written back by one thread at a time (one
// copy of the program runs per user).
std::mutex g_record_mutex;

// The start time of the live process `pid`; nothing once it has gone.
std::optional<std::uint64_t> started_at(std::uint32_t pid) {
  auto ticks = platform::process_start_ticks(static_cast<int>(pid));
  if (!ticks.ok()) return std::nullopt;
  return *ticks;
}

// The id alone proves nothing, because the system gives ids out again; the start ticks must match
// as well.
bool owner_alive(const ScratchOwner& owner) {
  const auto ticks = started_at(owner.pid);
  return ticks && *ticks == owner.startTicks;
}

// Normalising is done on the text alone, so "a/./b" and "a/b" share a key, while a symbolic link
// and its target keep separate ones.
std::string folder_key(const stdfs::path& folder) { return folder.lexically_normal().string(); }

// The process id a scratch folder's name ".vexlo-export-<pid>-<n>" holds.
std::optional<std::uint32_t> scratch_name_pid(std::string_view name) {
  if (!name.starts_with(kScratchPrefix)) return std::nullopt;
  name.remove_prefix(kScratchPrefix.size());
  const auto dash = name.find('-');
  // Both numbers must be there: after the prefix "4312-7" gives 4312, while "4312", "-7" and
  // "4312-" give nothing.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
  if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t pid = 0;
  // The digits must run right up to the dash and fit 32 bits, so "43x2-1" and "4294967296-1" are
  // refused, as is id 0.
  const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid == 0) return std::nullopt;
  return pid;
}

// Dead: gone, or alive under the id but started later than the process the
// record names for this folder. An owner alive and never recorded stays.
bool scratch_owner_dead(std::uint32_t pid, const std::string& folder, const ScratchRecord& record) {
  // Scratch of the running process is kept whatever the record says about its id.
  if (pid == platform::current_process_id()) return false;
  const auto ticks = started_at(pid);
  if (!ticks) return true;
  // The first entry for this id and folder decides. If it holds ticks 500 and the live process has
  // 900, the id was reused and the scratch is dead.
  for (const ScratchOwner& owner : record.owners)
    if (owner.pid == pid && owner.folder == folder) return owner.startTicks != *ticks;
  return false;
}

// Drops the dead owners of `folder` whose scratch is gone.
bool forget_swept_owners(ScratchRecord& record, const std::string& folder, const std::vector<std::uint32_t>& stayed) {
  const auto before = record.owners.size();
  // Ids in `stayed` still have a folder on disk; dropping their entries would hide that folder
  // from the recorded sweep.
  std::erase_if(record.owners, [&](const ScratchOwner& owner) {
    return owner.folder == folder && !owner_alive(owner) &&
           std::find(stayed.begin(), stayed.end(), owner.pid) == stayed.end();
  });
  return record.owners.size() != before;
}

struct StartSweep {
  ThreadGroup threads{"vexlo-export-scratch-sweep"};
};

StartSweep& start_sweep() {
  // Lives as long as the process; the end of the program joins its thread.
  static StartSweep* sweep = new StartSweep();
  return *sweep;
}

}  // namespace

// The target is reset first, so nothing from an earlier use of it is left after a failed read.
Status read_json(const json::Node& node, ScratchOwner& out) {
  out = ScratchOwner{};
  return json::read_record("ScratchOwner", node, out, kOwnerFields);
}
void write_json(const ScratchOwner& owner, json::Writer& w) { json::write_record(owner, w, kOwnerFields); }
Status read_json(const json::Node& node, ScratchRecord& out) {
  out = ScratchRecord{};
  return json::read_record("ScratchRecord", node, out, kRecordFields);
}
void write_json(const ScratchRecord& record, json::Writer& w) { json::write_record(record, w, kRecordFields); }

std::optional<stdfs::path> scratch_record_file() {
  auto data = local_app_data_dir();
  if (!data.ok()) return std::nullopt;
  return *data / kScratchRecordFileName;
}

// A file that is absent, too large, malformed or of another version gives an empty record, and the
// next write then replaces it.
ScratchRecord read_scratch_record(const stdfs::path& file) {
  auto text = fs::read_file_bounded(file, kScratchRecordLimit);
  if (!text.ok()) return {};
  auto record = json::read_text<ScratchRecord>(*text);
  if (!record.ok() || record->version != kScratchRecordVersion) return {};
  return *record;
}

Status write_scratch_record(const stdfs::path& file, const ScratchRecord& record) {
  json::Writer w(false);
  write_json(record, w);
  std::error_code ec;
  // An error here is not looked at, since the write that follows fails by itself if the folder is
  // absent.
  stdfs::create_directories(file.parent_path(), ec);
  return durable_write_file_message(file, w.take());
}

// Returns the ids whose folders could not be removed. Dead folders are gathered first and removed
// afterwards, so the directory does not change while it is being walked. A parent that cannot be
// opened ends the loop at once and gives an empty list.
std::vector<std::uint32_t> sweep_dead_export_scratch(const stdfs::path& parent, const ScratchRecord& record) {
  const std::string folder = folder_key(parent);
  std::vector<std::uint32_t> stayed;
  std::error_code ec;
  std::vector<stdfs::path> dead;
  for (stdfs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = scratch_name_pid(it->path().filename().string());
    if (pid && scratch_owner_dead(*pid, folder, record)) dead.push_back(it->path());
  }
  // The name always yields an id here, because only paths whose name parsed were put in `dead`.
  for (const stdfs::path& scratch : dead)
    if (!remove_export_scratch_folder(scratch).ok()) stayed.push_back(*scratch_name_pid(scratch.filename().string()));
  return stayed;
}

void claim_export_scratch_parent(const stdfs::path& parent) {
  const auto file = scratch_record_file();
  const auto ticks = started_at(platform::current_process_id());
  std::lock_guard lock(g_record_mutex);
  ScratchRecord record = file ? read_scratch_record(*file) : ScratchRecord{};
  const std::string folder = folder_key(parent);
  // The sweep finishes before any owner is forgotten; it needs the old entries to tell a reused id
  // from a live owner.
  bool changed = forget_swept_owners(record, folder, sweep_dead_export_scratch(parent, record));
  // The sweep has been done by now even without a record file or our own start time; only the
  // recording is given up.
  if (!file || !ticks) return;
  const ScratchOwner mine{folder, platform::current_process_id(), *ticks};
  const bool known = std::any_of(record.owners.begin(), record.owners.end(), [&](const ScratchOwner& o) {
    return o.folder == mine.folder && o.pid == mine.pid && o.startTicks == mine.startTicks;
  });
  if (!known) {
    // An entry with our id but other ticks comes from an earlier process. It has to go, because
    // scratch_owner_dead stops at the first match and would judge us by the old ticks.
    std::erase_if(record.owners, [&](const ScratchOwner& o) { return o.folder == mine.folder && o.pid == mine.pid; });
    record.owners.push_back(mine);
    changed = true;
  }
  if (changed) (void)write_scratch_record(*file, record);
}

void sweep_recorded_export_scratch() {
  const auto file = scratch_record_file();
  if (!file) return;
  std::lock_guard lock(g_record_mutex);
  ScratchRecord record = read_scratch_record(*file);
  std::vector<std::string> folders;
  // Several dead owners may share a folder, which is listed once so that it is swept once.
  for (const ScratchOwner& owner : record.owners)
    if (!owner_alive(owner) && std::find(folders.begin(), folders.end(), owner.folder) == folders.end())
      folders.push_back(owner.folder);
  bool changed = false;
  // The call stands left of `||` on purpose: the other way round, the first change would stop the
  // remaining folders from being swept.
  for (const std::string& folder : folders)
    changed = forget_swept_owners(record, folder, sweep_dead_export_scratch(folder, record)) || changed;
  if (changed) (void)write_scratch_record(*file, record);
}

void start_export_scratch_sweep() {
  (void)start_sweep().threads.start([] {
    platform::set_current_thread_name("vexlo-scratch-sw");
    sweep_recorded_export_scratch();
  });
}

void end_export_scratch_sweep() { start_sweep().threads.close(); }

}  // namespace vexlo::nle::export_run
