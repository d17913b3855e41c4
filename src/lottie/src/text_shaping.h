#pragma once
// Text laid out with HarfBuzz on registered FreeType faces, as Lottie path
// shapes in the text layer's coordinates (first baseline at y = 0 for point
// text, the box's top for box text).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json_tree.h"
#include "vexlo/core/json.h"
#include "vexlo/lottie/error.h"

namespace vexlo::lottie {

struct TextStyle {
  std::string text;
  std::string font;
  double size = 10;
  int justify = 0;  // 0 left, 1 right, 2 centre
  double tracking = 0;     // thousandths of an em after every character
  double line_height = 0;  // 0: 1.2 × size
  double baseline_shift = 0;
  int caps = 0;  // 1 all caps, 2 small caps
  bool has_box = false;
  double box_x = 0, box_y = 0, box_w = 0, box_h = 0;
};

// One face per registered font, opened once per conversion.
class FontFaces {
 public:
  FontFaces();
  ~FontFaces();
  FontFaces(const FontFaces&) = delete;
  FontFaces& operator=(const FontFaces&) = delete;

  struct Face;
  // Null with the error when the font is not registered or cannot be opened.
  Result<Face*> face(const std::string& name);

 private:
  struct Library;
  std::unique_ptr<Library> library_;
  std::map<std::string, std::unique_ptr<Face>> faces_;
};

// The outlines of the laid-out text: one `sh` shape per contour.
Result<std::vector<json::Value>> shape_text(FontFaces& faces, const TextStyle& style);

// The text drawn with the glyphs embedded in the document's `chars` for the
// style's font family; none when the document carries none for it.
std::optional<std::vector<json::Value>> embedded_glyph_text(const json::Node& root, const TextStyle& style);

// Upper-case form for the caps option: ASCII, Latin-1 and Cyrillic letters.
std::string text_to_upper(std::string_view text);

}  // namespace vexlo::lottie
