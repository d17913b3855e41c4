#pragma once
// The settings window's gallery as the real-program tests reach it: the
// screenshots folder they fill, the controls of the window as openbox
// centres it, a pixel of the screen and a click where a person sees a
// control. The includer brings program_fixture.h first.
#include <cstdlib>
#include <sstream>
#include <string>

#include "../collage/group_picture_expectations.h"

namespace vexlo::test::gallery {

namespace expect = collage::expect;

inline fs::path shots_folder() { return fs::path(std::getenv("HOME")) / "Shots"; }

// The sidebar's Gallery, the first tile's red half and the title bar's
// maximise button.
constexpr int kGallery[] = {444, 502}, kFirstTileRed[] = {818, 435}, kMaximise[] = {1520, 190};

// A pixel of the screen, as a person sees it.
inline expect::Rgb screen_pixel(int x, int y) {
  const std::string bytes = run("import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 rgb:- 2>/dev/null | od -An -tu1");
  expect::Rgb p;
  std::istringstream(bytes) >> p.r >> p.g >> p.b;
  return p;
}

inline void click(const std::string& main, const int (&at)[2]) {
  run("xdotool windowactivate --sync " + main + " 2>/dev/null");
  run("xdotool mousemove " + std::to_string(at[0]) + " " + std::to_string(at[1]) + " click 1");
}

}  // namespace vexlo::test::gallery
