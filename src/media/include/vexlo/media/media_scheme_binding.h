#pragma once
// Joins the web view host's custom scheme "vexlo-media" to the media
// registry: each request is answered, inside the call, by
// handle_media_scheme_request with the label of the web view that made it.

#include "vexlo/media/media_states.h"
#include "vexlo/platform/webview.h"

namespace vexlo::media {

// Exactly one response reaches `responder`: before this returns, except for
// a preview picture (preview_pictures.h), answered from its worker. The
// registry must have been built in `media`; its absence is a defect of
// start-up and ends the program with a message naming it.
void respond_media_scheme_request(MediaStates& media, platform::WebRequest request,
                                  const platform::Responder& responder);

// The handler to register for kMediaScheme (and to list among the host's
// CORS-enabled schemes, so the program's pages may fetch from it).
platform::SchemeHandler media_scheme_handler(MediaStates& media);

// Builds the media subsystem's record: the registry, the package
// approvals, the drops and the preview pictures. Start-up (the program and
// vexlo-devtool) calls it once, on the record it owns.
void manage_media_states(MediaStates& media);

// For every destroyed window: revokes the window's media, then forgets the
// package it had open.
void release_window_media(MediaStates& media, std::string_view label);

}  // namespace vexlo::media
