/*
 * Builds the inputs that the Lottie tests feed to the sanitizer and the renderer: documents made
 * of composable JSON parts, image headers of a chosen size, and the data URIs that carry them.
 * Layers go into a composition, which a test may edit before turning it into text. The images are
 * headers without pixel data, so they suit checks of type and size but not decoding. The resolver
 * logs each path before looking it up, so refused requests are recorded too.
 */
#include "test_documents.h"

#include "vexlo/core/base64.h"

namespace vexlo::lottie::testing {

json::Value composition(double w, double h, json::Value layers) {
  // Whole sizes are written as integers, the form every reader takes.
  const auto size = [](double v) { return v == static_cast<int>(v) ? json::Value(static_cast<int>(v)) : json::Value(v); };
  return {{"v", "5.7.0"}, {"fr", 30}, {"ip", 0}, {"op", 30}, {"w", size(w)}, {"h", size(h)}, {"layers", std::move(layers)}};
}

json::Value rect_layer(double x, double y, double w, double h, std::vector<double> rgb) {
  // A Lottie rectangle is placed by its centre, so (0, 0, 100, 50) gets the position (50, 25).
  json::Value rect = {{"ty", "rc"}, {"p", {{"a", 0}, {"k", {x + w / 2, y + h / 2}}}},
                      {"s", {{"a", 0}, {"k", {w, h}}}}, {"r", {{"a", 0}, {"k", 0}}}};
  json::Value fill = {{"ty", "fl"}, {"c", {{"a", 0}, {"k", rgb}}}, {"o", {{"a", 0}, {"k", 100}}}};
  return {{"ty", 4}, {"ip", 0}, {"op", 1000}, {"st", 0}, {"ks", json::Value::object()},
          {"shapes", json::Value::array({rect, fill})}};
}

std::string png_header(std::uint32_t w, std::uint32_t h, std::size_t size) {
  // The length is given because the literal contains zero bytes, at which a plain C string would
  // end.
  std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  }
  b += std::string("\x08\x06\0\0\0", 5);
  // Padding only ever lengthens: the header is 29 bytes, so the default of 33 adds four zeros.
  if (b.size() < size) b.resize(size, '\0');
  return b;
}

std::string jpeg_header(std::uint16_t w, std::uint16_t h) {
  std::string b("\xFF\xD8", 2);
  b += std::string("\xFF\xE0\x00\x04\x00\x00", 6);  // an APP0 segment to skip
  b += std::string("\xFF\xC0\x00\x11\x08", 5);
  // JPEG stores the height before the width.
  b += static_cast<char>(h >> 8);
  b += static_cast<char>(h & 0xFF);
  b += static_cast<char>(w >> 8);
  b += static_cast<char>(w & 0xFF);
  b += std::string(10, '\0');
  b += std::string("\xFF\xD9", 2);
  return b;
}

std::string data_uri(std::string_view media, std::string_view bytes) {
  return "data:" + std::string(media) + ";base64," + encode_base64(bytes);
}

std::string engine_text(const json::Value& doc) {
  if (doc.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < doc.size(); ++i) out += (i ? "," : "") + engine_text(doc[i]);
    return out + "]";
  }
  if (!doc.is_object()) return doc.dump();
  std::string out = "{";
  if (doc.contains("ty")) out += "\"ty\":" + doc["ty"].dump();
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (it.key() == "ty") continue;
    // A length of 1 means only the brace is written, so no comma is due yet.
    if (out.size() > 1) out += ",";
    out += json::Value(it.key()).dump() + ":" + engine_text(it.value());
  }
  return out + "}";
}

Result<std::string> MapResolver::resolve(const std::vector<std::string>& components) const {
  std::string joined;
  for (const auto& c : components) joined += (joined.empty() ? "" : "/") + c;
  asked.push_back(joined);
  auto it = files.find(joined);
  if (it == files.end()) return asset_refusal("no such file " + joined);
  return it->second;
}

}  // namespace vexlo::lottie::testing
