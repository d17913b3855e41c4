/*
 * Connects the platform's web requests to the media and preview-picture handlers, and creates and
 * clears the states they share. A picture query goes to the preview pictures together with a
 * callback to answer through, while other requests are answered before the call returns.
 * manage_media_states must run before the first request, because a missing registry aborts the
 * process.
 */
#include "vexlo/media/media_scheme_binding.h"

#include <cstdio>
#include <cstdlib>

#include "vexlo/media/export_destination.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/native_media_drop.h"
#include "vexlo/media/package_approvals.h"
#include "vexlo/media/preview_pictures.h"

namespace vexlo::media {

void respond_media_scheme_request(MediaStates& media, platform::WebRequest request,
                                  const platform::Responder& responder) {
  // The local shared_ptr keeps the registry alive for this call even if the one in media is
  // replaced.
  std::shared_ptr<LocalMediaRegistry> registry = media.media_registry;
  if (!registry) {
    std::fputs("vexlo: the managed state LocalMediaRegistry is missing; start-up must register it first\n", stderr);
    std::abort();
  }
  auto to_web = [](MediaSchemeResponse response) {
    platform::WebResponse reply;
    reply.status = response.status;
    // type points into response.headers, so its text must be copied before the headers are moved
    // out below.
    if (const std::string* type = response.header("Content-Type")) reply.content_type = *type;
    reply.headers = std::move(response.headers);
    reply.body = std::move(response.body);
    return reply;
  };
  if (request.method == "GET") {
    if (auto query = parse_picture_query(request.url)) {
      if (auto pictures = media.preview_pictures) {
        pictures->ask(*registry, request.window_label, *query, std::move(request.headers),
                      [responder, to_web](MediaSchemeResponse response) { responder(to_web(std::move(response))); });
        // The callback owns the answer from here on; falling through would respond a second time,
        // using headers that were already moved away.
        return;
      }
    }
  }
  MediaSchemeRequest media_request{std::move(request.method), std::move(request.url), std::move(request.headers)};
  responder(to_web(handle_media_scheme_request(*registry, request.window_label, media_request)));
}

platform::SchemeHandler media_scheme_handler(MediaStates& media) {
  // The handler holds media by reference, so media must outlive it.
  return [&media](platform::WebRequest request, platform::Responder responder) {
    respond_media_scheme_request(media, std::move(request), responder);
  };
}

void manage_media_states(MediaStates& media) {
  media.media_registry = std::make_shared<LocalMediaRegistry>();
  media.package_approvals = std::make_shared<PackageMediaApprovals>();
  media.native_media_drops = std::make_shared<NativeMediaDrops>();
  media.preview_pictures = std::make_shared<PreviewPictures>();
  media.export_destinations = std::make_shared<ExportDestinations>();
}

// A state that is not set is skipped. The registry's result is dropped so that the remaining
// states are still cleared for the window.
void release_window_media(MediaStates& media, std::string_view label) {
  if (auto registry = media.media_registry) (void)registry->reset_window_media_owner(label);
  if (auto approvals = media.package_approvals) forget_window_package(*approvals, label);
  if (auto pictures = media.preview_pictures) pictures->forget_window(label);
  if (auto destinations = media.export_destinations) destinations->forget_window(label);
}

}  // namespace vexlo::media
