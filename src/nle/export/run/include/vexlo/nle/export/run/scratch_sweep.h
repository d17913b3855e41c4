#pragma once
// Scratch folders left by exports of processes that died (killed, crashed,
// the machine switched off) would stay beside the user's files for ever:
// each export's folder ".vexlo-export-<pid>-<n>" is removed only by its own
// job's clean-up. So every export first sweeps the folders of dead processes
// out of its destination folder, and records in the program's data folder
// that this process keeps scratch there; the next start sweeps the folders
// that the record names for processes that are gone.
//
// A process is named by its id and its start time, so an id used again by
// a later process is not taken for the one that wrote the scratch. A folder
// of a live process, this one among them, is never touched; nor is one
// whose owner is alive but was never recorded. Removal is that of the
// export's own clean-up: plain files only, never recursive.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::nle::export_run {

inline constexpr std::int64_t kScratchRecordVersion = 1;
inline constexpr const char* kScratchRecordFileName = "export-scratch.json";

// One process that made scratch in one folder.
struct ScratchOwner {
  std::string folder;
  std::uint32_t pid = 0;
  std::uint64_t startTicks = 0;
};

struct ScratchRecord {
  std::int64_t version = kScratchRecordVersion;
  std::vector<ScratchOwner> owners;
};

// The record's file in the program's data folder; nothing when that folder
// cannot be named.
std::optional<std::filesystem::path> scratch_record_file();
// An absent, unreadable or foreign record reads as empty.
ScratchRecord read_scratch_record(const std::filesystem::path& file);
Status write_scratch_record(const std::filesystem::path& file, const ScratchRecord& record);

// Removes the scratch folders of dead processes from `parent`; the process
// ids of those that had to stay (their contents were not plain files).
std::vector<std::uint32_t> sweep_dead_export_scratch(const std::filesystem::path& parent,
                                                     const ScratchRecord& record);

// Before an export into `parent`: sweeps it and records this process as an
// owner of scratch there. Failures are left for the next sweep.
void claim_export_scratch_parent(const std::filesystem::path& parent);

// At the start: sweeps every folder the record names for a process that is
// gone, and keeps only the owners still alive or whose folders had to stay.
void sweep_recorded_export_scratch();
// The same on a thread of its own, so a slow folder does not hold the start
// back; the end of the program joins it.
void start_export_scratch_sweep();
void end_export_scratch_sweep();

}  // namespace vexlo::nle::export_run
