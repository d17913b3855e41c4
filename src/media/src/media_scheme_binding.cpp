#include "vexlo/media/media_scheme_binding.h"

#include <cstdio>
#include <cstdlib>

#include "vexlo/media/media_scheme.h"

namespace vexlo::media {

void respond_media_scheme_request(commands::App& app, platform::WebRequest request,
                                  const platform::Responder& responder) {
  std::shared_ptr<LocalMediaRegistry> registry = app.states().get<LocalMediaRegistry>();
  if (!registry) {
    std::fputs("vexlo: the managed state LocalMediaRegistry is missing; start-up must register it first\n", stderr);
    std::abort();
  }
  MediaSchemeRequest media_request{std::move(request.method), std::move(request.url), std::move(request.headers)};
  MediaSchemeResponse response = handle_media_scheme_request(*registry, request.window_label, media_request);
  platform::WebResponse reply;
  reply.status = response.status;
  if (const std::string* type = response.header("Content-Type")) reply.content_type = *type;
  reply.headers = std::move(response.headers);
  reply.body = std::move(response.body);
  responder(std::move(reply));
}

platform::SchemeHandler media_scheme_handler(commands::App& app) {
  return [&app](platform::WebRequest request, platform::Responder responder) {
    respond_media_scheme_request(app, std::move(request), responder);
  };
}

}  // namespace vexlo::media
