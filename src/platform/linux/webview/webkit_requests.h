#pragma once
// The parts of the WebKitGTK host that answer the engine on a page's behalf
// without needing the host's windows: a request of one of our URI schemes,
// and a file dropped on a page that takes file drops.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "vexlo/platform/main_loop.h"
#include "vexlo/platform/webview.h"

namespace vexlo::platform {

// Reads the request into a WebRequest for `handler`, then answers it on the
// main loop with whatever the handler responds, once. `window_label` names
// the window whose page asked ("" for none); `loop` is the one the host's
// windows run on.
void answer_scheme_request(WebKitURISchemeRequest* request, std::string window_label, const SchemeHandler& handler,
                           MainLoop& loop);

// File drags on `view` are answered before the web view's own handlers: the
// page never sees the drag, and the drop goes to the events' `on_file_drop`
// as paths. The view carries its window's label as "vexlo-label"; `events`
// outlive the view.
void take_file_drops(WebKitWebView* view, WebviewEvents* events);

}  // namespace vexlo::platform
