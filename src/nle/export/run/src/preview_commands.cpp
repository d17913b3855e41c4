#include "vexlo/nle/export/run/preview_commands.h"

#include <memory>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/media/light_copy.h"
#include "vexlo/media/media_states.h"
#include "vexlo/media/media_types.h"
#include "vexlo/nle/export/run/document_reads.h"
#include "vexlo/nle/export/run/export_request.h"
#include "vexlo/nle/export/run/preview_reports.h"
#include "vexlo/nle/export/run/preview_sound_commands.h"
#include "vexlo/nle/export/render/preview_renderer.h"
#include "vexlo/nle/resources/log_folders.h"
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/export_states.h"
#include "vexlo/platform/desktop_files.h"

namespace vexlo::nle::export_run {

using vexlo::nle::resources::app_log_dir;
using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::PreviewFrameRenderer;
using vexlo::nle::export_render::PreviewPace;
using vexlo::nle::export_render::PreviewSource;
using vexlo::nle::export_render::kPreviewFrameLimit;
using vexlo::nle::export_render::kPreviewLate;
using vexlo::nle::export_render::kPreviewNoLightCopy;
using vexlo::nle::export_render::kPreviewSourceMissing;
using vexlo::nle::export_render::kPreviewSuperseded;

// The sources' renderer and the proxies' one: a scrubbing frame never waits
// behind an exact frame being drawn.
struct PreviewRenderers {
  explicit PreviewRenderers(std::shared_ptr<media::LightCopies> copies) : light(PreviewSource::Proxy, std::move(copies)) {}
  PreviewFrameRenderer exact;
  PreviewFrameRenderer light;
  PreviewSound sound;
};

namespace {

// The one queue of the sound's play and stop asks, so they keep their order.
constexpr const char* kPreviewSoundQueue = "preview-sound";

struct PreviewAsk {
  json::Value document;
  std::string sequenceId;
  std::uint64_t timeUs = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // A scrubbing frame from the package's proxies, refined from the sources
  // by a later ask.
  bool light = false;
  // Asked while playing: the frames after it are drawn ahead.
  bool playing = false;
  std::string projectPath;
};

Result<PreviewAsk> read_ask(const commands::Request& request) {
  const commands::RawBody* raw = request.raw();
  if (!raw) return commands::rejection("nle_render_preview_frame takes its request as bytes");
  if (raw->bytes.size() > kPreviewRequestLimit) return commands::rejection("preview frame request is too large");
  auto parsed = json::parse_value(raw->bytes);
  if (!parsed.ok()) return commands::rejection("preview frame request is not JSON");
  const json::Value& v = *parsed;
  if (!v.is_object() || !v.contains("document") || !v["document"].is_object() || !v.value("sequenceId", json::Value()).is_string())
    return commands::rejection("preview frame request needs a document and a sequenceId");
  PreviewAsk ask;
  ask.document = v["document"];
  // The captions as the page painted them at the preview's size.
  adopt_caption_rasters(ask.document, v.contains("captionRasters") ? &v["captionRasters"] : nullptr);
  ask.sequenceId = v["sequenceId"].get<std::string>();
  const auto whole = [&](const char* key, std::uint64_t limit, std::uint64_t& out) {
    const json::Value* n = v.contains(key) ? &v[key] : nullptr;
    if (!n || !n->is_number_unsigned() || n->get<std::uint64_t>() > limit) return false;
    out = n->get<std::uint64_t>();
    return true;
  };
  std::uint64_t width = 0, height = 0;
  if (!whole("timeUs", UINT64_MAX / 2, ask.timeUs) || !whole("width", kPreviewFrameLimit, width) ||
      !whole("height", kPreviewFrameLimit, height))
    return commands::rejection("preview frame request needs whole timeUs, width and height");
  const json::Value light = v.value("light", json::Value(false)), playing = v.value("playing", json::Value(false)),
                    project = v.value("projectPath", json::Value(""));
  if (!light.is_boolean() || !playing.is_boolean() || !project.is_string() ||
      project.get_ref<const std::string&>().size() > kPreviewPathLimit)
    return commands::rejection("preview frame request's light, playing and projectPath are two flags and a path");
  ask.light = light.get<bool>();
  ask.playing = playing.get<bool>();
  ask.projectPath = project.get<std::string>();
  ask.width = static_cast<std::uint32_t>(width);
  ask.height = static_cast<std::uint32_t>(height);
  return ask;
}

void put_le(std::string& out, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The page draws RGBA; the compositor writes BGRA.
std::string reply_bytes(const BgraFrame& frame, std::uint64_t time_us, std::uint32_t flags) {
  std::string out(kPreviewFrameHeadBytes + frame.pixels.size(), '\0');
  put_le(out, 0, frame.width, 4);
  put_le(out, 4, frame.height, 4);
  put_le(out, 8, time_us, 8);
  put_le(out, 16, flags, 4);
  char* rgba = out.data() + kPreviewFrameHeadBytes;
  const std::uint8_t* bgra = frame.pixels.data();
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
    rgba[i] = static_cast<char>(bgra[i + 2]);
    rgba[i + 1] = static_cast<char>(bgra[i + 1]);
    rgba[i + 2] = static_cast<char>(bgra[i]);
    rgba[i + 3] = static_cast<char>(bgra[i + 3]);
  }
  return out;
}

Result<commands::Reply> render_preview_frame(PreviewRenderers& renderers, media::MediaStates& media_states,
                                             const commands::Window& window, const commands::Request& request) {
  VX_ASSIGN_OR_RETURN(PreviewAsk ask, read_ask(request));
  // The frame is drawn only from files the window was given.
  if (Status reads = check_document_reads(media_states, window.label, ask.document); !reads.ok())
    return commands::rejection(text_of_error(reads.error()));
  // Proxies come only from the window's own package; another package named
  // here draws none (the page then asks for the exact frame).
  if (!ask.projectPath.empty() && !is_window_package(media_states, window.label, ask.projectPath))
    ask.projectPath.clear();
  PreviewFrameRenderer& renderer = ask.light ? renderers.light : renderers.exact;
  bool nearest = false;
  auto frame = renderer.render(ask.document, ask.sequenceId, ask.timeUs, ask.width, ask.height, ask.projectPath,
                               ask.playing ? PreviewPace::Playing : PreviewPace::Paused, &nearest);
  if (!frame.ok()) {
    const Error& e = frame.error();
    // The page tells a missing proxy from a refusal by its code.
    if (e.code == kPreviewNoLightCopy || e.code == kPreviewSourceMissing || e.code == kPreviewLate ||
        e.code == kPreviewSuperseded)
      return commands::rejection(e.code);
    return commands::rejection(text_of_error(e));
  }
  return commands::Reply::bytes(reply_bytes(*frame, ask.timeUs, nearest ? kPreviewFrameNearest : 0));
}

Result<commands::Reply> save_preview_diagnostics(std::string report) {
  // The size is refused before the log folder is even looked for.
  if (Status size = check_preview_report_size(report); !size.ok()) return commands::rejection(size.error().message);
  auto logs = app_log_dir();
  if (!logs.ok()) return commands::rejection(logs.error().message);
  auto saved = save_preview_report(*logs / "preview", report);
  if (!saved.ok()) return commands::rejection(saved.error().message);
  return commands::Reply::json_text(json::quote(media::path_text(saved->string())));
}

// Shows a saved report selected in the file manager; only a report in the
// program's own folder of them, never another file a page names.
Status reveal_preview_report(const std::string& path) {
  VX_ASSIGN_OR_RETURN(std::filesystem::path logs, app_log_dir());
  VX_ASSIGN_OR_RETURN(std::filesystem::path file, saved_preview_report(logs / "preview", path));
  return platform::reveal_in_file_manager(file);
}

}  // namespace

std::shared_ptr<PreviewRenderers> new_preview_renderers(std::shared_ptr<media::LightCopies> copies) {
  return std::make_shared<PreviewRenderers>(std::move(copies));
}

void end_preview_renderers(PreviewRenderers& renderers) {
  renderers.exact.close();
  renderers.light.close();
  renderers.sound.stop();
}

void register_nle_preview_commands(commands::CommandTable& table, ExportStates& export_states,
                                   media::MediaStates& media_states) {
  auto rows = table.with(export_states, media_states);
  rows.add("nle_render_preview_frame", commands::Mode::Blocking, commands::args(), &render_preview_frame);
  // The sound's asks have a queue of their own, so that a press of play
  // never waits behind the frames' asks on the shared pool, however long
  // those take to draw: every moment it waits is heard late.
  rows.add("nle_preview_sound_play", commands::Mode::Blocking, commands::args(),
            [](PreviewRenderers& r, media::MediaStates& media_states, const commands::Window& window,
               const commands::Request& q) {
              return play_preview_sound(r.sound, q, media_states, window.label);
            })
      .in_order(kPreviewSoundQueue);
  rows.add("nle_preview_sound_stop", commands::Mode::Blocking, commands::args(),
            [](PreviewRenderers& r) { return stop_preview_sound(r.sound); })
      .in_order(kPreviewSoundQueue);
  rows.add("nle_save_preview_diagnostics", commands::Mode::Blocking, commands::args("report"), &save_preview_diagnostics);
  // The file manager answers on the session bus: waited for off the main loop.
  rows.add("nle_reveal_preview_report", commands::Mode::Blocking, commands::args("path"), &reveal_preview_report);
}

}  // namespace vexlo::nle::export_run
