/*
 * Builds the JavaScript snippets that the host runs in its pages, with names and values written as
 * JSON.
 */
#include "vexlo/webhost/window_hooks.h"

namespace vexlo::webhost {

// Retries because the page may not have defined its hook yet. With a limit of 3 it looks three
// times, with two waits between, then gives up silently.
std::string hook_call_script(std::string_view hook, const std::optional<json::Value>& argument) {
  const std::string name = json::quote(hook);
  const std::string arg = argument ? json::to_compact(*argument) : std::string();
  return "(function(){var tries=0;function attempt(){var hook=window[" + name +
         "];if(typeof hook==='function'){hook(" + arg + ");return;}if(++tries<" + std::to_string(kHookWaitTries) +
         ")setTimeout(attempt," + std::to_string(kHookWaitIntervalMs) + ");}attempt();})();";
}

std::string overlay_flag_script() { return "window[" + json::quote(kOverlayFlag) + "]=true;"; }

std::string nle_navigate_script(std::string_view address) {
  return "window.dispatchEvent(new CustomEvent(" + json::quote(kNleNavigateEvent) + ",{detail:" +
         json::quote(address) + "}));";
}

}  // namespace vexlo::webhost
