#pragma once
// Small Lottie documents and images for the tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/lottie/assets.h"

namespace vexlo::lottie::testing {

// A composition of w x h with the given layers (fr 30, ip 0, op 30).
json::Value composition(double w, double h, json::Value layers = json::Value::array());
// A shape layer with one rectangle filled with rgb (0..1).
json::Value rect_layer(double x, double y, double w, double h, std::vector<double> rgb);
// Header bytes of a PNG that claims the given size, padded to `size` bytes.
std::string png_header(std::uint32_t w, std::uint32_t h, std::size_t size = 33);
std::string jpeg_header(std::uint16_t w, std::uint16_t h);
std::string data_uri(std::string_view media, std::string_view bytes);

// The document's text with `ty` first in every object, the order the engine
// itself needs (for reference renders that bypass the library).
std::string engine_text(const json::Value& doc);

// Serves files by joined path from a map.
class MapResolver final : public LottieAssetResolver {
 public:
  std::map<std::string, std::string> files;
  mutable std::vector<std::string> asked;
  Result<std::string> resolve(const std::vector<std::string>& components) const override;
};

}  // namespace vexlo::lottie::testing
