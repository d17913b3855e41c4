// Reuse of an earlier render of the same content, and the proxy made from
// the cached preview.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "render_internal.h"
#include "vexlo/core/error_text.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/media/generated_media.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/jobs/produced_output.h"
#include "vexlo/nle/jobs/proxy_job.h"
#include "vexlo/nle/motion/render_result.h"
#include "vexlo/nle/motion/template_files.h"
#include "vexlo/runtime/diagnostics.h"

namespace vexlo::nle::motion {

using vexlo::jobs::MediaOwner;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::publish_generated_video;
using vexlo::jobs::publish_nle_job_progress;
using vexlo::media_probe::NleAssetProbe;
using vexlo::media_probe::kAssetOfflineText;
using vexlo::media_probe::probe_media_asset;
using vexlo::nle::media_jobs::proxy_cache_path;

namespace {

// Follows symbolic links, so a link to a regular file passes. A missing path or a failed lookup
// gives false instead of throwing.
bool is_file_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Copies at most `size` + 1 bytes: one byte more than admitted shows a file
// that grew while it was copied.
std::optional<std::uint64_t> copy_bounded(int from, int to, std::uint64_t size) {
  // The read offset belongs to the open handle, so an earlier read through it would otherwise make
  // the copy start partway in.
  if (::lseek(from, 0, SEEK_SET) != 0) return std::nullopt;
  std::string buffer(1 << 16, '\0');
  std::uint64_t copied = 0;
  // With `size` 100000, the first read asks for 65536 bytes and the next for 34465, one more than
  // remain. An unchanged file yields 34464, then a one-byte read meets its end and the result is
  // 100000. A longer file yields 100001, which ends the loop and fails the caller's size
  // comparison.
  while (copied <= size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size + 1 - copied));
    const ssize_t n = ::read(from, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // A write may take only part of the buffer, so the rest is offered again from `at`. A write of
    // zero bytes counts as a failure, since retrying it could loop for ever.
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const ssize_t w = ::write(to, buffer.data() + at, static_cast<std::size_t>(n) - at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::nullopt;
      at += static_cast<std::size_t>(w);
    }
    copied += static_cast<std::uint64_t>(n);
  }
  // Flushing here brings delayed write errors to light before the copy can be published.
  if (::fsync(to) != 0) return std::nullopt;
  // A source that shrank is no error at this point: the smaller count is returned, and the caller
  // must compare it with the expected size.
  return copied;
}

}  // namespace

media::MediaOwnerToken owner_token(const MediaOwner& owner) {
  return media::MediaOwnerToken{owner.window_label, owner.owner_key, owner.epoch};
}

// Answers the master's media URL, or nothing when it has to be rendered. No failure is passed on:
// an absent file, an unavailable grant store and a refused master all lead start_motion_render to
// an ordinary render.
std::optional<std::string> find_reusable_motion_master(media::LocalMediaRegistry& registry,
                                                       const media::MediaOwnerToken& owner,
                                                       const std::filesystem::path& master_path) {
  if (!is_file_following_links(master_path)) return std::nullopt;
  // Only the master this program published and granted is reused: a file
  // put in its place, or rewritten since, is rendered anew.
  auto url = [&]() -> Result<std::string> {
    // The store's lock is let go before the probe below runs.
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    return media::motion_master_media_url(registry, owner, master_path.string(), store);
  }();
  if (!url.ok()) return std::nullopt;
  // A master without alpha (an encoder that dropped it) is rendered anew.
  if (!probe_media_asset(master_path.string()).streams.has_alpha) {
    (void)registry.release_media_output_path(owner, master_path.string());
    return std::nullopt;
  }
  return std::move(*url);
}

// Copies the held preview into the staging folder, checks the copy's length and identity, then
// publishes it at the proxy path. The preview is found by render hash, but the proxy is filed
// under the asset id and the master's fingerprint, so both keys must belong to the same render.
Status create_motion_proxy_from_preview(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                        const std::filesystem::path& package_root, const std::string& asset_id,
                                        const std::string& fingerprint, const std::string& render_hash,
                                        const std::filesystem::path& staging_folder) {
  const std::filesystem::path preview = motion_preview_cache_path(package_root, render_hash);
  if (!is_file_following_links(preview)) return make_error("MOTION_PREVIEW_CACHE_MISSING", "MOTION_PREVIEW_CACHE_MISSING");
  VX_ASSIGN_OR_RETURN(auto proxy, proxy_cache_path(package_root.string(), asset_id, fingerprint, "compatibility"));
  // Only the preview this program published and granted becomes the proxy.
  auto source = [&]() -> Result<media::HeldMediaSource> {
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store, media::resolve_local_media_grants_dir());
    return media::open_cached_motion_preview(registry, owner, preview.string(), store);
  }();
  // A grant store that cannot be opened and a preview that is refused get the same code as an
  // absent preview, so callers cannot tell these cases apart.
  if (!source.ok()) return make_error("MOTION_PREVIEW_CACHE_MISSING", "MOTION_PREVIEW_CACHE_MISSING");
  std::error_code ec;
  std::filesystem::create_directories(staging_folder, ec);
  if (ec) return make_error("MOTION_IO", "MOTION_IO: create staging folder: " + ec.message());
  const std::filesystem::path staged = staging_folder / "proxy.webm";
  // O_EXCL refuses an existing proxy.webm instead of overwriting it, so the staging folder must
  // not hold one already. O_NOFOLLOW refuses a link in that place.
  const int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) return make_error("MOTION_PREVIEW_COPY", "MOTION_PREVIEW_COPY");
  const std::optional<std::uint64_t> copied = copy_bounded(source->handle.get(), out, source->size);
  // The copy is published only as this very file.
  const auto identity = fs::identity_of_fd(out);
  // The descriptor is closed before any result is examined, so no return below leaks it. The
  // identity had to be taken first because it is read from the open descriptor. A failed close
  // counts as a failed copy, as it can report a late write error.
  const bool closed = ::close(out) == 0;
  // The size comparison catches a preview that shrank as well as one that grew during the copy.
  if (!copied || !closed || *copied != source->size || !identity.ok()) {
    std::filesystem::remove(staged, ec);
    return make_error("MOTION_PREVIEW_COPY", "MOTION_PREVIEW_COPY");
  }
  std::filesystem::create_directories(std::filesystem::path(proxy.path).parent_path(), ec);
  if (auto placed = media::check_motion_staging_paths(package_root.string(), staged.string(), proxy.path,
                                                      media::MotionTargetKind::Proxy);
      !placed.ok()) {
    std::filesystem::remove(staged, ec);
    return placed.error();
  }
  // A failed publish returns without removing the staged copy here.
  // complete_motion_render_from_cache calls remove_motion_staging_outputs whatever status comes
  // back.
  VX_TRY(publish_generated_video(registry, owner, std::filesystem::canonical(package_root, ec).string(),
                                 staged.string(), *identity, proxy.path));
  return ok_status();
}

// Finishes a job from an existing master without running an engine. True means the job accepted
// the result. False means complete_motion_job turned it down, which start_motion_render reports as
// cancelled. An offline master is an error.
Result<bool> complete_motion_render_from_cache(const commands::App& app, BackgroundJob& job,
                                               media::LocalMediaRegistry& registry,
                                               const media::MediaOwnerToken& owner,
                                               const MotionRenderJobRequest& request, const std::string& master_url) {
  NleAssetProbe probe = probe_media_asset(request.master_path.string());
  if (probe.offline) return make_error("MEDIA_GENERATED_PATH", std::string(kAssetOfflineText));
  const std::string job_id = job.snapshot().job_id;
  const std::filesystem::path staging = motion_staging_folder(request.package_root, job_id);
  // The status is kept instead of returned at once, so that staging is cleared on both outcomes
  // and the job can still complete without a proxy. The fingerprint is the partial digest from the
  // fresh probe of the master.
  Status proxy = create_motion_proxy_from_preview(registry, owner, request.package_root, request.asset_id,
                                                  probe.file.partial_sha256, request.render_hash, staging);
  remove_motion_staging_outputs(staging);
  // The master is usable without its proxy, so this failure is only recorded as a diagnostic.
  if (!proxy.ok())
    runtime::record_diagnostic_event("nle", "motion-preview-unpublished",
                                     {{"renderHash", request.render_hash}, {"error", text_of_error(proxy.error())}});
  // Stays false unless the metadata proves otherwise: an unreadable file, one refused by the
  // 1048576-byte bound, invalid JSON, or a value that is not a boolean all leave it so.
  bool deterministic = false;
  if (auto text = fs::read_file_bounded(motion_metadata_path(request.package_root, request.render_hash), 1 << 20);
      text.ok()) {
    auto metadata = json::parse_value(*text);
    if (metadata.ok() && metadata->is_object() && metadata->contains("deterministic") &&
        (*metadata)["deterministic"].is_boolean())
      deterministic = (*metadata)["deterministic"].get<bool>();
  }
  // The probe is moved away here, so its digest must be read before this line.
  const MotionResult result = make_motion_result(std::move(probe), request.asset_id, request.render_hash, deterministic);
  if (!complete_motion_job(job, request.master_path, master_url, result)) return false;
  publish_nle_job_progress(app, job);
  return true;
}

}  // namespace vexlo::nle::motion
