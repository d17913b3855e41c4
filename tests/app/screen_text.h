#pragma once
// The text a window shows, as the OCR engine reads it, for the window tests
// that wait for words on the screen. One engine run costs up to two
// processor seconds for a whole window, and a test polling an unchanged
// screen would pay it again and again for the same answer: the engine reads
// the same picture the same way, so a region whose pixels equal those of its
// last read keeps that read's text, and a wait polls at a step that fits the
// engine's time. The includer brings the X headers and program_fixture.h
// first.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ocr_server.h"
#include "vexlo/image_codec/image_codec.h"

namespace vexlo::test {

// The lines the OCR engine reads in an image file, one per text block in
// reading order; `boxes` adds each block's box and confidence after a tab.
// Nothing when the engine did not finish its read (a text it never gave
// must not stand for the picture's).
inline std::optional<std::string> finished_image_text(const fs::path& image, bool boxes) {
  return ocr_server().read(image, boxes);
}

// The same, empty when the engine did not finish.
inline std::string image_text(const fs::path& image, bool boxes = false) {
  return finished_image_text(image, boxes).value_or("");
}

// A rectangle of a window's pixels, as rows of 8-bit red, green and blue.
struct Grab {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool operator==(const Grab&) const = default;
};

// An image from the server as 8-bit RGB rows: the server's usual layout
// read straight from its rows, any other through Xlib's pixel reader, a
// call per pixel.
inline Grab rgb_rows(XImage* image, int width, int height) {
  Grab g{width, height, std::vector<unsigned char>(static_cast<std::size_t>(width) * height * 3)};
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  unsigned char* out = g.rgb.data();
  for (int row = 0; row < height; ++row) {
    const auto* in = reinterpret_cast<const unsigned char*>(image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line);
    for (int col = 0; col < width; ++col, out += 3) {
      const unsigned long p = direct ? (static_cast<unsigned long>(in[col * 4 + 2]) << 16) |
                                           (static_cast<unsigned long>(in[col * 4 + 1]) << 8) | in[col * 4]
                                     : XGetPixel(image, col, row);
      out[0] = static_cast<unsigned char>((p >> 16) & 0xFF), out[1] = static_cast<unsigned char>((p >> 8) & 0xFF),
      out[2] = static_cast<unsigned char>(p & 0xFF);
    }
  }
  return g;
}

// The rectangle of the window as shown now; a width or height of 0 takes
// the window's own. Nothing when the window cannot be read (gone, unmapped,
// or the rectangle outside it).
inline std::optional<Grab> grab_window(Display* d, ::Window w, int x, int y, int width, int height) {
  // Xlib's handler is the whole program's; for the grab's two requests any
  // error means only that there is nothing to read.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes a{};
  if ((width <= 0 || height <= 0) && XGetWindowAttributes(d, w, &a)) width = a.width, height = a.height;
  XImage* image = width > 0 && height > 0 ? XGetImage(d, w, x, y, static_cast<unsigned>(width),
                                                      static_cast<unsigned>(height), AllPlanes, ZPixmap)
                                          : nullptr;
  XSetErrorHandler(previous);
  if (!image) return std::nullopt;
  Grab g = rgb_rows(image, width, height);
  XDestroyImage(image);
  return g;
}

inline void write_ppm(const Grab& g, const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << g.width << " " << g.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(g.rgb.data()), static_cast<std::streamsize>(g.rgb.size()));
}

// The picture as a file of the kind its name ends with: a PNG (for the
// pictures kept for a person) or a PPM. The PNG is the program's own
// encoder's, in this process: a read writes its picture every time the
// pixels change, and an encoder program started for each would cost more
// than the read's grab.
inline void write_image(const Grab& g, const fs::path& file) {
  if (file.extension() != ".png") return write_ppm(g, file);
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(g.width) * g.height * 4, 255);
  for (std::size_t i = 0, o = 0; i < g.rgb.size(); i += 3, o += 4)
    rgba[o] = g.rgb[i], rgba[o + 1] = g.rgb[i + 1], rgba[o + 2] = g.rgb[i + 2];
  const auto png = capture::encode_png(rgba.data(), static_cast<std::uint32_t>(g.width),
                                       static_cast<std::uint32_t>(g.height));
  if (!png.ok()) return;
  std::ofstream out(file, std::ios::binary);
  out.write(png->data(), static_cast<std::streamsize>(png->size()));
}

// A rectangle of a window; a width or height of 0 is the whole window.
struct Region {
  ::Window window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  auto operator<=>(const Region&) const = default;
};

class ScreenText {
 public:
  // The text in the region as shown now (empty when it cannot be read).
  // `picture` is the file that holds the pixels the text was read from: it
  // is written whenever they or its name change, and the engine runs only
  // when the pixels differ from the region's last read.
  std::string read(const Region& region, const fs::path& picture, bool boxes = false) {
    if (!display()) return "";
    std::optional<Grab> now = grab_window(display(), region.window, region.x, region.y, region.width, region.height);
    if (!now) return "";
    Last& last = last_[{region, boxes}];
    if (last.picture == picture && last.pixels == *now) return last.text;
    write_image(*now, picture);
    last.picture = picture;
    if (last.pixels == *now) return last.text;
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> text = finished_image_text(picture, boxes);
    engine_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    engine_spent_ += engine_time_;
    ++engine_runs_;
    last.pixels = text ? std::move(*now) : Grab{};
    last.text = text.value_or("");
    return last.text;
  }

  // Whether the region's pixels come to stand still within `limit`: two
  // grabs a third of a second apart the same. A page goes on moving after
  // the input that moved it (a wheel's smooth scroll, a focus brought into
  // view), for seconds on a loaded machine, and a read meanwhile sees words
  // cut at the window's edge or smeared between two places.
  bool still(const Region& region, std::chrono::milliseconds limit) {
    if (!display()) return false;
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<Grab> before = grab_window(display(), region.window, region.x, region.y, region.width, region.height);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(330));
      std::optional<Grab> now = grab_window(display(), region.window, region.x, region.y, region.width, region.height);
      if (before && now && *before == *now) return true;
      before = std::move(now);
    }
    return false;
  }

  // The pause between two reads that are to be the engine's time apart, as
  // its last run took.
  std::chrono::milliseconds engine_time() const { return engine_time_; }
  // How many times the engine has run.
  int engine_runs() const { return engine_runs_; }

  // Polls `condition` until it holds or `limit` passes, the last answer the
  // result. A poll whose reads ran the engine is followed by a pause of half
  // the time they took, one answered from unchanged pixels by a short one:
  // the engine runs at most two thirds of a wait, and words that come are
  // seen a quarter of a read later on average (a whole read's pause made
  // the editor's page test a fifth slower for no processor time saved).
  template <class F>
  bool until(F condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::chrono::milliseconds before = engine_spent_;
      if (condition()) return true;
      std::this_thread::sleep_for(std::max(kShortStep, (engine_spent_ - before) / 2));
    }
    return condition();
  }

 private:
  // A grab of a whole window takes the server a few milliseconds.
  static constexpr std::chrono::milliseconds kShortStep{100};
  struct Last {
    Grab pixels;
    std::string text;
    fs::path picture;
  };

  // The reader's own connection, for as long as the test program runs, as
  // keep_display_alive's.
  static Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
  }

  std::map<std::pair<Region, bool>, Last> last_;
  std::chrono::milliseconds engine_time_{300};
  std::chrono::milliseconds engine_spent_{0};
  int engine_runs_ = 0;
};

// The test program's one reader: a read's pixels are the server's, whichever
// window or test asked.
inline ScreenText& screen_text() {
  static ScreenText reader;
  return reader;
}

// The text without the dots or ellipsis a label may end with.
inline std::string undotted(std::string text) {
  if (text.ends_with("…")) text.resize(text.size() - std::string("…").size());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// Whether `a` becomes `b` by one letter changed, added or dropped: the OCR
// engine may misread one letter of a small label ("Choos..").
inline bool one_letter_apart(const std::string& a, const std::string& b) {
  if (a.size() < 5 || (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > 1) return false;
  std::size_t front = 0, back = 0;
  while (front < a.size() && front < b.size() && a[front] == b[front]) ++front;
  while (back < a.size() - front && back < b.size() - front && a[a.size() - 1 - back] == b[b.size() - 1 - back]) ++back;
  return front + back + 1 >= std::max(a.size(), b.size());
}

// Whether a byte may stand inside a word: a letter or digit, or a byte of
// a letter beyond ASCII.
inline bool word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

// A piece of a text, by its first byte and its length.
struct Piece {
  std::size_t at = 0, size = 0;
};

// The first piece of `text` that is `label` with one letter changed, added
// or dropped, standing as the label does (not the inside of a longer word
// where the label starts or ends with a letter): the engine may misread one
// letter of a label that shares its block with more words ("Cyrilic is
// unavailable: ..."). The gaps between words are not letters, and the
// engine's least sure reading: they are left out of the comparison
// ("Cyrilicis unavailable" is one letter from the label). Only a label of
// five letters or more: a shorter one a letter apart is too often another
// word.
inline std::optional<Piece> one_letter_apart_within(const std::string& label, const std::string& text) {
  // The text without its gaps, and where each of its bytes stands in it.
  const auto letters = [](const std::string& t, std::vector<std::size_t>& where) {
    std::string kept;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == ' ') continue;
      kept += t[i];
      where.push_back(i);
    }
    return kept;
  };
  std::vector<std::size_t> where, unused;
  const std::string wanted = letters(label, unused), read = letters(text, where);
  if (wanted.size() < 5) return std::nullopt;
  const bool word_start = word_byte(wanted.front()), word_end = word_byte(wanted.back());
  for (std::size_t at = 0; at < read.size(); ++at) {
    const std::size_t first = where[at];
    if (word_start && first > 0 && word_byte(text[first - 1])) continue;
    // A letter changed first: the engine's usual misreading.
    for (const std::size_t size : {wanted.size(), wanted.size() - 1, wanted.size() + 1}) {
      if (at + size > read.size()) continue;
      const std::size_t end = where[at + size - 1] + 1;
      if (word_end && end < text.size() && word_byte(text[end])) continue;
      if (one_letter_apart(wanted, read.substr(at, size))) return Piece{first, end - first};
    }
  }
  return std::nullopt;
}

// A point of a window, relative to it.
struct LabelPoint {
  int x = 0, y = 0;
};

// Where the engine's blocks (its lines with boxes, one block each) hold the
// text `label`: the middle of its letters within the block that holds it;
// `lowest` takes the last one down the window. Nothing when no block does.
inline std::optional<LabelPoint> label_in_blocks(const std::string& boxed, std::string label, bool lowest = false) {
  label = undotted(label);
  std::istringstream blocks(boxed);
  double x = -1, y = -1;
  // A block that is the label itself beats one the engine read a letter
  // apart, which beats a longer text that holds it ("Choose folder" for
  // "Choose"), which beats a longer text that holds it a letter apart.
  int best = 0;
  const std::regex form("^(.*)\t\\[([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)\\]");
  for (std::string line; std::getline(blocks, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, form)) continue;
    const std::string text = undotted(m[1]);
    Piece piece{text.find(label), label.size()};
    int rank = text == label ? 4 : piece.at != std::string::npos ? 2 : 0;
    if (rank < 4 && one_letter_apart(label, text)) {
      piece = {0, text.size()};
      rank = 3;
    } else if (rank == 0) {
      const std::optional<Piece> near = one_letter_apart_within(label, text);
      if (near) piece = *near, rank = 1;
    }
    if (rank == 0 || rank < best || (rank == best && !lowest)) continue;
    const double bx = std::stod(m[2]), by = std::stod(m[3]), bw = std::stod(m[4]), bh = std::stod(m[5]);
    if (lowest && rank == best && by + bh / 2 < y) continue;
    best = rank;
    x = bx + bw * (static_cast<double>(piece.at) + piece.size / 2.0) / static_cast<double>(text.size());
    y = by + bh / 2;
  }
  if (x < 0) return std::nullopt;
  return LabelPoint{static_cast<int>(x), static_cast<int>(y)};
}

// Where the OCR engine reads the text `label` in the window, as
// label_in_blocks finds it in the window's blocks. Nothing when the window
// does not show it.
inline std::optional<LabelPoint> label_point(::Window window, const std::string& label, const fs::path& picture,
                                             bool lowest = false) {
  return label_in_blocks(screen_text().read({window}, picture, true), label, lowest);
}

}  // namespace vexlo::test
