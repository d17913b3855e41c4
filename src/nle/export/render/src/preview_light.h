#pragma once
// The editor's proxies as the preview's lighter source while scrubbing: a
// video asset whose proxy the package holds is read from the proxy, at the
// asset's authored size, so a jump decodes a few small pictures instead of
// a long run of full-size ones. The export never reads them.
#include <map>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

// Asset id to its whole proxy file in the package, for the document's video
// assets that have one.
std::map<std::string, std::string> preview_light_copies(const json::Value& document, std::string_view package_root);

// Asset id to its file, for the document's ProRes videos, decoded with
// their alpha (a motion template's master): their proxies have none, so the
// preview's light copies of them are made from the files.
std::map<std::string, std::string> preview_alpha_sources(const json::Value& document);

// Points the plan's primary sources (its own and its segments') at their
// light copies where one is listed: a source kept with its alpha at its
// copy in `with_alpha`, any other at its copy in `copies`.
void read_light_copies(CompositorExportPlan& plan, const std::map<std::string, std::string>& copies,
                       const std::map<std::string, std::string>& with_alpha = {});

}  // namespace vexlo::nle::export_render
