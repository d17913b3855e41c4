/*
 * Builds the list of windows and screens offered for capture, each with a small PNG as a data URL.
 * capture_presentation_targets_now takes a still of each monitor and lists the windows;
 * presentation_capture_targets filters them and makes the entries, windows first and screens
 * after. A window's picture comes from its own frame source if that works, and is otherwise cut
 * out of a monitor's still. A failed capture costs thumbnails or entries, never the call itself,
 * so the result may be an empty array.
 */
#include "vexlo/recording_session/capture_targets.h"

#include <unistd.h>

#include <algorithm>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/text.h"
#include "vexlo/platform/recording_frames.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_states.h"

namespace vexlo::recording_session {
namespace {

constexpr std::uint32_t kThumbWidth = 240, kThumbHeight = 135;
// A window has to share more than this many pixels with a monitor in both directions: 15 is too
// few, 16 is enough.
constexpr std::int64_t kMinOverlap = 15;
constexpr LocalizedText kDisplay{"Экран", "Екран", "Display"};

// Makes one entry. The thumbnail may be an empty string, which means that there is no picture; the
// entry is still listed.
json::Value target(const std::string& id, const char* kind, const std::string& title, std::uint32_t width,
                   std::uint32_t height, std::string thumbnail) {
  json::Value v = json::Value::object();
  v["id"] = id;
  v["kind"] = kind;
  v["title"] = title;
  v["subtitle"] = std::to_string(width) + " \u00d7 " + std::to_string(height);
  v["thumbnailDataUrl"] = std::move(thumbnail);
  v["width"] = width;
  v["height"] = height;
  return v;
}

// A rectangle turned inside out has a negative size, which becomes 0 here instead of wrapping to a
// huge one.
std::uint32_t clamp_u32(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX)); }

// Long enough for a window's first picture; the source's first tick is due
// at once.
constexpr std::uint32_t kWindowGrabTimeoutMs = 1000;

// The window's own pixels through the window-recording source, so that
// nothing lying over it on the screen shows in its picture.
std::optional<platform::RgbaPixels> grab_own_window(const platform::DesktopWindow& w) {
  platform::FrameSourceTarget target;
  target.window = true;
  target.window_id = w.id;
  auto source = platform::open_recording_frame_source(target, false, 1);
  if (!source.ok()) return std::nullopt;
  auto frame = (*source)->next_frame(kWindowGrabTimeoutMs);
  // Two separate cases: the source failed, or it answered without a frame.
  if (!frame.ok() || !*frame) return std::nullopt;
  const platform::BgraFrame& f = **frame;
  // The stride counts bytes and may be larger than four times the width, so rows are stepped by it
  // in the source while the copy is packed tightly.
  if (f.width == 0 || f.height == 0 || f.stride < f.width * 4 || f.pixels.size() < std::size_t{f.stride} * f.height)
    return std::nullopt;
  platform::RgbaPixels out;
  out.width = f.width;
  out.height = f.height;
  out.data = std::make_unique<std::uint8_t[]>(out.size());
  for (std::uint32_t y = 0; y < f.height; ++y)
    for (std::uint32_t x = 0; x < f.width; ++x) {
      const std::uint8_t* s = &f.pixels[std::size_t{y} * f.stride + std::size_t{x} * 4];
      std::uint8_t* d = &out.data[(std::size_t{y} * f.width + x) * 4];
      // The frame is in BGRA order and the thumbnail code expects RGBA, so the first and third
      // bytes change places; alpha is kept.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = s[3];
    }
  return out;
}

// Returns an empty string whenever the window's own picture cannot be had, which is the caller's
// sign to cut one from the still.
std::string window_thumbnail(const platform::DesktopWindow& w, const OwnWindowPicture& own_picture) {
  if (!own_picture) return {};
  auto picture = own_picture(w);
  if (!picture || !picture->data || picture->width == 0 || picture->height == 0) return {};
  return capture_target_thumbnail(picture->data.get(), picture->width, picture->height, picture->width);
}

}  // namespace

// Averages the block of source pixels under each output pixel. The two axes are scaled separately,
// so a source of another shape is stretched to 240 by 135. stride_pixels counts pixels, not bytes,
// which lets `rgba` point into the middle of a larger picture and read just a part of it.
std::string capture_target_thumbnail(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t stride_pixels) {
  if (!rgba || width == 0 || height == 0) return {};
  std::vector<std::uint8_t> out(std::size_t{kThumbWidth} * kThumbHeight * 4);
  for (std::uint32_t oy = 0; oy < kThumbHeight; ++oy) {
    const std::uint64_t y0 = std::uint64_t{oy} * height / kThumbHeight;
    // At least one source row is taken, even when the source is smaller than the thumbnail, so the
    // divisor below is never zero. A height of 1080 gives 8 rows for each output row; with a
    // height of 100, row 0 would end at 100 / 135 = 0 and is raised to 1.
    const std::uint64_t y1 = std::max(y0 + 1, std::uint64_t{oy + 1} * height / kThumbHeight);
    for (std::uint32_t ox = 0; ox < kThumbWidth; ++ox) {
      const std::uint64_t x0 = std::uint64_t{ox} * width / kThumbWidth;
      const std::uint64_t x1 = std::max(x0 + 1, std::uint64_t{ox + 1} * width / kThumbWidth);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x)
          for (int c = 0; c < 4; ++c) sum[c] += rgba[(y * stride_pixels + x) * 4 + c];
      const std::uint64_t n = (y1 - y0) * (x1 - x0);
      // Adding half the count rounds to the nearest value instead of down: a sum of 7 over 2
      // pixels gives 4.
      for (int c = 0; c < 4; ++c)
        out[(std::size_t{oy} * kThumbWidth + ox) * 4 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  auto png = capture::encode_png(out.data(), kThumbWidth, kThumbHeight);
  if (!png.ok()) return {};
  return "data:image/png;base64," + encode_base64(*png);
}

json::Value presentation_capture_targets(Language language, const std::vector<MonitorStill>& stills,
                                         const std::vector<platform::DesktopWindow>& windows, std::uint32_t own_pid,
                                         const OwnWindowPicture& own_picture) {
  json::Value out = json::Value::array();
  for (const platform::DesktopWindow& w : windows) {
    // An own_pid of 0 switches off the filter that hides this program's windows.
    if (!w.visible || w.minimised || w.tool_window || w.no_activate || (own_pid != 0 && w.pid == own_pid)) continue;
    // A title made up of white space alone is treated like a missing one, and the window is left
    // out.
    const std::string title(trim_unicode_whitespace(w.title));
    if (title.empty() || w.rect.width() < 64 || w.rect.height() < 48) continue;
    std::string thumbnail;
    // The first still with enough overlap supplies the picture, even if a later one shows more of
    // the window. A window that meets no still keeps its entry with an empty thumbnail, and its
    // own picture is not tried.
    for (const MonitorStill& s : stills) {
      if (!s.picture) continue;
      const std::int64_t mx = s.monitor.x, my = s.monitor.y;
      const std::int64_t left = std::max<std::int64_t>(w.rect.left, mx);
      const std::int64_t top = std::max<std::int64_t>(w.rect.top, my);
      // Bounded by the size of the picture and not by the monitor's stated size, because the
      // cut-out is read from the picture's memory.
      const std::int64_t right = std::min<std::int64_t>(w.rect.right, mx + s.picture->width);
      const std::int64_t bottom = std::min<std::int64_t>(w.rect.bottom, my + s.picture->height);
      if (right - left <= kMinOverlap || bottom - top <= kMinOverlap) continue;
      thumbnail = window_thumbnail(w, own_picture);
      if (!thumbnail.empty()) break;
      // Points at the overlap's top left pixel inside the still. For a monitor at x 1920, y 0 with
      // a picture 1920 wide, a window at 2000, 50 starts at (50 * 1920 + 80) * 4 = 384320 bytes.
      // The still's full width is passed on as the stride.
      const std::uint8_t* origin = s.picture->data.get() + ((top - my) * s.picture->width + (left - mx)) * 4;
      thumbnail = capture_target_thumbnail(origin, static_cast<std::uint32_t>(right - left),
                                           static_cast<std::uint32_t>(bottom - top), s.picture->width);
      break;
    }
    out.push_back(target("window:" + std::to_string(w.id), "window", title, clamp_u32(w.rect.width()),
                         clamp_u32(w.rect.height()), std::move(thumbnail)));
  }
  // The id holds the position in `stills` counted from 0, while the title counts from 1. A monitor
  // without a picture is still listed, with the size it reports.
  for (std::size_t i = 0; i < stills.size(); ++i) {
    const MonitorStill& s = stills[i];
    const std::uint32_t width = s.picture ? s.picture->width : clamp_u32(s.monitor.width);
    const std::uint32_t height = s.picture ? s.picture->height : clamp_u32(s.monitor.height);
    std::string thumbnail =
        s.picture ? capture_target_thumbnail(s.picture->data.get(), width, height, width) : std::string();
    out.push_back(target("screen:" + std::to_string(i), "screen",
                         std::string(kDisplay.in(language)) + " " + std::to_string(i + 1), width, height,
                         std::move(thumbnail)));
  }
  return out;
}

json::Value list_presentation_capture_targets(commands::App&, settings::SettingsStates& settings_states) {
  auto settings = settings_states.settings;
  return capture_presentation_targets_now(settings ? settings->language() : resolve_interface_language(""));
}

json::Value capture_presentation_targets_now(Language language) {
  std::vector<MonitorStill> stills;
  std::vector<platform::DesktopWindow> windows;
  if (auto capture = platform::open_screen_capture(); capture.ok()) {
    if (auto monitors = (*capture)->monitors(); monitors.ok()) {
      for (const platform::CaptureMonitor& m : *monitors) {
        MonitorStill still{m, std::nullopt};
        auto grabbed = (*capture)->grab(m);
        // An empty grab is stored as no picture at all, so the code that reads stills has one test
        // to make and not three.
        if (grabbed.ok() && grabbed->data && grabbed->width > 0 && grabbed->height > 0)
          still.picture = std::move(grabbed).value();
        // Pushed even when the grab failed; leaving it out would shift the numbers in the ids of
        // the screens after it.
        stills.push_back(std::move(still));
      }
    }
    if (auto listed = (*capture)->windows(); listed.ok()) windows = std::move(listed).value();
  }
  return presentation_capture_targets(language, stills, windows, static_cast<std::uint32_t>(getpid()), grab_own_window);
}

// Writes the members in a fixed order and reads all the keys that target() sets, so a key added or
// renamed there has to be changed here too.
std::string write_presentation_capture_targets_json(const json::Value& targets) {
  json::Writer w;
  w.begin_array();
  for (const auto& t : targets) {
    w.begin_object()
        .member("id", t.at("id").get<std::string>())
        .member("kind", t.at("kind").get<std::string>())
        .member("title", t.at("title").get<std::string>())
        .member("subtitle", t.at("subtitle").get<std::string>())
        .member("thumbnailDataUrl", t.at("thumbnailDataUrl").get<std::string>())
        .member("width", t.at("width").get<std::uint32_t>())
        .member("height", t.at("height").get<std::uint32_t>())
        .end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace vexlo::recording_session
