/*
 * Turns an export request into a running job, or into a refusal that leaves the caller's dispatch
 * to be cleaned up. start_nle_export gains admission, run_export_job holds the dispatch in a slot,
 * and orchestrate_nle_export settles the destination, checks the request and free space, and makes
 * the scratch folder. It then adds click sounds and alpha flags to its own copy of the document
 * before planning a route. A compatible request gets FFmpeg attempts, while a vaderaziz request
 * tries the compositor, then Vulkan, and collects both refusals. Each route ends in start_job,
 * which empties the slot once the thread owns the dispatch.
 */
#include "vexlo/core/error_text.h"
#include "vexlo/nle/export/run/export_orchestration.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstdlib>

#include "vexlo/core/app_paths.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/core/refusal_cause.h"
#include "vexlo/nle/export/plan/encoder_presets.h"
#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/audio/click_plan.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/nle/export/run/export_diagnostics.h"
#include "vexlo/nle/export/run/export_jobs.h"
#include "vexlo/nle/resources/builtin_fonts.h"
#include "vexlo/nle/export/run/vulkan_route.h"
#include "vexlo/nle/export/run/worker_launch.h"
#include "vexlo/nle/export/run/scratch_sweep.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/export/run/export_alpha.h"
#include "vexlo/nle/resources/app_resources.h"
#include "vexlo/nle/export/run/filter_script.h"
#include "vexlo/nle/export/run/output_args.h"
#include "vexlo/runtime/publication.h"
#include "vexlo/nle/burned_subtitles/library_fonts.h"
#include "vexlo/jobs/job_states.h"
#include "vexlo/nle/export/run/export_states.h"

namespace vexlo::nle::export_run {

using vexlo::jobs::JobStates;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobAdmission;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::media_probe::EncodedOutputExpectation;
using vexlo::media_probe::build_media_tool_command;
using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::nle::burned_subtitles::LibraryFont;
using vexlo::nle::burned_subtitles::LibraryFontFamilies;
using vexlo::nle::burned_subtitles::library_font_families;
using vexlo::nle::burned_subtitles::library_fonts_of;
using vexlo::nle::burned_subtitles::link_export_fonts;
using vexlo::nle::burned_subtitles::write_telemetry_ass;
using vexlo::nle::resources::builtin_fonts_dir;
using vexlo::nle::resources::program_folder;
using vexlo::nle::export_plan::EncoderCandidate;
using vexlo::nle::export_plan::ExportOutputOverride;
using vexlo::nle::export_plan::ExportPlanInputs;
using vexlo::nle::export_plan::FfmpegExportPlan;
using vexlo::nle::export_plan::GifPaletteOptions;
using vexlo::nle::export_plan::GraphUnderConstruction;
using vexlo::nle::export_plan::append_bt709_conversion;
using vexlo::nle::export_plan::append_master_color_normalization;
using vexlo::nle::export_plan::build_ffmpeg_export_plan;
using vexlo::nle::export_plan::estimate_export_output_bytes;
using vexlo::nle::export_plan::export_encoder_candidates;
using vexlo::nle::export_plan::gif_palette_options;
using vexlo::nle::export_plan::platform_export_candidates;
using vexlo::nle::export_plan::resolve_presentation_background_image;
using vexlo::nle::export_plan::vaderaziz_output_supported;
using vexlo::nle::export_plan::export_frame_count;

namespace us = update_safety;
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kFullGpuPrefix = "VEXLO_FULL_GPU_UNAVAILABLE: ";

// The lower layer's text as the export's message; an asset it named as
// missing stays named, for the page's sentence.
Error text_error(const Error& e) {
  Error out = export_error(text_of_error(e));
  // Only a missing asset's detail is carried over; a caller that needs another kind of detail must
  // read it from the original error, as named_reason does.
  if (const MissingAsset* missing = detail_of<MissingAsset>(e)) out.detail = ErrorDetail::of(*missing);
  return out;
}

// A route's refusal as one named reason: the thing its refuser named, else
// "other", with its text behind the route's name.
RefusalReason named_reason(const Error& e, std::string_view route) {
  // Only the first named code is used, though the refuser may list several. An unnamed error
  // reading "no adapter" on the route "Vulkan: " becomes code "other" with the text "Vulkan: no
  // adapter".
  const RefusalReasons* named = detail_of<RefusalReasons>(e);
  std::string code = named != nullptr && !named->reasons.empty() ? named->reasons.front().code : "other";
  return RefusalReason{std::move(code), std::string(route) + text_of_error(e)};
}

// The lower layer's failure, with its text as the export's message.
template <class T>
Result<T> as_export(Result<T> result) {
  if (!result.ok()) return text_error(result.error());
  return std::move(result).value();
}

// The palette pass after the plan's picture. The rate filter runs with its
// default end handling: passing the end through dropped the last frame, and
// a GIF must hold exactly the frame count.
std::string gif_palette_chain(const std::string& label, const std::string& rate, const GifPaletteOptions& o) {
  // The stream is split because palettegen must read every frame before it gives its palette,
  // while paletteuse needs the same frames again to apply it. With label "v" and rate "30/1" the
  // chain starts "[v]fps=30/1,split[gif0][gif1]" and ends in the GIF output label.
  std::string chain = "[" + label + "]fps=" + rate + ",split[gif0][gif1];[gif0]palettegen=max_colors=" +
                      std::to_string(o.max_colors) + ":stats_mode=" + o.stats_mode +
                      "[palette];[gif1][palette]paletteuse=dither=" + o.dither;
  if (o.diff_mode) chain += ":diff_mode=" + *o.diff_mode;
  return chain + "[" + std::string(kGifOutputLabel) + "]";
}

std::string lower_ascii(std::string text) {
  // Only A to Z change, whatever the locale; the bytes of a UTF-8 name outside ASCII pass through
  // as they are.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The text after the last dot of the file name, lower-cased; "mp4" when
// there is none.
std::string destination_extension(const stdfs::path& destination) {
  // "Clip.final.MP4" gives "mp4" and so does "clip". "clip." does have a dot, so it gives an empty
  // extension, which settle_destination refuses.
  const std::string name = destination.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return "mp4";
  return lower_ascii(name.substr(dot + 1));
}

// Once settle_destination has returned one, the folder part is an existing, resolved path and the
// extension is exactly "mp4" or "gif", so later code only compares against those two.
struct Destination {
  stdfs::path path;
  std::string extension;
};

// Creates the folder, resolves it and takes the update lease on the output file. The lease ends up
// in the slot, not in the returned value, so whoever cleans the slot ends it.
Result<Destination> settle_destination(const NleExportRequest& request, ExportDispatchSlot& slot) {
  const stdfs::path output(request.output_path);
  const stdfs::path parent = output.parent_path();
  // A bare "clip.mp4" has no parent and is refused, rather than being written to whatever the
  // current directory is.
  if (parent.empty()) return export_error("Export destination has no parent");
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return export_error("Create export folder: " + io::errno_text(ec.value()));
  // realpath fails on a path that does not exist, so this must follow create_directories, and only
  // the folder is resolved because the output file may not exist yet. The lease key is taken from
  // the resolved path, so a folder reached through a symlink gives the same key as its real path.
  char resolved[PATH_MAX];
  if (!::realpath(parent.c_str(), resolved)) return export_error(io::errno_text(errno));
  // A path ending in a slash has an empty file name, and "." or ".." would name a folder, so none
  // of them can be the output.
  if (output.filename().empty() || output.filename() == "." || output.filename() == "..")
    return export_error("Export filename is missing");
  Destination d{stdfs::path(resolved) / output.filename(), ""};
  if (!slot) return export_error(std::string(kExportAlreadyDispatched));

  auto parts = runtime::split_destination_path(d.path.string());
  if (!parts.ok()) return text_error(parts.error());
  auto lease = slot->update_safety.begin_witnessed_update_lease(std::nullopt, us::OwnedResource(parts->key, 0),
                                                                kExportDestinationLabel);
  if (!lease.ok()) {
    Error refused = export_error(us::error_message_text("Export destination admission", lease.error()));
    // Another export holds the same file: the page tells the person so.
    if (lease.error().code == "UPDATE_SAFETY_ResourceBusy") refused.detail = ErrorDetail::of(NamedCause{std::string(kCauseBusy)});
    return refused;
  }
  us::UpdateLease held = std::move(lease).value();
  // The lease is not in the slot yet, so a failed start has to release it here; nobody else could.
  if (auto ran = us::run_under_update_lease(held); !ran.ok()) {
    (void)us::release_update_lease(std::move(held));
    return export_error(us::error_message_text("Export destination start", ran.error()));
  }
  // From here the slot owns the lease. Any later refusal, the extension check just below included,
  // simply returns and leaves the release to the slot's cleanup in run_export_job.
  slot->destination_lease = std::move(held);
  d.extension = destination_extension(d.path);
  if (d.extension != "mp4" && d.extension != "gif") return export_error("NLE export supports MP4 and GIF");
  return d;
}

// A GIF is checked by its own rules and never reaches the hardware test, which concerns an MP4 on
// the vaderaziz pipeline only.
Status check_request(const NleExportRequest& r, const Destination& d) {
  if (d.extension == "gif") {
    if (auto refusal = validate_gif_export_request(r.pipeline, r.output_fps, r.quality)) {
      // A GIF asked of the GPU route is that route's refusal: sent named like
      // the compositors' refusals, so the page falls back to Compatible from
      // the record instead of from its words.
      if (r.pipeline != "compatible") return make_error(kExportErrorCode, *refusal, RefusalReasons{{{"other", *refusal}}});
      return export_error(*refusal);
    }
    // The options are looked up only to refuse an unknown quality before any scratch folder or job
    // exists; finished_graph looks them up again for use.
    if (auto options = gif_palette_options(r.quality); !options.ok()) return text_error(options.error());
  } else if (r.pipeline == "vaderaziz" && !r.hardware_preference) {
    return export_error(std::string(kFullGpuPrefix) +
                        "Vaderaziz requires hardware acceleration. Enable it or select Compatible.");
  }
  return {};
}

Result<std::uint64_t> sequence_duration(const json::Value& document, const std::string& sequence_id) {
  // The pointer stays null when any level of the path to durationUs is absent or of the wrong
  // type, so a malformed document meets the same refusal as a zero duration. Each level is tested
  // before it is indexed.
  const json::Value* value = nullptr;
  if (document.is_object() && document.contains("sequences") && document["sequences"].is_object() &&
      document["sequences"].contains(sequence_id)) {
    const json::Value& sequence = document["sequences"][sequence_id];
    if (sequence.is_object() && sequence.contains("durationUs")) value = &sequence["durationUs"];
  }
  // Zero is refused here because the free space estimate, the expected frame count and the job's
  // total are all built on a real length.
  if (!value || !value->is_number_unsigned() || value->get<std::uint64_t>() == 0)
    return export_error("Export sequence duration is invalid");
  return value->get<std::uint64_t>();
}

Status check_free_space(const NleExportRequest& r, const Destination& d, std::uint64_t duration_us) {
  const std::uint64_t required = estimate_export_output_bytes(duration_us, r.output_width, r.output_height,
                                                              r.output_fps, r.pipeline, r.quality, d.extension,
                                                              r.hardware_preference);
  VX_ASSIGN_OR_RETURN(std::uint64_t available, query_free_disk_space(d.path.parent_path().string()));
  // Exactly the required amount is enough. The message shows whole decimal megabytes rounded down,
  // so 12,900,000 bytes reads as 12 MB.
  if (available < required)
    return export_error("Not enough space on the export destination: " + std::to_string(available / 1'000'000) +
                        " MB available, " + std::to_string(required / 1'000'000) + " MB required");
  return {};
}

ExportCandidate command_candidate(std::string name, runtime::MediaCommand command) {
  return ExportCandidate{std::move(name), std::move(command)};
}

// Registers the job, binds the child check and starts the thread; the
// reply is the job as registered.
Result<JobProgress> start_job(const commands::App& app, JobStates& job_states, ExportDispatchSlot& slot, ExportJobPayload payload,
                                 std::uint64_t total, const std::string& backend,
                                 const std::optional<std::string>& fallback_reason) {
  // The shared pointer is copied so that the registry stays alive for this call, and a null one is
  // refused before anything is registered.
  auto state = job_states.nle;
  if (!state) return export_error("NLE job registry is unavailable");
  VX_ASSIGN_OR_RETURN(std::shared_ptr<BackgroundJob> job, state->register_nle_job("export", total, backend, make_export_job_log()));
  // The slot must be bound to the job while it still holds the dispatch; the spawn below empties
  // it.
  VX_TRY(bind_export_cleanup_owner(slot, job));
  // Set before the snapshot, so that the reply already carries the reason the graphics card is not
  // used.
  if (fallback_reason) job->with_progress([&](JobProgress& p) { p.fallback_reason = fallback_reason; });
  // Taken before the thread exists, so the reply shows the job as registered and not some progress
  // that depends on how fast the thread runs.
  JobProgress reply = job->snapshot();
  payload.job = job;
  // When the thread cannot start, the spawn puts the dispatch back into the slot and this returns
  // its error, so run_export_job still finds something to clean.
  VX_TRY(spawn_export_job_thread(app, slot, std::move(payload)));
  return reply;
}

// Builds what the finished file is checked against. The rate is a numerator and denominator, so 30
// fps comes in as 30 and 1.
EncodedOutputExpectation expectation_for(std::uint64_t duration, std::pair<std::uint64_t, std::uint64_t> rate,
                                         const NleExportRequest& r, bool gif, bool audio) {
  EncodedOutputExpectation e;
  // A GIF stores each frame's delay in hundredths of a second, and 10'000 microseconds is one such
  // step. At 30 fps a frame lasts 33.3 ms, which can only be written as 30 or 40 ms, so exact
  // timing and a declared rate cannot be demanded of it.
  if (gif) e.frame_timing_tolerance_us = 10'000;
  e.duration_us = duration;
  e.frame_count = export_frame_count(duration, rate.first, rate.second);
  e.width = r.output_width;
  e.height = r.output_height;
  // Clamped before the cast, so an oversized term saturates at UINT32_MAX instead of wrapping to a
  // small, plausible number.
  e.rate_numerator = static_cast<std::uint32_t>(std::min<std::uint64_t>(rate.first, UINT32_MAX));
  e.rate_denominator = static_cast<std::uint32_t>(std::min<std::uint64_t>(rate.second, UINT32_MAX));
  e.audio_expected = audio;
  e.declared_rate_check = !gif;
  return e;
}

std::optional<stdfs::path> backgrounds_folder(const ExportEnvironment& env) {
  // A folder set in the environment wins over the one beside the program; with neither, the plan
  // is left to resolve the background without a folder.
  if (env.backgrounds_dir) return stdfs::path(*env.backgrounds_dir);
  if (auto folder = program_folder()) return *folder / "presentation-backgrounds";
  return std::nullopt;
}

// The fonts the subtitle file is drawn with: the built-in folder, or a
// folder of this export's own when a text overlay names a font of the
// application's library, so the font the user picked is the one drawn.
struct ExportFonts {
  std::optional<stdfs::path> dir;
  LibraryFontFamilies families;
  std::vector<stdfs::path> made;  // removed with the export's work files
};

// Returns the built-in fonts unless the document uses library fonts. Only then is a folder made
// next to the partial, and the paths created for it are listed in made, which the caller must hand
// on for removal.
Result<ExportFonts> export_fonts(const json::Value& document, const stdfs::path& partial) {
  ExportFonts out;
  const std::optional<stdfs::path> builtin = builtin_fonts_dir();
  out.dir = builtin;
  Result<stdfs::path> base = roaming_app_data_dir();
  // An unknown application data folder is not a failure: the export goes on with the built-in
  // fonts and no library families.
  if (!base.ok()) return out;
  const std::vector<LibraryFont> fonts = library_fonts_of(document, *base / "fonts" / "objects");
  if (fonts.empty()) return out;
  const stdfs::path folder = with_work_suffix(partial, "fonts");
  Status linked = link_export_fonts(folder, builtin, fonts, out.made);
  if (!linked.ok()) {
    std::error_code ec;
    // On failure the caller never receives the list, so whatever was linked so far has to be
    // removed here.
    for (const stdfs::path& made : out.made) stdfs::remove(made, ec);
    return linked.error();
  }
  out.dir = folder;
  out.families = library_font_families(fonts);
  return out;
}

// The Compatible route's plan with what it is drawn with: the background
// image, the fonts and the burned-in subtitle file.
struct CompatiblePlan {
  FfmpegExportPlan plan;
  ExportFonts fonts;
  std::optional<stdfs::path> subtitles;
};

// The steps depend on each other: the subtitle file needs the font families, and the graph needs
// the paths of the background, fonts and subtitles. An absent subtitle file or font folder just
// leaves its input unset.
Result<CompatiblePlan> plan_compatible(const NleExportRequest& r, const stdfs::path& partial,
                                       const ExportEnvironment& env) {
  CompatiblePlan out;
  std::optional<stdfs::path> folder = backgrounds_folder(env);
  VX_ASSIGN_OR_RETURN(std::optional<std::string> background,
                      as_export(resolve_presentation_background_image(folder, r.document, r.sequence_id)));
  VX_ASSIGN_OR_RETURN(out.fonts, as_export(export_fonts(r.document, partial)));
  VX_ASSIGN_OR_RETURN(out.subtitles,
                      as_export(write_telemetry_ass(r.document, r.sequence_id, with_work_suffix(partial, "telemetry.ass"),
                                                    out.fonts.families)));
  ExportPlanInputs inputs;
  inputs.sequence_id = r.sequence_id;
  inputs.output = ExportOutputOverride{true, r.output_width, r.output_height, r.output_fps};
  inputs.background_image_path = background;
  if (out.subtitles) inputs.subtitle_path = out.subtitles->string();
  if (out.fonts.dir) inputs.fonts_dir = out.fonts.dir->string();
  auto planned = build_ffmpeg_export_plan(r.document, inputs);
  if (!planned.ok()) return text_error(planned.error());
  out.plan = std::move(planned).value();
  return out;
}

// The graph's last steps: the colour the file is written in, or a GIF's
// palette.
Result<GraphUnderConstruction> finished_graph(const NleExportRequest& r, const FfmpegExportPlan& plan, bool gif,
                                              const std::vector<EncoderCandidate>& encoders) {
  // The graph writes the file's 4:2:0 itself unless an encoder tried takes
  // full colour, which FFmpeg's own conversion would otherwise halve.
  const bool four_two_zero = std::none_of(encoders.begin(), encoders.end(), [](const EncoderCandidate& e) {
    return export_pixel_format(e.arguments) == "yuv444p";
  });
  GraphUnderConstruction graph{plan.filter_graph, plan.video_label};
  // The quality named "quality" gets the master conversion, which is told whether to reduce the
  // colour itself; other MP4 qualities get the plain BT.709 conversion. A GIF takes neither and
  // goes straight to its palette.
  if (!gif && r.quality == "quality")
    append_master_color_normalization(graph, four_two_zero);
  else if (!gif)
    append_bt709_conversion(graph);
  if (gif) {
    VX_ASSIGN_OR_RETURN(GifPaletteOptions options, as_export(gif_palette_options(r.quality)));
    graph.graph += ";" + gif_palette_chain(graph.label, plan.frame_rate, options);
    // A GIF has no sound, and FFmpeg refuses a graph with a labelled output that nothing reads, so
    // the plan's audio is sent to a null sink.
    if (plan.audio_label) graph.graph += ";[" + *plan.audio_label + "]anullsink";
  }
  return graph;
}

// What a route that composes the scene itself (the worker, the card's GIF)
// is handed: the document, its scene and the output asked.
void compose_on_card(ExportJobPayload& payload, const NleExportRequest& r, const GpuScene& scene) {
  // Fills only what the scene's composer reads; the route, paths, expectation and environment
  // remain the caller's to set.
  payload.document = r.document;
  payload.sequence_id = r.sequence_id;
  payload.scene = scene;
  payload.quality = r.quality;
  payload.width = r.output_width;
  payload.height = r.output_height;
  payload.fps = r.output_fps;
}

// A GIF asked of the graphics card is composed there when its scene allows;
// otherwise the reason is kept and the graph draws it.
void choose_gif_composition(const NleExportRequest& r, const ExportEnvironment& env, ExportJobPayload& payload,
                            std::string& backend, std::optional<std::string>& fallback) {
  // Both refusals leave the route and backend as the caller set them, so the job runs as a plain
  // palette GIF with the reason attached. Neither is an error for the request.
  auto scene = env.admission->evaluate_scene(r.document, r.sequence_id);
  if (!scene.ok()) {
    fallback = "GPU composition: " + text_of_error(scene.error());
    return;
  }
  if (!gpu_raster_preserves_aspect(*scene, r.output_width, r.output_height)) {
    fallback = "GPU composition does not support the requested GIF aspect ratio";
    return;
  }
  payload.route = ExportRoute::GifGpuCompose;
  backend = "gif-gpu-compose-palette-" + r.quality;
  compose_on_card(payload, r, *scene);
}

// Writes the graph to a script, builds the FFmpeg attempts and starts the job. A GIF composed on
// the graphics card still gets its CPU attempt here, because run_gif_gpu falls back to it when the
// render fails.
Result<JobProgress> prepare_compatible(const commands::App& app, JobStates& job_states, const NleExportRequest& r, const Destination& d,
                                          const stdfs::path& partial, ExportDispatchSlot& slot,
                                          const ExportEnvironment& env, const std::optional<stdfs::path>& click_stem) {
  const bool gif = d.extension == "gif";
  VX_ASSIGN_OR_RETURN(CompatiblePlan planned, plan_compatible(r, partial, env));
  const FfmpegExportPlan& plan = planned.plan;
  VX_ASSIGN_OR_RETURN(std::vector<EncoderCandidate> encoders,
                      as_export(export_encoder_candidates(r.pipeline, r.quality, r.hardware_preference)));
  // Narrowed to the platform before the graph is finished, since finished_graph picks the colour
  // format from the encoders that will really be tried.
  encoders = platform_export_candidates(std::move(encoders));
  VX_ASSIGN_OR_RETURN(GraphUnderConstruction graph, finished_graph(r, plan, gif, encoders));
  VX_ASSIGN_OR_RETURN(stdfs::path script,
                      as_export(write_export_filter_script(partial.parent_path(), graph.graph, std::nullopt)));

  std::string backend = gif ? "gif-palette-" + r.quality
                            : (r.hardware_preference ? "compatible-hardware-encoder" : "compatible");
  ExportJobPayload payload;
  payload.route = ExportRoute::Compatible;
  std::optional<std::string> fallback;
  if (gif && r.hardware_preference) choose_gif_composition(r, env, payload, backend, fallback);

  const ExportFilterPlan filter_plan{plan.input_args, graph.label, plan.audio_label, plan.frame_rate, plan.duration_us};
  if (gif) {
    VX_ASSIGN_OR_RETURN(runtime::MediaCommand command, as_export(build_media_tool_command(kFfmpeg)));
    build_gif_export_args(command, filter_plan, script.string(), partial.string());
    // A GIF has a single attempt, as no video encoder is chosen for it, and it sets no probe
    // geometry.
    payload.attempts.push_back(command_candidate("gif-palette-" + r.quality, std::move(command)));
  } else {
    // One attempt per encoder, in candidate order. All read the same script and write the same
    // partial, so they can only run one after another.
    for (const EncoderCandidate& encoder : encoders) {
      VX_ASSIGN_OR_RETURN(runtime::MediaCommand command, as_export(build_media_tool_command(kFfmpeg)));
      build_mp4_export_args(command, filter_plan, script.string(), encoder.arguments, partial.string());
      payload.attempts.push_back(command_candidate(encoder.id, std::move(command)));
    }
    payload.probe = ProbeGeometry{r.output_width, r.output_height, r.output_fps};
  }
  payload.partial = partial;
  payload.destination = d.path;
  // Audio is expected only of an MP4 whose plan has an audio label; a GIF's sound was discarded in
  // the graph.
  payload.expectation = expectation_for(plan.duration_us, parse_rate_fraction(plan.frame_rate), r, gif,
                                        !gif && plan.audio_label.has_value());
  payload.work_files = {script};
  if (planned.subtitles) payload.work_files.push_back(*planned.subtitles);
  // The order of made is kept, because removal deletes a folder only when it is empty, so the font
  // links have to go before the folder that holds them.
  payload.work_files.insert(payload.work_files.end(), planned.fonts.made.begin(), planned.fonts.made.end());
  if (click_stem) payload.work_files.push_back(*click_stem);
  payload.environment = env;
  return start_job(app, job_states, slot, std::move(payload), plan.duration_us, backend, fallback);
}

// A returned reason means the route was refused before any job was registered, so the slot is
// untouched and the next route may be tried. An empty result means a start was attempted, and
// started holds its outcome, failure included.
std::optional<RefusalReason> try_compositor(const commands::App& app, JobStates& job_states, const NleExportRequest& r, const Destination& d,
                                     const stdfs::path& partial, ExportDispatchSlot& slot,
                                     const ExportEnvironment& env, const std::vector<stdfs::path>& stems,
                                     Result<JobProgress>& started) {
  // A frame rate of 0 is as unusable to the worker as an odd raster.
  if (r.output_fps == 0 || !vaderaziz_output_supported(d.extension, r.pipeline, r.quality, r.hardware_preference,
                                                       r.output_width, r.output_height))
    return RefusalReason{"size", "D3D11 requires an even-sized MP4 output supported by the full-GPU profile"};
  auto scene = env.admission->evaluate_scene(r.document, r.sequence_id);
  if (!scene.ok()) return named_reason(scene.error(), "D3D11: ");
  if (!gpu_raster_preserves_aspect(*scene, r.output_width, r.output_height))
    return RefusalReason{"size",
                         "D3D11 GPU scaling requires the requested even output raster to preserve the authored "
                         "sequence aspect ratio"};
  ExportJobPayload payload;
  payload.route = ExportRoute::Compositor;
  payload.partial = partial;
  payload.destination = d.path;
  // The duration comes from the evaluated scene, the whole frame rate becomes a fraction such as
  // 60/1, and sound is expected only when the scene has audio entries.
  payload.expectation = expectation_for(scene->duration_us, {r.output_fps, 1}, r, false, scene->audio_entries > 0);
  compose_on_card(payload, r, *scene);
  payload.work_files = stems;
  payload.environment = env;
  started = start_job(app, job_states, slot, std::move(payload), scene->duration_us, std::string(kCompositorBackend), std::nullopt);
  return std::nullopt;
}

// Follows the same contract as try_compositor. Checks on the request's own numbers come first, so
// the source planning and toolchain discovery run only for an output this route could write.
std::optional<RefusalReason> try_vulkan(const commands::App& app, JobStates& job_states, const NleExportRequest& r, const Destination& d,
                                      const stdfs::path& partial, std::uint64_t duration, ExportDispatchSlot& slot,
                                      const ExportEnvironment& env, const std::vector<stdfs::path>& stems,
                                      Result<JobProgress>& started) {
  if (r.quality == "quality") return RefusalReason{"other", "Vulkan does not implement Maximum output"};
  // Both sides must be even and at least 2: 1920x1080 passes, while 1919x1080 is refused. The rate
  // may be 1 to 240, both included.
  if (r.output_fps < 1 || r.output_fps > 240 || r.output_width < 2 || r.output_height < 2 || r.output_width % 2 != 0 ||
      r.output_height % 2 != 0)
    return RefusalReason{"size", "Vulkan does not support the requested output raster/FPS"};
  auto source = env.admission->plan_vulkan_source(r.document, r.sequence_id);
  if (!source.ok()) return named_reason(source.error(), "Vulkan: ");
  auto ffmpeg = locate_media_tool(kFfmpeg);
  if (!ffmpeg.ok()) return named_reason(ffmpeg.error(), "Vulkan: ");
  auto toolchain = discover_vulkan_toolchain(*ffmpeg);
  if (!toolchain.ok()) return named_reason(toolchain.error(), "Vulkan: ");
  if (!toolchain->complete())
    return RefusalReason{"other", "Vulkan: " + toolchain->adapter_name +
                                      " does not expose the complete zero-copy compositor/encoder toolchain"};
  ExportJobPayload payload;
  payload.route = ExportRoute::Vulkan;
  payload.attempts.push_back(command_candidate(
      std::string(kVulkanDirect),
      build_vulkan_export_command({*ffmpeg, *toolchain, *source, partial.string(), r.quality, r.output_width,
                                   r.output_height, r.output_fps})));
  // The toolchain found here travels with the attempt, so the run has the same one the command was
  // built from.
  payload.attempts.back().vulkan = *toolchain;
  payload.partial = partial;
  payload.destination = d.path;
  // This route's file is checked as having no audio, and its length is the sequence's own
  // duration, as no scene was evaluated here.
  payload.expectation = expectation_for(duration, {r.output_fps, 1}, r, false, false);
  payload.probe = ProbeGeometry{r.output_width, r.output_height, r.output_fps};
  payload.work_files = stems;
  payload.environment = env;
  started = start_job(app, job_states, slot, std::move(payload), duration, std::string(kVulkanDirect), std::nullopt);
  return std::nullopt;
}

Result<JobProgress> choose_vaderaziz(const commands::App& app, JobStates& job_states, NleExportRequest& r, const Destination& d,
                                        const stdfs::path& partial, std::uint64_t duration, ExportDispatchSlot& slot,
                                        const ExportEnvironment& env, const std::optional<stdfs::path>& click_stem) {
  // Both routes read r.document, so the caption rasters must be in it before the first one
  // evaluates the scene. This is why the request is taken by non-const reference.
  adopt_caption_rasters(r.document, r.caption_rasters ? &*r.caption_rasters : nullptr);
  // A placeholder that is never returned: started is read only after a route gave no reason, and
  // both routes assign it before that.
  Result<JobProgress> started = export_error("unreachable");
  RefusalReasons named;
  std::vector<stdfs::path> stems;
  if (click_stem) stems.push_back(*click_stem);
  // A route that was accepted but failed to start also returns here, so Vulkan is tried only after
  // a refusal by the compositor, not after a failed start.
  if (auto why = try_compositor(app, job_states, r, d, partial, slot, env, stems, started); !why) return started;
  else named.reasons.push_back(*why);
  if (auto why = try_vulkan(app, job_states, r, d, partial, duration, slot, env, stems, started); !why) return started;
  else named.reasons.push_back(*why);
  // Both routes have refused by now, so the text always holds two reasons, in the form "D3D11: a;
  // Vulkan: b".
  std::string joined;
  for (const RefusalReason& reason : named.reasons) joined += (joined.empty() ? "" : "; ") + reason.text;
  // The reasons travel named beside the text, so the dialog says why from
  // what the document holds and keeps this text for its Details.
  return make_error(kExportErrorCode,
                    std::string(kFullGpuPrefix) +
                        "Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. " +
                        joined + " Select Compatible to render the exact scene with the CPU compositor.",
                    std::move(named));
}

}  // namespace

Result<std::uint64_t> query_free_disk_space(const std::string& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return export_error(io::errno_text(errno));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1,000,000 blocks
  // of 4096 bytes make 4,096,000,000. Both are widened first so the product is computed in 64
  // bits.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

// The request is taken by value because the click track, alpha flags and caption rasters are
// written into its document. Any return before the thread starts leaves the slot filled for the
// caller to clean.
Result<JobProgress> orchestrate_nle_export(const commands::App& app, JobStates& job_states, ExportStates& export_states, NleExportRequest request,
                                              ExportDispatchSlot& slot) {
  if (request.pipeline != "vaderaziz" && request.pipeline != "compatible")
    return export_error("Unknown NLE export pipeline");
  VX_ASSIGN_OR_RETURN(Destination destination, settle_destination(request, slot));
  VX_TRY(check_request(request, destination));
  VX_ASSIGN_OR_RETURN(std::uint64_t duration, sequence_duration(request.document, request.sequence_id));
  // Must follow settle_destination, which creates the folder whose file system is measured, and
  // comes before the scratch folder so a full disk leaves none behind.
  VX_TRY(check_free_space(request, destination, duration));
  claim_export_scratch_parent(destination.path.parent_path());
  VX_ASSIGN_OR_RETURN(stdfs::path partial, create_export_scratch_dir(slot, destination.path, destination.extension));
  const ExportEnvironment env = export_environment(app, export_states);
  // The click sounds join the document as one more audio track; the stem
  // lies in the scratch folder and goes with the job's work files.
  std::optional<stdfs::path> click_stem;
  if (destination.extension == "mp4") {
    // The stem has to be added before either route plans its audio, as both work from this
    // document. A GIF skips the step and click_stem stays empty.
    VX_ASSIGN_OR_RETURN(click_stem, as_export(audio::plan_click_sound_stem(request.document, request.sequence_id,
                                                                           request.click_sound_events, partial)));
  }
  // The plan and the compositor choose decoders and layers by `hasAlpha`;
  // an asset the page never probed is asked now, in this private copy.
  mark_export_alpha_flags(request.document, request.sequence_id, request.pipeline == "vaderaziz");
  if (request.pipeline == "compatible")
    return prepare_compatible(app, job_states, request, destination, partial, slot, env, click_stem);
  return choose_vaderaziz(app, job_states, request, destination, partial, duration, slot, env, click_stem);
}

Result<JobProgress> run_export_job(const commands::App& app, JobStates& job_states, ExportStates& export_states, ExportDispatch dispatch, NleExportRequest request) {
  ExportDispatchSlot slot(std::move(dispatch));
  Result<JobProgress> result = orchestrate_nle_export(app, job_states, export_states, std::move(request), slot);
  // An empty slot means the export thread owns the dispatch and will clean up itself. A slot still
  // filled means no thread took it, whatever the result, so the scratch and leases are ended here.
  if (!slot) return result;
  ExportDispatch unused = std::move(*slot);
  slot.reset();
  // If this cleanup fails, its error is returned in place of the original refusal.
  VX_TRY(clean_export_scratch(std::move(unused)));
  return result;
}

Result<JobProgress> start_nle_export(const commands::App& app, JobStates& job_states, ExportStates& export_states, JobRegistry& state, const us::UpdateSafety& safety,
                                        NleExportRequest request) {
  // Taken before the export operation, so a refusal here leaves no dispatch to undo. The admission
  // stays in scope until run_export_job has returned its reply.
  VX_ASSIGN_OR_RETURN(JobAdmission admission, state.acquire_nle_job_admission());
  VX_ASSIGN_OR_RETURN(ExportDispatch dispatch, admit_export_operation(safety));
  return run_export_job(app, job_states, export_states, std::move(dispatch), std::move(request));
}

}  // namespace vexlo::nle::export_run
