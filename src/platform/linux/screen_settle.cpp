/*
 * A capture calls in here to learn whether a compositor runs and to wait for the screen to stop
 * changing. The wait blocks the calling thread, sleeping between grabs and comparing each with the
 * one before.
 */
#include "screen_settle.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace vexlo::platform {

namespace {

// Sizes are compared before the bytes, so memcmp never reads past the smaller buffer; a grab
// without data matches nothing.
bool same_pixels(const RgbaPixels& a, const RgbaPixels& b) {
  return a.width == b.width && a.height == b.height && a.data && b.data &&
         std::memcmp(a.data.get(), b.data.get(), a.size()) == 0;
}

}  // namespace

bool compositor_running(xcb_connection_t* c, int screen_number) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number);
  // Only an atom that exists can be owned.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
  // A failed request counts as no atom, so the answer is then "no compositor".
  const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

Status await_settled_screen(const std::function<Result<RgbaPixels>()>& grab, SettleLimits limits) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + limits.longest;
  std::this_thread::sleep_for(limits.first_look);
  VX_ASSIGN_OR_RETURN(RgbaPixels last, grab());
  // Another look is taken only if its sleep ends in time. With the defaults the sleeps fit in 400
  // ms, but the grabs' own time comes on top.
  while (Clock::now() + limits.between_looks <= until) {
    std::this_thread::sleep_for(limits.between_looks);
    VX_ASSIGN_OR_RETURN(RgbaPixels now, grab());
    if (same_pixels(last, now)) return {};
    last = std::move(now);
  }
  return {};
}

}  // namespace vexlo::platform
