#pragma once
// What an export, a preview frame and the preview's sound read of a page's
// document: the file of each asset the document names anywhere outside its
// asset table (a clip, a matte, a background), and each file it names by
// its path (a background's custom image). Before any of them starts a
// decoder each such file must be one the window was given, or one of the
// program's own resources, or a file of the package the window has open
// (media/window_reads.h): a page that names another
// file in its document gets MEDIA_SOURCE_UNADMITTED and nothing is read.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::media {
class LocalMediaRegistry;
struct MediaStates;
}  // namespace vexlo::media

namespace vexlo::nle::export_run {

// Every file the document names, each once: the `location.path` of every
// asset that some member names by its id (an asset nothing uses is never
// read), and each member that names a file by its path (the background's
// custom image).
std::vector<std::string> document_read_paths(const json::Value& document);

// `own_roots`: folders whose files the window may read as well (the
// program's resources are always among them).
Status check_document_reads(const media::LocalMediaRegistry& registry, std::string_view label,
                            const json::Value& document, std::vector<std::string> own_roots = {});
// The same with the program's media registry (MEDIA_REGISTRY_UNAVAILABLE
// when it was not built), the package the window has open among its own
// folders.
Status check_document_reads(const media::MediaStates& media_states, std::string_view label, const json::Value& document);

// `path` names the package the window has open: the only package whose
// proxies the window's preview may draw from.
bool is_window_package(const media::MediaStates& media_states, std::string_view label, const std::string& path);

}  // namespace vexlo::nle::export_run
