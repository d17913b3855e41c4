#include "media_tool.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_paths.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/package_assets.h"

namespace vexlo::devtool {
namespace {

constexpr std::uint64_t kProjectDocumentLimit = 64ull * 1024 * 1024 + 1;

int usage() {
  std::fprintf(stderr,
               "usage: vexlo-devtool media approve <folder>\n"
               "       vexlo-devtool media saved-check <package>\n");
  return 2;
}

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

}  // namespace

int run_media_tool(int argc, char** argv) {
  if (argc != 4) return usage();
  std::string_view action = argv[2];
  if (action == "approve") return approve(argv[3]);
  if (action == "saved-check") return saved_check(argv[3]);
  return usage();
}

}  // namespace vexlo::devtool
