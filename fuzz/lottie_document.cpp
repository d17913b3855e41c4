// Lottie documents from the sanitiser to the pixels: whatever the sanitiser
// accepts carries no font path and only embedded PNG or JPEG images, and
// whatever opens renders its first and a half frame without a fault.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/core/json.h"
#include "vexlo/lottie/canvas.h"
#include "vexlo/lottie/fonts.h"

using namespace vexlo;
using vexlo::fuzz::check;

namespace {

// Each input is used twice: it is sanitised, and the rewritten JSON is parsed and walked by
// check_rewritten; then it is opened from the raw text under the same limits and drawn. A refusal
// at either step ends the run quietly. The walk goes through every array and object, so a
// forbidden entry is found at any depth.
void check_rewritten(const json::Value& v, std::string_view text) {
  if (v.is_array()) {
    for (const json::Value& item : v) check_rewritten(item, text);
    return;
  }
  if (!v.is_object()) return;
  check(!v.contains("fPath"), "no font path survives", text);
  auto p = v.find("p");
  // Only a string is judged as an image address. An object or array under this key is still walked
  // by the loop below.
  if (p != v.end() && p->is_string()) {
    const std::string& uri = p->get_ref<const std::string&>();
    check(uri.starts_with("data:image/png;base64,") || uri.starts_with("data:image/jpeg;base64,"),
          "every image is an embedded PNG or JPEG", text);
    // contains comes first because the index operator on a const value needs the key to exist.
    check(v.contains("e") && v["e"] == 1, "every image is marked embedded", text);
  }
  for (const auto& [key, child] : v.items()) check_rewritten(child, text);
}

bool register_font() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return lottie::register_lottie_font("Sans", bytes.str()).ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The static registers the font once, on the first input. The result is not used, so a machine
  // without this font file still runs the target.
  static const bool font = register_font();
  (void)font;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lottie::RejectExternalLottieAssets refuse;
  lottie::LottieLimits limits;
  limits.max_json_bytes = 1 << 20;
  auto sanitized = lottie::sanitize_lottie_document(text, refuse, limits);
  if (!sanitized.ok()) return 0;
  auto written = json::parse_value(sanitized->json);
  check(written.ok(), "the rewritten document reads back", sanitized->json);
  check_rewritten(*written, sanitized->json);

  auto document = lottie::open_lottie_document_with_limits(text, refuse, limits);
  if (!document.ok()) return 0;
  auto canvas = lottie::create_lottie_canvas(64, 48);
  check(canvas.ok(), "a small canvas is always made");
  // Four bytes a pixel, 12288 in all.
  std::vector<std::uint8_t> out(64 * 48 * 4);
  // With 60 frames this draws 0 and 30.5, a whole and a fractional position. With 0 frames the
  // second would be 0.5, past the end, and is skipped.
  for (float frame : {0.0f, document->frame_count / 2 + 0.5f}) {
    if (frame > document->frame_count) continue;
    // An error result is accepted; only a crash or a sanitizer report counts as a failure here.
    auto drawn = lottie::render_lottie_frame(*canvas, *document, frame, out);
    (void)drawn;
  }
  return 0;
}
