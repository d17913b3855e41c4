#pragma once
// Pieces of the plan builder shared by its files.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render::plan_internal {

// The lists the builder walks, pointing into the document.
struct ClipLists {
  std::vector<const json::Value*> visual;
  std::vector<const json::Value*> audio;
  std::vector<const json::Value*> primary;
  std::vector<const json::Value*> all_visual;  // with the clips of hidden webcams
  std::optional<std::uint64_t> sequence_duration;  // the sequence's `durationUs` as written
};

// The document value without the clips that carry a hidden webcam.
json::Value clone_document_without_hidden_webcams(const json::Value& document);
// The typed view the scenes are evaluated from.
Result<Document> typed_document(const json::Value& document, std::string_view wrapper);

// Several primary clips: one plan per clip, the first one's fields on top.
Result<CompositorExportPlan> build_segmented_plan(const json::Value& document, std::string_view sequence_id,
                                             const ClipLists& lists, const std::vector<ImageOverlay>& overlays,
                                             std::uint64_t sequence_duration_us);

// The streams drawn beside the primary clip: the webcam clip's. This build
// composes no background video, so a document that has one is refused here.
Result<std::vector<AuxiliarySource>> build_auxiliary_sources(const json::Value& document, const ClipLists& lists);

// The frame scene of the finished plan at a time, as the compositor will
// draw it: fails when it has no primary layer or holds a layer the
// compositor cannot reproduce.
Status probe_frame_scene(const CompositorExportPlan& plan, std::uint64_t time_us);

}  // namespace vexlo::nle::export_render::plan_internal
