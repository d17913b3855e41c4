#pragma once
// nle_render_preview_frame: the editor's preview frame drawn by the export's
// compositor, answered as bytes so that the page's process takes it as
// shared memory in one copy; nle_preview_sound_play and _stop, its sound
// (preview_sound_commands.h); nle_save_preview_diagnostics, the page's
// preview report stored in the logs; and nle_reveal_preview_report, a saved
// report shown in its folder.

#include "vexlo/commands/app.h"
#include "vexlo/commands/table.h"

namespace vexlo::nle::export_run {
struct ExportStates;
}

namespace vexlo::media {
class LightCopies;
struct MediaStates;
}

namespace vexlo::nle::export_run {

// The reply: width and height (32-bit), the frame's time in µs (64-bit),
// a word of flags (32-bit), little-endian, then the RGBA rows.
inline constexpr std::size_t kPreviewFrameHeadBytes = 20;
// The flag of a played frame drawn from the nearest document the compositor
// draws (the light frame of a document it refuses, shown with the mark).
inline constexpr std::uint32_t kPreviewFrameNearest = 1;
// The largest request body read: a document with its caption rasters.
inline constexpr std::size_t kPreviewRequestLimit = 64u << 20;
// The longest project path taken with a request.
inline constexpr std::size_t kPreviewPathLimit = 4096;

// The preview's renderers, kept by the program as its `preview_renderers`;
// `copies`: the program's light copies, which the pages' still pictures share.
std::shared_ptr<PreviewRenderers> new_preview_renderers(std::shared_ptr<media::LightCopies> copies = nullptr);
// Ends the renderers' drawing for good (PreviewFrameRenderer::close) and
// stops the sound, before the program joins the threads whose asks wait on
// them.
void end_preview_renderers(PreviewRenderers& renderers);
// A frame or the sound is drawn only from files the calling window was
// given (document_reads.h).
void register_nle_preview_commands(commands::CommandTable& table, ExportStates& export_states,
                                   media::MediaStates& media_states);

}  // namespace vexlo::nle::export_run
