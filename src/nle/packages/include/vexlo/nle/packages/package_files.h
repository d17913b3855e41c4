#pragma once
// The rules every writer of an editor project package follows: how a path
// the user gave becomes a package path ("<name>.vexlo"), which folders a
// package has, and how one of its files is replaced whole (temporary sibling,
// flushed, renamed over the old file, folder flushed), so a reader never sees
// half a file and a crash leaves the old file or the new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/ids.h"
#include "vexlo/core/result.h"

namespace vexlo::nle::packages {

inline constexpr std::string_view kPackageExtension = "vexlo";
// The largest file a package holds (documents are held whole in memory).
inline constexpr std::uint64_t kPackageFileLimit = 64ull * 1024 * 1024;
inline constexpr std::string_view kPackageFileTooLarge = "NLE document exceeds 64 MB";
inline constexpr std::string_view kPackageNoFileName = "NLE package path has no file name";
inline constexpr std::string_view kPackageNoParent = "NLE destination has no parent";
inline constexpr const char* kPackageErrorCode = "NLE_PACKAGE";

inline constexpr std::string_view kProjectFileName = "project.json";
inline constexpr std::string_view kCheckpointFolder = "recovery/checkpoints";
inline constexpr std::string_view kJournalFile = "recovery/journal.jsonl";

// The package layout, in the order it is created.
inline constexpr std::string_view kPackageLayout[] = {"media/owned",      "recovery/checkpoints", "cache/proxies",
                                                      "cache/thumbnails", "cache/waveforms",      "cache/renders"};

// One counter for the temporary names and the staging folders of the
// process, so no two names formed in one process share a number.
SequenceCounter& package_sequence();

// ".<name>.<pid>.<seq>.tmp"; "project" stands in for a name that is not UTF-8.
std::string package_temp_name(std::string_view file_name, std::uint64_t pid, std::uint64_t seq);
// The <pid> of a name of that form; none for any other name.
std::optional<std::uint64_t> package_temp_owner(std::string_view name);
// Removes the temporaries that killed writers left in the folders package
// files are written to (the package folder, "recovery" and its
// checkpoints); a live writer's stay. Called under the package's recovery
// lock, so none of this process's writes to the package is under way.
std::size_t sweep_package_temporaries(const std::filesystem::path& root);

// Demo -> Demo.vexlo, Demo.project -> Demo.vexlo, Demo.VEXLO kept. A path
// without a final name (root, "..") is refused with kPackageNoFileName.
Result<std::filesystem::path> normalize_nle_package_path(const std::filesystem::path& path);
// True when the final component's extension is "vexlo" in any letter case.
bool has_package_extension(const std::filesystem::path& path);

// Creates the layout folders under `root` (existing ones are fine):
// "create NLE package layout: <system text>" at the first failure.
Status create_nle_package_layout(const std::filesystem::path& root);

// Replaces `destination` by `bytes` (at most kPackageFileLimit), creating the
// missing parent folders. After a failure the destination is as it was and
// the temporary is gone whenever it could be deleted.
Status write_package_file_atomically(const std::filesystem::path& destination, std::string_view bytes);

// Moves `source` onto `destination` in one step (replacing it) and flushes
// the folder; after a failure both are as they were.
Status replace_file_write_through(const std::filesystem::path& source, const std::filesystem::path& destination);


}  // namespace vexlo::nle::packages
