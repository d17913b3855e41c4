// The image editor panel of the real program's settings window, driven with
// xdotool as a user would: a picture opened through the web view's own file
// chooser, an arrow, a rectangle and a text drawn, the rectangle turned by
// its handle, the text stretched by its corner, one undo and one redo, the
// project saved and the picture exported and copied through the toolkit's
// choosers. The project reopens with the same layers, and the export holds
// the pixels of a reference drawing of the same layers: the shapes drawn
// here with Cairo, the text drawn from its record by the web engine itself
// in a page of this test's own. Then three edits of a new document, the
// program killed, and the next start restores them.
//
// The page is never waited for by the clock: every committed edit is in the
// document's autosave, and the test reads it there.
#include <gtest/gtest.h>
#include <cairo.h>
#include <nlohmann/json.hpp>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "../webhost/webkit_page_title.h"
#include "../webhost/webkit_test_host.h"
// After gtest and the program's headers: Xlib defines macros (None, Status)
// that they use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "../capture/program_fixture.h"
#include "program_questions.h"
#include "settings_sidebar.h"
#include "../capture/x11_fixture.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

constexpr int kWidth = 1280, kHeight = 720;
constexpr std::uint32_t kBlue = 0x2060a0, kGreen = 0x40c040;

fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
fs::path autosave_dir() { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "editor-v2" / "autosave"; }

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<json> read_json(const fs::path& p) {
  auto j = json::parse(read_text(p), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The document of the one autosave there is, if it reads.
std::optional<json> autosaved() {
  std::error_code ec;
  std::optional<json> found;
  for (const auto& entry : fs::directory_iterator(autosave_dir(), ec)) {
    if (entry.path().extension() != ".vexlo") continue;
    if (auto j = read_json(entry.path()); j && (*j)["document"].is_object()) found = (*j)["document"];
  }
  return found;
}

std::size_t layer_count() {
  auto d = autosaved();
  return d && d->contains("layers") ? (*d)["layers"].size() : static_cast<std::size_t>(-1);
}

std::optional<capture::RgbaImage> read_png(const fs::path& p) {
  auto decoded = capture::decode_image_as(read_text(p), capture::ImageFormat::Png);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded).value();
}

// The picture: blue, with a green top-right quarter, in flat colours so its
// place on the screen and every drawn pixel can be told apart.
void write_picture(const fs::path& p) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t c = (x >= kWidth / 2 && y < kHeight / 2) ? kGreen : kBlue;
      std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      px[0] = (c >> 16) & 0xFF;
      px[1] = (c >> 8) & 0xFF;
      px[2] = c & 0xFF;
      px[3] = 255;
    }
  auto png = capture::encode_png(rgba.data(), kWidth, kHeight);
  ASSERT_TRUE(png.ok());
  std::ofstream(p, std::ios::binary) << *png;
}

// ---- the hand ------------------------------------------------------------------

void xdo(const std::string& args) { run("xdotool " + args + " 2>/dev/null"); }
void key(const std::string& keys) {
  xdo("key --clearmodifiers " + keys);
}

// Where the picture shows on the screen: the box of its two colours.
struct Placement {
  double x = 0, y = 0, scale = 0;
  int sx(double ix) const { return static_cast<int>(std::lround(x + ix * scale)); }
  int sy(double iy) const { return static_cast<int>(std::lround(y + iy * scale)); }
};

bool near(unsigned long pixel, std::uint32_t colour) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 2) return false;
  return true;
}

std::optional<Placement> find_picture(Display* d) {
  XWindowAttributes root{};
  XGetWindowAttributes(d, DefaultRootWindow(d), &root);
  XImage* shot = XGetImage(d, DefaultRootWindow(d), 0, 0, root.width, root.height, AllPlanes, ZPixmap);
  if (!shot) return std::nullopt;
  int x0 = root.width, y0 = root.height, x1 = -1, y1 = -1;
  for (int y = 0; y < root.height; ++y)
    for (int x = 0; x < root.width; ++x) {
      const unsigned long p = XGetPixel(shot, x, y);
      if (!near(p, kBlue) && !near(p, kGreen)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  XDestroyImage(shot);
  if (x1 - x0 < 100) return std::nullopt;
  Placement at;
  at.x = x0;
  at.y = y0;
  at.scale = static_cast<double>(x1 - x0 + 1) / kWidth;
  if (std::abs((y1 - y0 + 1) - kHeight * at.scale) > 3) return std::nullopt;
  return at;
}

// A drag in small steps, so the page sees the pointer move.
void drag(int x0, int y0, int x1, int y1, const std::string& held = "") {
  std::string steps = "mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " sleep 0.1 ";
  if (!held.empty()) steps += "keydown " + held + " ";
  steps += "mousedown 1 sleep 0.05 ";
  for (int i = 1; i <= 12; ++i)
    steps += "mousemove " + std::to_string(x0 + (x1 - x0) * i / 12) + " " + std::to_string(y0 + (y1 - y0) * i / 12) +
             " sleep 0.03 ";
  steps += "mouseup 1 ";
  if (!held.empty()) steps += "keyup " + held;
  xdo(steps);
}

void click(int x, int y) {
  xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.1 click 1");
}

// ---- the reference drawing -----------------------------------------------------

double num(const json& j) { return j.get<double>(); }

void set_colour(cairo_t* cr, const std::string& hex) {
  const unsigned v = std::stoul(hex.substr(1), nullptr, 16);
  cairo_set_source_rgb(cr, ((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0);
}

// The picture with the arrow and the turned rectangle drawn as the editor
// draws them: round joins and caps, the arrow's head a filled triangle.
std::vector<std::uint8_t> reference(const json& layers) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, ((kBlue >> 16) & 0xFF) / 255.0, ((kBlue >> 8) & 0xFF) / 255.0, (kBlue & 0xFF) / 255.0);
  cairo_paint(cr);
  cairo_rectangle(cr, kWidth / 2, 0, kWidth / 2, kHeight / 2);
  cairo_set_source_rgb(cr, ((kGreen >> 16) & 0xFF) / 255.0, ((kGreen >> 8) & 0xFF) / 255.0, (kGreen & 0xFF) / 255.0);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const json& a : layers) {
    const json& style = a["style"];
    cairo_save(cr);
    set_colour(cr, style["color"]);
    cairo_set_line_width(cr, num(style["width"]));
    if (a["kind"] == "rect") {
      const double x = num(a["x"]), y = num(a["y"]), w = num(a["width"]), h = num(a["height"]);
      cairo_translate(cr, x + w / 2, y + h / 2);
      cairo_rotate(cr, a.value("angle", 0.0));
      cairo_translate(cr, -(x + w / 2), -(y + h / 2));
      cairo_rectangle(cr, x, y, w, h);
      cairo_stroke(cr);
    } else if (a["kind"] == "arrow") {
      const double ax = num(a["a"]["x"]), ay = num(a["a"]["y"]), bx = num(a["b"]["x"]), by = num(a["b"]["y"]);
      cairo_move_to(cr, ax, ay);
      cairo_line_to(cr, bx, by);
      cairo_stroke(cr);
      const double angle = std::atan2(by - ay, bx - ax), len = std::max(12.0, num(style["width"]) * 4);
      cairo_move_to(cr, bx, by);
      cairo_line_to(cr, bx - len * std::cos(angle - M_PI / 7), by - len * std::sin(angle - M_PI / 7));
      cairo_line_to(cr, bx - len * std::cos(angle + M_PI / 7), by - len * std::sin(angle + M_PI / 7));
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }
  cairo_surface_flush(s);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
      std::uint8_t* o = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      o[0] = (v >> 16) & 0xFF, o[1] = (v >> 8) & 0xFF, o[2] = v & 0xFF;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return rgb;
}

// ---- the text's reference, drawn by the web engine ------------------------------

// Glyphs come from the web engine's fonts and its rasteriser, which nothing
// outside it draws alike: the text's reference is drawn by the engine too,
// in a page of the test's own, from nothing but the text's record, the way
// the editor draws a text (weight 600, top baseline, a dark translucent
// outline under the fill, turned about the middle of its box). A variant
// draws it off by a few pixels, a size, an angle or a colour, to show that
// the comparison tells those apart.
struct TextVariant {
  std::string name;
  double dx = 0, dy = 0, scale = 1, turn = 0;
  std::string colour = {};  // empty: the record's
};

// The font families each of the editor's own text fonts stands for.
std::optional<std::string> font_families(const json& style) {
  const std::string font = style.value("font", "sans");
  if (font == "sans") return "system-ui, sans-serif";
  if (font == "serif") return "Georgia, \"DejaVu Serif\", serif";
  if (font == "mono") return "ui-monospace, \"DejaVu Sans Mono\", monospace";
  if (font == "display") return "Impact, \"Arial Black\", \"DejaVu Sans\", sans-serif";
  return std::nullopt;
}

constexpr const char* kTextPage = R"(<!doctype html><meta charset="utf-8"><title></title><script>
const [t, families, variants, w, h] = ARGS;
try {
  window.drawn = variants.map((v) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.fillStyle = '#2060a0';
    g.fillRect(0, 0, w, h);
    g.fillStyle = '#40c040';
    g.fillRect(w / 2, 0, w / 2, h / 2);
    const size = t.style.size * v.scale, x = t.at.x + v.dx, y = t.at.y + v.dy;
    const angle = (t.angle || 0) + v.turn;
    g.lineCap = 'round';
    g.lineJoin = 'round';
    if (angle) {
      const cx = x + (Math.max(1, t.text.length) * size * 0.6) / 2, cy = y + (size * 1.2) / 2;
      g.translate(cx, cy);
      g.rotate(angle);
      g.translate(-cx, -cy);
    }
    g.font = `600 ${size}px ${families}`;
    g.textBaseline = 'top';
    g.lineWidth = Math.max(2, size / 8);
    g.strokeStyle = 'rgba(0,0,0,0.55)';
    g.strokeText(t.text, x, y);
    g.fillStyle = v.colour || t.style.textColor;
    g.fillText(t.text, x, y);
    return c.toDataURL('image/png');
  }).join(' ');
  document.title = 'drawn';
} catch (e) {
  document.title = 'failed ' + e;
}
</script>)";

// The picture with the text of `text` drawn on it by the web engine, once a
// variant; none, with the failure said, when the engine does not draw it.
std::optional<std::vector<capture::RgbaImage>> web_drawn_texts(const json& text, const std::vector<TextVariant>& variants) {
  const std::optional<std::string> families = font_families(text["style"]);
  if (!families) {
    ADD_FAILURE() << "no reference for the text's font " << text["style"].dump();
    return std::nullopt;
  }
  json asked = json::array();
  for (const TextVariant& v : variants)
    asked.push_back({{"dx", v.dx}, {"dy", v.dy}, {"scale", v.scale}, {"turn", v.turn}, {"colour", v.colour}});
  std::string page = kTextPage;
  page.replace(page.find("ARGS"), 4, json::array({text, *families, asked, kWidth, kHeight}).dump());

  webhost::testing::PageBench bench;
  // Rendered as the program's windows render: the software path blends
  // glyph edges a level or two apart.
  auto host = webhost::testing::attached_webkit_host(bench.bridge, bench.dispatcher, false);
  if (!host.ok()) {
    ADD_FAILURE() << "no web engine: " << host.error().message;
    return std::nullopt;
  }
  platform::WebviewWindowOptions window;
  window.label = "text-reference";
  window.url = "data:text/html;base64," + encode_base64(page);
  window.title = "text reference";
  window.width = 160;
  window.height = 120;
  if (auto made = (*host)->create_window(window); !made.ok()) {
    ADD_FAILURE() << "no reference window: " << made.error().message;
    return std::nullopt;
  }
  // Drawn, the page says so in its title; the drawings, too large for a
  // title, are read from the page by a script.
  struct Answer {
    std::optional<std::string> text;
  };
  auto answer = std::make_shared<Answer>();
  bool requested = false;
  std::string title;
  webhost::testing::run_page_steps(**host, [&] {
    title = webhost::testing::page_title();
    if (title == "drawn" && !requested) {
      requested = true;
      webkit_web_view_evaluate_javascript(
          webhost::testing::page_view(), "window.drawn", -1, nullptr, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<std::shared_ptr<Answer>> to(static_cast<std::shared_ptr<Answer>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (!value) {
              (*to)->text = std::string("failed ") + (error ? error->message : "");
              if (error) g_error_free(error);
              return;
            }
            char* text = jsc_value_to_string(value);
            (*to)->text = text ? text : "";
            g_free(text);
            g_object_unref(value);
          },
          new std::shared_ptr<Answer>(answer));
    }
    return answer->text.has_value() || title.starts_with("failed ");
  }, 120);
  EXPECT_TRUE((*host)->close_window(window.label).ok());
  if (!answer->text || answer->text->starts_with("failed ")) {
    ADD_FAILURE() << "the reference page drew nothing: " << title.substr(0, 300) << " " << answer->text.value_or("").substr(0, 300);
    return std::nullopt;
  }
  std::vector<capture::RgbaImage> drawn;
  std::istringstream urls(*answer->text);
  for (std::string url; urls >> url;) {
    const std::string prefix = "data:image/png;base64,";
    auto bytes = url.starts_with(prefix) ? decode_base64_strict(url.substr(prefix.size()))
                                         : Result<std::string>(make_error("NOT_PNG", url.substr(0, 40)));
    auto image = bytes.ok() ? capture::decode_image_as(*bytes, capture::ImageFormat::Png) : Result<capture::RgbaImage>(bytes.error());
    if (!image.ok() || image->width != static_cast<std::uint32_t>(kWidth) || image->height != static_cast<std::uint32_t>(kHeight)) {
      ADD_FAILURE() << "a reference drawing does not read: "
                    << (image.ok() ? std::to_string(image->width) + "x" + std::to_string(image->height) : image.error().message)
                    << " (" << url.size() << " characters: " << url.substr(0, 80) << ")";
      return std::nullopt;
    }
    drawn.push_back(std::move(image).value());
  }
  if (drawn.size() != variants.size()) {
    ADD_FAILURE() << drawn.size() << " reference drawings for " << variants.size() << " variants";
    return std::nullopt;
  }
  return drawn;
}

// The box the text is compared in, with room for a text a little off; the
// Cairo reference is compared everywhere else.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Box text_box(const json& t) {
  const double size = num(t["style"]["size"]), x = num(t["at"]["x"]), y = num(t["at"]["y"]);
  const double n = std::max<double>(1, t["text"].get<std::string>().size());
  const double cx = x + n * size * 0.3, cy = y + size * 0.6, angle = t.value("angle", 0.0);
  const double margin = 16;
  double x0 = kWidth, y0 = kHeight, x1 = 0, y1 = 0;
  for (const auto& [px, py] : {std::pair{x - margin, y - margin}, {x + n * size * 0.9 + margin, y - margin},
                               {x - margin, y + size * 1.5 + margin}, {x + n * size * 0.9 + margin, y + size * 1.5 + margin}}) {
    const double rx = cx + (px - cx) * std::cos(angle) - (py - cy) * std::sin(angle);
    const double ry = cy + (px - cx) * std::sin(angle) + (py - cy) * std::cos(angle);
    x0 = std::min(x0, rx), y0 = std::min(y0, ry), x1 = std::max(x1, rx), y1 = std::max(y1, ry);
  }
  return {std::max(1, static_cast<int>(x0)), std::max(1, static_cast<int>(y0)),
          std::min(kWidth - 2, static_cast<int>(std::ceil(x1))), std::min(kHeight - 2, static_cast<int>(std::ceil(y1)))};
}

// Ink: a pixel far from the picture's own colour there.
bool ink(const capture::RgbaImage& image, int x, int y) {
  const std::uint32_t under = (x >= kWidth / 2 && y < kHeight / 2) ? kGreen : kBlue;
  const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  int far = 0;
  for (int c = 0; c < 3; ++c) far = std::max(far, std::abs(p[c] - static_cast<int>((under >> (16 - 8 * c)) & 0xFF)));
  return far > 40;
}

// The export against a reference in the text's box: the worst channel
// difference outside antialiased edges (a pixel whose 3×3 neighbourhood
// crosses the ink threshold in either image), and how well the two inks
// overlap (intersection over union).
struct TextMatch {
  int compared = 0, edges = 0, worst = 0, over = 0, ink_export = 0, ink_reference = 0, ink_on_border = 0;
  int ink_compared = 0;    // inked in the reference and outside edges: the glyphs' insides
  int worst_anywhere = 0;  // edges too; told, never judged
  double iou = 0;
  bool passes() const { return worst <= 2 && iou >= 0.95; }
};

std::ostream& operator<<(std::ostream& out, const TextMatch& m) {
  return out << "worst difference outside edges " << m.worst << " (" << m.over << " of " << m.compared
             << " pixels over 2, " << m.ink_compared << " of them inked; " << m.edges << " edge pixels, "
             << m.worst_anywhere << " with them), ink IoU " << m.iou << " (" << m.ink_export
             << " inked pixels exported, " << m.ink_reference << " in the reference)";
}

TextMatch match_text(const capture::RgbaImage& exported, const capture::RgbaImage& reference, const Box& box) {
  TextMatch m;
  int both = 0, either = 0;
  auto crosses = [&](const capture::RgbaImage& image, int x, int y) {
    const bool here = ink(image, x, y);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(image, x + dx, y + dy) != here) return true;
    return false;
  };
  for (int y = box.y0; y <= box.y1; ++y)
    for (int x = box.x0; x <= box.x1; ++x) {
      const bool e = ink(exported, x, y), r = ink(reference, x, y);
      m.ink_export += e, m.ink_reference += r, both += e && r, either += e || r;
      if ((x == box.x0 || x == box.x1 || y == box.y0 || y == box.y1) && r) ++m.ink_on_border;
      int diff = 0;
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4 + c;
        diff = std::max(diff, std::abs(exported.pixels[i] - reference.pixels[i]));
      }
      m.worst_anywhere = std::max(m.worst_anywhere, diff);
      if (crosses(exported, x, y) || crosses(reference, x, y)) {
        ++m.edges;
        continue;
      }
      ++m.compared;
      m.ink_compared += r;
      m.worst = std::max(m.worst, diff);
      m.over += diff > 2;
    }
  m.iou = either ? static_cast<double>(both) / either : 0;
  return m;
}

// The record's text colour with every channel moved 10 towards the middle.
std::string other_colour(const std::string& hex) {
  const unsigned v = std::stoul(hex.substr(1), nullptr, 16);
  char out[8];
  unsigned channels[3];
  for (int c = 0; c < 3; ++c) {
    const unsigned ch = (v >> (16 - 8 * c)) & 0xFF;
    channels[c] = ch > 127 ? ch - 10 : ch + 10;
  }
  std::snprintf(out, sizeof out, "#%02x%02x%02x", channels[0], channels[1], channels[2]);
  return out;
}

// ---- the session ----------------------------------------------------------------

class ImageEditorPage : public ::testing::Test {
 protected:
  void SetUp() override {
    keep_display_alive();
    d_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(d_);
    XSetErrorHandler(ignore_vanished_windows);
    // A key tool descheduled between a press and its release on a loaded
    // machine would let the server repeat the key: twelve Tabs became more.
    XAutoRepeatOff(d_);
    XSync(d_, False);
    write_picture(tmp() / "picture.png");
    // Each test starts with no document left over to recover.
    std::error_code ec;
    fs::remove_all(autosave_dir(), ec);
  }
  void TearDown() override {
    if (d_) XCloseDisplay(d_);
  }

  ::Window window_labelled(const std::string& label) {
    return static_cast<::Window>(std::strtoul(run("xdotool search --onlyvisible --classname '^" + label + "$' | head -1").c_str(), nullptr, 10));
  }

  // A second start hands over to the running program, which shows its
  // settings window.
  bool open_settings() {
    if (!wait_for([&] { return find_window(d_, DefaultRootWindow(d_), "overlay-0").exists; }, 90s)) return false;
    return wait_for([&] {
      run("timeout 60 " + std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo 2>/dev/null");
      return (main_ = window_labelled("main")) != 0;
    }, 60s);
  }

  // The panel of Ctrl+`digit` chosen by that key once the page shows. Keys
  // sent before the page took them went nowhere, and the test waited out a
  // chooser that was never asked for.
  bool show_panel(int digit) {
    return choose_panel(d_, main_, digit, [&](int which) {
      focus_main();
      key("ctrl+" + std::to_string(which));
    });
  }

  // The editor panel (Ctrl+9), then the panel's keys.
  void editor_keys(const std::string& keys) {
    if (!show_panel(9)) std::fprintf(stderr, "the sidebar never showed the editor chosen\n");
    key(keys);
  }

  // No window manager here hands a window the keyboard; do what one would,
  // and click into the window's empty top margin, which hands the web view
  // the keys.
  void focus_main() {
    xdo("windowfocus " + std::to_string(main_) + " mousemove --window " + std::to_string(main_) + " 400 12 click 1");
  }

  // The chooser the toolkit shows: a viewable top-level of the program that
  // is none of its labelled windows.
  ::Window chooser() { return viewable_window_named(d_, DefaultRootWindow(d_), "vexlo", 200); }

  // Opens a chooser with `open`, types the path into it and accepts it. A
  // loaded machine can drop keys into a chooser still settling; the user
  // would cancel and try again, and so does this.
  bool answer_chooser(const std::function<void()>& open, const fs::path& path, bool save) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      focus_main();
      open();
      ::Window dialog = 0;
      if (!wait_for([&] { return (dialog = chooser()) != 0; }, 15s)) {
        std::fprintf(stderr, "chooser: none showed (attempt %d)\n", attempt + 1);
        continue;
      }
      std::this_thread::sleep_for(1s);
      xdo("windowfocus " + std::to_string(dialog));
      if (save) {
        key("ctrl+a");
      } else {
        key("ctrl+l");
      }
      std::this_thread::sleep_for(300ms);
      xdo("type --delay 30 '" + path.string() + "'");
      std::this_thread::sleep_for(500ms);
      bool accepted = false;
      for (int press = 0; press < 3 && !accepted; ++press) {
        key("Return");
        accepted = wait_for([&] { return chooser() == 0; }, 3s);
      }
      for (int press = 0; press < 5 && chooser() != 0; ++press) {
        key("Escape");
        wait_for([&] { return chooser() == 0; }, 2s);
      }
      focus_main();
      if (accepted) return true;
      std::fprintf(stderr, "chooser: still open after Return (attempt %d)\n", attempt + 1);
    }
    return false;
  }

  bool open_picture() {
    if (!answer_chooser([&] { editor_keys("ctrl+o"); }, tmp() / "picture.png", false)) {
      std::fprintf(stderr, "open picture: no chooser took the path\n");
      return false;
    }
    if (wait_for([] { return layer_count() == 0; }, 30s)) return true;
    std::size_t documents = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(autosave_dir(), ec)) documents += entry.path().extension() == ".vexlo";
    std::fprintf(stderr, "open picture: the chooser closed, then %zu autosaved documents, layers %zd\n", documents,
                 static_cast<std::ptrdiff_t>(layer_count()));
    return false;
  }

  // The picture opened and found on the screen; none, with the failure
  // said, when it is not.
  std::optional<Placement> picture_on_screen() {
    if (!open_picture()) {
      ADD_FAILURE() << "the picture never opened";
      return std::nullopt;
    }
    std::optional<Placement> at;
    if (!wait_for([&] { return (at = find_picture(d_)).has_value(); }, 15s)) ADD_FAILURE() << "the picture is not on the screen";
    return at;
  }

  // A tool chosen by its key with the canvas focused, whatever a chooser's
  // typed path left chosen: a click on the picture's corner (which opens a
  // popup for some tools), Escape to close it, then the key.
  void choose_tool(const Placement& at, const std::string& keys) {
    click(at.sx(1270), at.sy(710));
    std::this_thread::sleep_for(300ms);
    key("Escape");
    key(keys);
  }

  // The capture overlay's picture of the area from (x0, y0) to (x1, y1)
  // of the screen, taken with its area tool and read from the screenshot
  // folder, emptied first.
  std::optional<capture::RgbaImage> captured(int x0, int y0, int x1, int y1) {
    const fs::path shots = fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo";
    std::optional<capture::RgbaImage> shot;
    std::error_code ec;
    // A loaded machine can hand the first key to the overlay before it takes
    // keys again (after its sticker picker closes, say): ask once more.
    for (int attempt = 0; attempt < 3 && !shot; ++attempt) {
      key("m");
      drag(x0, y0, x1, y1);
      wait_for([&] {
        for (const auto& entry : fs::directory_iterator(shots, ec))
          if (entry.path().extension() == ".png" && (shot = read_png(entry.path()))) return true;
        return false;
      }, 10s);
    }
    return shot;
  }

  // The screen's pixels from (x0, y0) to (x1, y1), row by row.
  std::vector<unsigned long> screen(int x0, int y0, int x1, int y1) {
    std::vector<unsigned long> pixels;
    XImage* shot = XGetImage(d_, DefaultRootWindow(d_), x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
    if (!shot) return pixels;
    for (int y = 0; y < y1 - y0; ++y)
      for (int x = 0; x < x1 - x0; ++x) pixels.push_back(XGetPixel(shot, x, y));
    XDestroyImage(shot);
    return pixels;
  }

  // A capture begun by its shortcut, into an empty screenshot folder.
  bool overlay_shown() {
    std::error_code ec;
    fs::remove_all(fs::path(std::getenv("HOME")) / "Pictures" / "Vexlo", ec);
    if (!press_until_shown(d_, {XK_Control_L, XK_Print}, "overlay-0")) return false;
    std::this_thread::sleep_for(500ms);
    return true;
  }

  // Three rectangles drawn on the open picture, each waited for in the
  // autosave; the layers drawn.
  json draw_three_rectangles(const Placement& at) {
    click(at.sx(1270), at.sy(710));
    key("r");
    for (int i = 0; i < 3; ++i) {
      drag(at.sx(100 + 200 * i), at.sy(400), at.sx(250 + 200 * i), at.sy(550));
      EXPECT_TRUE(wait_for([&] { return layer_count() == static_cast<std::size_t>(i + 1); }, 15s)) << "edit " << i;
    }
    return (*autosaved())["layers"];
  }

  Display* d_ = nullptr;
  ::Window main_ = 0;
};

TEST_F(ImageEditorPage, DrawSaveExportCopyReopenAndRecoverAfterAKill) {
  auto program = std::make_unique<Program>(tmp() / "vexlo.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed";
  const std::optional<Placement> at = picture_on_screen();
  ASSERT_TRUE(at);
  // A click on the picture gives the canvas the keys.
  click(at->sx(1270), at->sy(710));

  // An arrow, a rectangle and a text, each waited for in the autosave.
  key("shift+l");
  drag(at->sx(100), at->sy(500), at->sx(400), at->sy(620));
  ASSERT_TRUE(wait_for([] { return layer_count() == 1; }, 15s)) << "the arrow was not committed";
  key("r");
  drag(at->sx(150), at->sy(100), at->sx(450), at->sy(300));
  ASSERT_TRUE(wait_for([] { return layer_count() == 2; }, 15s)) << "the rectangle was not committed";

  // The new rectangle is selected: turn it by its handle above, Shift held
  // for 15° steps, towards 30° right of upright.
  key("v");
  json rect = (*autosaved())["layers"][1];
  const double cx = num(rect["x"]) + num(rect["width"]) / 2, cy = num(rect["y"]) + num(rect["height"]) / 2;
  const int handle_x = at->sx(cx), handle_y = at->sy(num(rect["y"])) - 4 - 22;
  const double reach = 160;
  drag(handle_x, handle_y, at->sx(cx) + static_cast<int>(reach * std::sin(M_PI / 6)),
       at->sy(cy) - static_cast<int>(reach * std::cos(M_PI / 6)), "shift");
  ASSERT_TRUE(wait_for([] {
    auto d = autosaved();
    return d && std::abs((*d)["layers"][1].value("angle", 0.0) - M_PI / 6) < 1e-6;
  }, 15s)) << autosaved().value_or(json()).dump().substr(0, 2000);

  key("t");
  click(at->sx(700), at->sy(480));
  std::this_thread::sleep_for(300ms);
  xdo("type --delay 40 Vexlo");
  key("Return");
  ASSERT_TRUE(wait_for([] { return layer_count() == 3; }, 15s)) << "the text was not committed";
  json text = (*autosaved())["layers"][2];
  EXPECT_EQ(text["text"], "Vexlo");
  const double size = num(text["style"]["size"]);

  // The text is selected: stretch it by its corner.
  key("v");
  const double right = num(text["at"]["x"]) + 5 * size * 0.6, bottom = num(text["at"]["y"]) + size * 1.2;
  drag(at->sx(right) + 4, at->sy(bottom) + 4, at->sx(right) + 4 + 60, at->sy(bottom) + 4 + 40);
  auto text_size = [] {
    auto d = autosaved();
    return d && (*d)["layers"].size() == 3 ? num((*d)["layers"][2]["style"]["size"]) : -1.0;
  };
  ASSERT_TRUE(wait_for([&] { return text_size() > size * 1.2; }, 15s)) << "the text did not grow";
  const double grown = text_size();

  key("ctrl+z");
  ASSERT_TRUE(wait_for([&] { return text_size() == size; }, 15s)) << "undo did not take the growth back";
  key("ctrl+y");
  ASSERT_TRUE(wait_for([&] { return text_size() == grown; }, 15s)) << "redo did not bring it back";
  const json drawn = (*autosaved())["layers"];

  // Saved as a project, exported as PNG.
  const fs::path project = tmp() / "drawn.vexlo", exported = tmp() / "drawn.png";
  ASSERT_TRUE(answer_chooser([] { key("ctrl+s"); }, project, true));
  ASSERT_TRUE(wait_for([&] { return fs::exists(project); }, 15s));
  auto saved = read_json(project);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["format"], "vexlo-editor-project");
  EXPECT_EQ((*saved)["document"]["layers"], drawn);
  ASSERT_TRUE(answer_chooser([] { key("ctrl+e"); }, exported, true));
  ASSERT_TRUE(wait_for([&] { return read_png(exported).has_value(); }, 15s));

  // The export against the reference, outside antialiased edges (a pixel
  // whose neighbours in the reference differ from it) and the text's box.
  const capture::RgbaImage png = *read_png(exported);
  ASSERT_EQ(png.width, static_cast<std::uint32_t>(kWidth));
  ASSERT_EQ(png.height, static_cast<std::uint32_t>(kHeight));
  const std::vector<std::uint8_t> ref = reference(drawn);
  const json& t = drawn[2];
  const Box box = text_box(t);
  auto refpx = [&](int x, int y, int c) { return static_cast<int>(ref[(static_cast<std::size_t>(y) * kWidth + x) * 3 + c]); };
  int compared = 0, inked = 0, differing = 0, worst = 0;
  for (int y = 1; y < kHeight - 1; ++y)
    for (int x = 1; x < kWidth - 1; ++x) {
      if (box.holds(x, y)) continue;
      bool flat = true;
      for (int dy = -1; dy <= 1 && flat; ++dy)
        for (int dx = -1; dx <= 1 && flat; ++dx)
          for (int c = 0; c < 3 && flat; ++c) flat = std::abs(refpx(x + dx, y + dy, c) - refpx(x, y, c)) <= 2;
      if (!flat) continue;
      ++compared;
      const bool ink = std::abs(refpx(x, y, 0) - 0xff) <= 2 && std::abs(refpx(x, y, 1) - 0x4f) <= 2;
      inked += ink;
      int diff = 0;
      for (int c = 0; c < 3; ++c)
        diff = std::max(diff, std::abs(refpx(x, y, c) - png.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c]));
      worst = std::max(worst, diff);
      differing += diff > 2;
    }
  EXPECT_EQ(differing, 0) << "worst channel difference " << worst;
  EXPECT_GT(compared, kWidth * kHeight / 2);
  EXPECT_GT(inked, 20) << "too few pixels of the shapes themselves were compared";

  // The text's box against the text drawn by the web engine from the
  // record; each variant off in place, size, angle or colour must fail the
  // same check, or the check would not see a text drawn wrong.
  const std::vector<TextVariant> variants = {
      {.name = "as recorded"},
      {.name = "3 px right", .dx = 3},
      {.name = "3 px down", .dy = 3},
      {.name = "10 % larger", .scale = 1.1},
      {.name = "turned 5 degrees more", .turn = 5 * M_PI / 180},
      {.name = "in " + other_colour(t["style"]["textColor"]), .colour = other_colour(t["style"]["textColor"])},
  };
  const auto texts = web_drawn_texts(t, variants);
  ASSERT_TRUE(texts);
  const TextMatch as_drawn = match_text(png, (*texts)[0], box);
  std::cout << "text, as recorded: " << as_drawn << "\n";
  EXPECT_TRUE(as_drawn.passes()) << as_drawn;
  EXPECT_EQ(as_drawn.ink_on_border, 0) << "the text is not inside its box";
  EXPECT_GT(as_drawn.ink_reference, 500) << "too little of the text was compared";
  EXPECT_GT(as_drawn.ink_compared, as_drawn.ink_reference / 2) << "too little of the glyphs' insides was compared";
  for (std::size_t i = 1; i < variants.size(); ++i) {
    const TextMatch off = match_text(png, (*texts)[i], box);
    std::cout << "text, " << variants[i].name << ": " << off << "\n";
    EXPECT_FALSE(off.passes()) << "a text " << variants[i].name << " passes: " << off;
  }

  // Copied: the clipboard offers a PNG with the exported pixels.
  focus_main();
  key("ctrl+c");
  const fs::path clip = tmp() / "clipboard.png";
  ASSERT_TRUE(wait_for([&] {
    run("timeout 5 xclip -selection clipboard -t image/png -o > '" + clip.string() + "' 2>/dev/null");
    return read_png(clip).has_value();
  }, 20s)) << "no image/png on the clipboard";
  EXPECT_EQ(read_png(clip)->pixels, png.pixels);

  // The project reopens with the same layers: the document is closed (its
  // autosave goes) and the reopened one autosaved as the page holds it.
  const fs::path autosave = fs::directory_iterator(autosave_dir())->path();
  const auto drawn_at = fs::last_write_time(autosave);
  ASSERT_TRUE(answer_chooser([] { key("ctrl+shift+o"); }, project, false));
  ASSERT_TRUE(wait_for([&] { return fs::exists(autosave) && fs::last_write_time(autosave) != drawn_at; }, 30s))
      << "the project did not reopen";
  ASSERT_TRUE(wait_for([] { return layer_count() == 3; }, 15s));
  EXPECT_EQ((*autosaved())["layers"], drawn);

  // Three edits of a new document, no save, and the program killed.
  ASSERT_TRUE(open_picture());
  const json unsaved = draw_three_rectangles(*at);
  ASSERT_EQ(unsaved.size(), 3u);
  // Opening another picture now asks first, with "Keep them" to hand: kept,
  // the document stays open with its changes.
  ASSERT_TRUE(answer_chooser([&] { editor_keys("ctrl+o"); }, tmp() / "picture.png", false));
  key("Return");
  EXPECT_FALSE(wait_for([] { return layer_count() != 3; }, 3s)) << "the unsaved document was closed without asking";
  program->kill_hard();
  program = std::make_unique<Program>(tmp() / "vexlo-again.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed again";
  // The offer holds the focus on its Restore button once it shows; the
  // restored document is written to its autosave again.
  fs::path file = fs::directory_iterator(autosave_dir())->path();
  const auto before = fs::last_write_time(file);
  ASSERT_TRUE(wait_for([&] {
    editor_keys("Return");
    return wait_for([&] { return fs::exists(file) && fs::last_write_time(file) != before; }, 3s);
  }, 60s)) << "recovery was not offered or not taken";
  const fs::path recovered = tmp() / "recovered.vexlo";
  ASSERT_TRUE(answer_chooser([] { key("ctrl+s"); }, recovered, true));
  ASSERT_TRUE(wait_for([&] { return fs::exists(recovered); }, 15s));
  EXPECT_EQ((*read_json(recovered))["document"]["layers"], unsaved);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// An update preparation begun while the editor holds three edits never
// saved as a project: the page saves its document at the revision asked
// and acknowledges it, and the document's saved file holds the edits.
TEST_F(ImageEditorPage, AnUpdatePreparationSavesAndAcknowledgesUnsavedEdits) {
  auto program = std::make_unique<Program>(tmp() / "vexlo-update.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed";
  const std::optional<Placement> at = picture_on_screen();
  ASSERT_TRUE(at);
  const json drawn = draw_three_rectangles(*at);
  ASSERT_EQ(drawn.size(), 3u);

  // Begun as the main window would; an answer lost to a busy loop is asked
  // again only while no preparation runs.
  std::optional<json> begun;
  ASSERT_TRUE(wait_for([&] {
    if (auto status = ask("update-status"); status && status->value("phase", "") != "idle") return true;
    begun = ask("update-prepare");
    return begun.has_value();
  }, 30s)) << "the program never answered";
  if (begun) {
    ASSERT_TRUE(begun->is_string()) << begun->dump();
  }

  // Every owner saved and acknowledged (the editor's document by the page)
  // brings the preparation to its saved phase.
  std::optional<json> status;
  ASSERT_TRUE(wait_for([&] {
    status = ask("update-status");
    if (!status || status->value("phase", "") != "saved" || !status->contains("waitingFor")) return false;
    for (const json& reason : (*status)["waitingFor"])
      if (reason == "editor_save") return false;
    return true;
  }, 30s)) << (status ? status->dump() : "no status") << "\n" << logged_lines({"\"updater\""});
  const std::string operation = (*status)["operationId"].get<std::string>();
  if (begun) {
    EXPECT_EQ(*begun, operation);
  }
  EXPECT_TRUE(logged({"\"editor_prepare\"", "\"accepted\"", "\"operationId\":\"" + operation + "\""}))
      << "the editor's save for the preparation is not in the diagnostics";
  EXPECT_TRUE(wait_for([&] {
    return logged({"\"editor_ack\"", "\"accepted\"", "\"operationId\":\"" + operation + "\""});
  }, 15s)) << "the page's acknowledgement is not in the diagnostics";
  EXPECT_EQ((*autosaved())["layers"], drawn);
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

std::optional<json> settings_json() {
  return read_json(fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "settings.json");
}

// The user's own arrow picture, chosen in the settings' preferences with the
// toolkit's chooser, is what the editor's arrows are drawn with: a drawn
// arrow takes the custom head, and its export holds the picture's colour
// along the arrow.
TEST_F(ImageEditorPage, ArrowsDrawWithTheUsersOwnPicture) {
  constexpr int kPictureW = 200, kPictureH = 50;
  {
    std::vector<std::uint8_t> magenta(static_cast<std::size_t>(kPictureW) * kPictureH * 4);
    for (std::size_t i = 0; i < magenta.size(); i += 4) magenta[i] = 255, magenta[i + 1] = 0, magenta[i + 2] = 255, magenta[i + 3] = 255;
    auto png = capture::encode_png(magenta.data(), kPictureW, kPictureH);
    ASSERT_TRUE(png.ok());
    std::ofstream(tmp() / "arrow.png", std::ios::binary) << *png;
  }
  auto program = std::make_unique<Program>(tmp() / "vexlo-arrow.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed";
  // The preferences (Ctrl+8): past the colour, width, font, font file, text
  // size, colour, outline and the arrow style, to the arrow picture's chooser.
  auto taken = [] {
    auto s = settings_json();
    return s && (*s)["editor"]["arrowStyle"] == "custom" && (*s)["editor"]["customArrowName"] == "arrow.png";
  };
  for (int attempt = 0; attempt < 3 && !taken(); ++attempt) {
    answer_chooser([&] {
      if (!show_panel(8)) std::fprintf(stderr, "the sidebar never showed the preferences chosen\n");
      for (int i = 0; i < 9; ++i) key("Tab");
      key("space");
    }, tmp() / "arrow.png", false);
    wait_for(taken, 20s);
  }
  ASSERT_TRUE(taken()) << settings_json().value_or(json()).dump(1);

  const std::optional<Placement> at = picture_on_screen();
  ASSERT_TRUE(at);
  choose_tool(*at, "shift+l");
  drag(at->sx(100), at->sy(300), at->sx(500), at->sy(300));
  ASSERT_TRUE(wait_for([] { return layer_count() == 1; }, 15s)) << "the arrow was not committed";
  const json arrow = (*autosaved())["layers"][0];
  EXPECT_EQ(arrow["style"]["head"], "custom");

  const fs::path exported = tmp() / "arrow-drawn.png";
  ASSERT_TRUE(answer_chooser([] { key("ctrl+e"); }, exported, true));
  ASSERT_TRUE(wait_for([&] { return read_png(exported).has_value(); }, 15s));
  const capture::RgbaImage png = *read_png(exported);
  // The picture's thickness is a quarter of the arrow's length; its inside,
  // clear of the smoothed edges, is the picture's colour.
  const double ax = num(arrow["a"]["x"]), ay = num(arrow["a"]["y"]), bx = num(arrow["b"]["x"]), by = num(arrow["b"]["y"]);
  const double length = std::hypot(bx - ax, by - ay);
  ASSERT_GT(length, 200);
  int inside = 0, magenta = 0;
  for (double t = 0.1; t <= 0.9; t += 0.05)
    for (double across = -length / 8 + 4; across <= length / 8 - 4; across += 4) {
      const int x = static_cast<int>(std::lround(ax + (bx - ax) * t - (by - ay) / length * across));
      const int y = static_cast<int>(std::lround(ay + (by - ay) * t + (bx - ax) / length * across));
      const std::uint8_t* p = &png.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      ++inside;
      magenta += p[0] >= 253 && p[1] <= 2 && p[2] >= 253;
    }
  EXPECT_EQ(magenta, inside) << "the arrow is not drawn with the picture";
  // And nothing of it outside: past the tip the picture stays as it was.
  const std::uint8_t* past = &png.pixels[(static_cast<std::size_t>(std::lround(by)) * kWidth + std::lround(bx) + 30) * 4];
  EXPECT_FALSE(past[0] >= 253 && past[1] <= 2 && past[2] >= 253);

  // The capture overlay draws its arrows with the same picture: an arrow
  // from (200, 300) to (600, 300) on the frozen screen, captured with the
  // area around it.
  ASSERT_TRUE(overlay_shown()) << "no capture overlay";
  key("shift+l");
  drag(200, 300, 600, 300);
  std::this_thread::sleep_for(700ms);
  const std::optional<capture::RgbaImage> shot = captured(100, 150, 700, 450);
  ASSERT_TRUE(shot) << "no screenshot";
  ASSERT_EQ(shot->width, 600u);
  // 400 long, so 100 thick: magenta inside, clear of the smoothed edges.
  int in_shot = 0, magenta_shot = 0;
  for (int x = 240; x <= 560; x += 10)
    for (int y = 260; y <= 340; y += 10) {
      const std::uint8_t* p = &shot->pixels[(static_cast<std::size_t>(y - 150) * shot->width + (x - 100)) * 4];
      ++in_shot;
      magenta_shot += p[0] >= 253 && p[1] <= 2 && p[2] >= 253;
    }
  EXPECT_EQ(magenta_shot, in_shot) << "the overlay's arrow is not drawn with the picture";
}

}  // namespace
}  // namespace vexlo::test

namespace vexlo::test {
namespace {

// A layer kept in the element library by the keyboard (Tab from the canvas
// to "Add to elements") is in the user library's file, and comes back from
// the sticker picker (K), reached by the keyboard in the editor and by the
// pointer in the capture overlay, centred where the picker was opened.
TEST_F(ImageEditorPage, ALayerKeptAsAnElementIsPlacedAgainFromTheStickers) {
  auto program = std::make_unique<Program>(tmp() / "vexlo-elements.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed";
  const std::optional<Placement> at = picture_on_screen();
  ASSERT_TRUE(at);
  choose_tool(*at, "r");
  drag(at->sx(100), at->sy(400), at->sx(300), at->sy(500));
  ASSERT_TRUE(wait_for([] { return layer_count() == 1; }, 15s)) << "the rectangle was not committed";
  const json drawn = (*autosaved())["layers"][0];

  // The rectangle selected, the canvas focused; past its layer row (name,
  // forward, backward, delete) and its fields (angle, width, height, line
  // width, keep style, copy style; paste style is off with nothing copied and
  // the web view's colour button takes no Tab stop) to
  // "Add to elements".
  key("v");
  click(at->sx(200), at->sy(400));
  const fs::path library = fs::path(std::getenv("XDG_CONFIG_HOME")) / "vexlo" / "editor-v2" / "user-library.vexlo";
  for (int i = 0; i < 11; ++i) key("Tab");
  key("space");
  std::optional<json> kept;
  ASSERT_TRUE(wait_for([&] {
    kept = read_json(library);
    return kept && (*kept)["definitions"].size() == 1;
  }, 15s)) << "no element in the library: " << read_text(library) << "\n" << autosaved().value_or(json())["layers"].dump();
  const json element = (*kept)["definitions"][0];
  EXPECT_EQ(element["kind"], "vexlo-element");
  EXPECT_EQ(element["layers"][0]["kind"], "rect");
  EXPECT_EQ(element["layers"][0]["x"], 0);

  // The sticker picker at (900, 300): its first button takes the focus,
  // the twelve stickers come before the element. The sticker tool is
  // chosen as every tool here is: a key sent right after a click can
  // overtake it on a loaded machine and go to the button still focused.
  // The Tabs wait for the element's row, drawn under the stickers once the
  // picker has read the library: a Tab sent before the picker has the
  // focus moves the focus somewhere else.
  choose_tool(*at, "k");
  const int px = at->sx(900), py = at->sy(300);
  const auto element_row = [&] { return screen(px + 10, py + 75, px + 90, py + 100); };
  const std::vector<unsigned long> unpicked = element_row();
  click(px, py);
  ASSERT_TRUE(wait_for([&] { return element_row() != unpicked; }, 15s)) << "no element in the editor's picker";
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 12; ++i) key("Tab");
  key("Return");
  ASSERT_TRUE(wait_for([] { return layer_count() == 2; }, 15s)) << "the element was not placed";
  const json placed = (*autosaved())["layers"][1];
  EXPECT_EQ(placed["kind"], "rect");
  EXPECT_EQ(placed["style"], drawn["style"]);
  EXPECT_NEAR(num(placed["width"]), num(drawn["width"]), 1e-6);
  EXPECT_NEAR(num(placed["height"]), num(drawn["height"]), 1e-6);
  // Centred where the picker opened, within a screen pixel's worth.
  EXPECT_NEAR(num(placed["x"]) + num(placed["width"]) / 2, 900, 2 / at->scale + 1);
  EXPECT_NEAR(num(placed["y"]) + num(placed["height"]) / 2, 300, 2 / at->scale + 1);

  // The capture overlay offers the same element among its stickers: placed
  // centred at (900, 300) of the frozen screen and captured with the area
  // around it, its four sides are in the annotation colour. They are waited
  // for on the screen first: a key sent while the page is still busy with
  // the pointer can overtake it.
  ASSERT_TRUE(overlay_shown()) << "no capture overlay";
  const double w = num(drawn["width"]), h = num(drawn["height"]);
  // The picker opens below and right of the click, its elements in a row
  // under the two rows of stickers: that row is drawn once the overlay has
  // read the library, and the element is picked there with the pointer (the
  // editor's half above reaches it by the keyboard). A loaded page can take
  // seconds over keys, so no key is sent while it may still be focusing.
  const std::vector<unsigned long> frozen = screen(905, 405, 1000, 415);
  key("k");
  click(900, 300);
  ASSERT_TRUE(wait_for([&] { return screen(905, 405, 1000, 415) != frozen; }, 15s)) << "no element in the picker";
  std::this_thread::sleep_for(300ms);
  click(940, 409);
  auto inked_on_screen = [&](int sx, int sy) {
    const std::vector<unsigned long> around = screen(sx - 3, sy - 3, sx + 4, sy + 4);
    return std::any_of(around.begin(), around.end(), [](unsigned long p) { return near(p, 0xff4f70); });
  };
  EXPECT_TRUE(wait_for([&] {
    return inked_on_screen(static_cast<int>(900 - w / 2), 300) && inked_on_screen(static_cast<int>(900 + w / 2), 300) &&
           inked_on_screen(900, static_cast<int>(300 - h / 2)) && inked_on_screen(900, static_cast<int>(300 + h / 2));
  }, 15s)) << "the element is not drawn on the overlay";
  const std::optional<capture::RgbaImage> shot = captured(700, 150, 1100, 450);
  ASSERT_TRUE(shot) << "no screenshot";
  ASSERT_EQ(shot->width, 400u);
  auto inked = [&](double sx, double sy) {
    for (int y = static_cast<int>(sy) - 3; y <= static_cast<int>(sy) + 3; ++y)
      for (int x = static_cast<int>(sx) - 3; x <= static_cast<int>(sx) + 3; ++x) {
        const std::uint8_t* p = &shot->pixels[(static_cast<std::size_t>(y - 150) * shot->width + (x - 700)) * 4];
        if (std::abs(p[0] - 0xff) <= 2 && std::abs(p[1] - 0x4f) <= 2 && std::abs(p[2] - 0x70) <= 2) return true;
      }
    return false;
  };
  EXPECT_TRUE(inked(900 - w / 2, 300)) << "left side";
  EXPECT_TRUE(inked(900 + w / 2, 300)) << "right side";
  EXPECT_TRUE(inked(900, 300 - h / 2)) << "top";
  EXPECT_TRUE(inked(900, 300 + h / 2)) << "bottom";
}

// A tool key pressed while a shape is still being dragged out (the web view
// hands the page keys at once, but pointer events one by one, so on a busy
// machine a key pressed just after a drag can overtake its release): the
// shape ends as what it began as, and the key's tool draws the next one.
TEST_F(ImageEditorPage, AToolKeyDuringADragTakesOnlyTheNextShape) {
  auto program = std::make_unique<Program>(tmp() / "vexlo-key-in-drag.log");
  ASSERT_TRUE(program->ok());
  ASSERT_TRUE(open_settings()) << "the settings window never showed";
  const std::optional<Placement> at = picture_on_screen();
  ASSERT_TRUE(at);
  choose_tool(*at, "shift+l");
  std::string steps = "mousemove " + std::to_string(at->sx(100)) + " " + std::to_string(at->sy(500)) +
                      " sleep 0.1 mousedown 1 sleep 0.05 ";
  for (int i = 1; i <= 12; ++i)
    steps += "mousemove " + std::to_string(at->sx(100 + 25 * i)) + " " + std::to_string(at->sy(500 + 10 * i)) +
             " sleep 0.03 ";
  steps += "key r sleep 0.3 mouseup 1";
  xdo(steps);
  ASSERT_TRUE(wait_for([] { return layer_count() == 1; }, 15s)) << "the arrow was not committed";
  EXPECT_EQ((*autosaved())["layers"][0]["kind"], "arrow");

  drag(at->sx(150), at->sy(100), at->sx(450), at->sy(300));
  ASSERT_TRUE(wait_for([] { return layer_count() == 2; }, 15s)) << "the next drag drew nothing";
  EXPECT_EQ((*autosaved())["layers"][1]["kind"], "rect");
}

}  // namespace
}  // namespace vexlo::test
