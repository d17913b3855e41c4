/*
 * Runs one media check per process, picked by the action word and the number of arguments. The
 * actions that need approvals or a media registry build them afresh as locals, so those objects do
 * not outlive the call. Results and refusals both go to standard output, and the exit code tells
 * them apart. The probe action is the longest path: approve the package, open its document for a
 * window label, admit the file, hold it, probe it and release it.
 */
#include "media_tool.h"

#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <string>
#include <string_view>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/media/held_media_child.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/package_admission.h"
#include "vexlo/media/package_media_inputs.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::devtool {
namespace {

// One byte more than 64 MiB, 67108865 in all, passed as the bound when project.json is read.
constexpr std::uint64_t kProjectDocumentLimit = 64ull * 1024 * 1024 + 1;

int usage() {
  std::fprintf(stderr,
               "usage: vexlo-devtool media approve <folder>\n"
               "       vexlo-devtool media saved-check <package>\n"
               "       vexlo-devtool media probe <package> <file>\n"
               "       vexlo-devtool media publish <destination>   (bytes on standard input)\n");
  return 2;
}

// Prints the code when the error has one and the message otherwise. The errors that publish builds
// have an empty code, so their message is what appears, such as "standard input unreadable".
int refuse(const Error& error) {
  std::printf("%s\n", error.code.empty() ? error.message.c_str() : error.code.c_str());
  return 1;
}

int approve(const std::string& folder) {
  media::PackageMediaApprovals approvals;
  Status approved = media::approve_package_root(approvals, folder);
  if (!approved.ok()) return refuse(approved.error());
  std::printf("ok\n");
  return 0;
}

// The canonical root serves both to find project.json and to check the assets, so both steps work
// on the same folder. A document that cannot be read and one that is not JSON give the same
// refusal.
int saved_check(const std::string& package) {
  auto root = media::canonical_path(package);
  if (!root.ok()) return refuse(media::media_error("MEDIA_SAVED_ASSET_ROOT"));
  auto bytes = fs::read_file_bounded(media::join_media_path(*root, "project.json"), kProjectDocumentLimit);
  if (!bytes.ok()) return refuse(media::media_error("MEDIA_SAVED_ASSET_DOCUMENT"));
  auto document = json::parse_value(*bytes);
  if (!document.ok()) return refuse(media::media_error("MEDIA_SAVED_ASSET_DOCUMENT"));
  auto checked = media::check_saved_package_assets(*root, *document);
  if (!checked.ok()) return refuse(checked.error());
  std::printf("%s\n", media::saved_package_assets_text(*checked).c_str());
  return 0;
}

// Opens the package in a window, admits the file there, holds it as a job
// would and probes it through the child's standard input.
int probe(const std::string& package, const std::string& file) {
  // The same label goes to the document approval, the owner lookup and the hold; a different one
  // in any of them would name another window.
  constexpr std::string_view kLabel = "nle-editor";
  media::PackageMediaApprovals approvals;
  media::LocalMediaRegistry registry;
  auto safety = update_safety::UpdateSafety::create();
  if (Status approved = media::approve_package_root(approvals, package); !approved.ok()) return refuse(approved.error());
  // An empty object stands in for the project document, so the file to probe is not taken from it
  // but admitted separately below.
  json::Value document = json::Value::object();
  auto opened = media::approve_package_document_assets(approvals, nullptr, registry, kLabel, package, document);
  if (!opened.ok()) return refuse(opened.error());
  auto root = media::canonical_path(package);
  // The owner is looked up under the canonical path, or under the path as given when that cannot
  // be resolved. The lookup follows the document approval, which was handed the same registry and
  // label.
  auto token = registry.current_media_owner(kLabel, media::package_owner_key(root.ok() ? *root : package));
  if (!token.ok()) return refuse(token.error());
  auto kind = media::dropped_media_kind(file);
  // Unrecognised kinds and images are both refused before the registry is asked to admit the file.
  if (!kind || *kind == media::MediaKind::Image) return refuse(media::media_error("MEDIA_TYPE_DENIED"));
  if (auto admitted = registry.admit_media_file(*token, file, *kind); !admitted.ok()) return refuse(admitted.error());
  auto held = media::hold_package_media_input(approvals, registry, safety, kLabel, package, file);
  if (!held.ok()) return refuse(held.error());
  auto probed = media::prepare_held_input_for_child(held->input);
  // Releases the input before looking at the probe's result, so a failed probe gives it back too.
  // The held value is moved from here and must not be used afterwards. If both steps fail, the
  // probe's error is the one printed.
  Status released = media::release_package_media_input(std::move(*held), true);
  if (!probed.ok()) return refuse(probed.error());
  if (!released.ok()) return refuse(released.error());
  std::printf("%s\n", json::to_compact(*probed).c_str());
  return 0;
}

// Publishes standard input under `destination`, never over an existing file.
int publish(const std::string& destination) {
  // All input is gathered before publishing, so a read that fails halfway publishes nothing.
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // A read interrupted by a signal has taken no data and is simply tried again; zero, tested
    // below, marks the end of the input.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(Error{"", "standard input unreadable"});
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  // The result is set on failure and empty on success, the reverse of the Status values used
  // above.
  runtime::PublicationResult failed = runtime::publish_bytes_exclusive(destination, bytes);
  if (failed) return refuse(Error{"", failed->message});
  std::printf("ok\n");
  return 0;
}

}  // namespace

int run_media_tool(int argc, char** argv) {
  // The count includes the program name and "media", so probe with its two paths makes five. With
  // only one path it falls through to the last usage return.
  if (argc == 5 && std::string_view(argv[2]) == "probe") return probe(argv[3], argv[4]);
  if (argc != 4) return usage();
  std::string_view action = argv[2];
  if (action == "approve") return approve(argv[3]);
  if (action == "saved-check") return saved_check(argv[3]);
  if (action == "publish") return publish(argv[3]);
  return usage();
}

}  // namespace vexlo::devtool
