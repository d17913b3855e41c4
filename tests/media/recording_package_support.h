#pragma once
// A finished recording's package on disk for the media tests: the folder
// with media/owned, its project document and the given media files, and the
// record that proves it is the package produced.

#include <filesystem>
#include <string>
#include <vector>

#include "media_test_support.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/recording_package.h"

namespace vexlo::media::testing {

struct PackageFile {
  std::string name;  // in media/owned
  std::string bytes;
  MediaKind kind;
};

inline RecordingPackage make_recording_package(const std::string& root, const std::vector<PackageFile>& files) {
  std::filesystem::create_directories(root + "/media/owned");
  write_file(root + "/project.json", R"({"id":"p1"})");
  RecordingPackage package;
  package.path = root;
  package.identity = *package_container_identity(root);
  package.parent_identity = *package_container_identity(std::string(path_parent(root)));
  for (const PackageFile& file : files) {
    write_file(root + "/media/owned/" + file.name, file.bytes);
    auto receipt = record_package_asset(held(root + "/media/owned/" + file.name, file.kind), root);
    EXPECT_TRUE(receipt.ok()) << code_of(receipt);
    if (receipt.ok()) package.assets.push_back(*receipt);
  }
  package.project_receipt = ProjectReceipt{root + "/project.json", *file_binding(root + "/project.json")};
  return package;
}

}  // namespace vexlo::media::testing
