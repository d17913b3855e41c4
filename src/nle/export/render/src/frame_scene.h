#pragma once
// The parameters of one full-frame layer draw: 122 rows of four floats, the
// same block every pass of the compositor reads (layer card, backdrop,
// shadows, housing, cursor and clicks, captions, source filters). Colours
// are display-referred code values from 0 to 1.

#include <array>
#include <cstdint>

namespace vexlo::nle::export_render {

struct Float4 {
  float x = 0, y = 0, z = 0, w = 0;
};

inline constexpr std::size_t kSceneClickRows = 32;

struct SceneConstants {
  Float4 outputSizeTime;   // W, H, seconds, superellipse exponent
  Float4 background;       // start colour
  Float4 backgroundEnd;    // end colour
  Float4 composition;      // texture weight, angle, gradient amount, mode
  Float4 backgroundUv;     // u, v, width, height
  Float4 sourceRect;       // card-local rectangle (filters: pixel bounds)
  Float4 cardRow0;         // m00, m01, tx
  Float4 cardRow1;         // m10, m11, ty
  Float4 cropUv;
  Float4 maskRect;
  Float4 style;            // radius, housing width, housing mode, phase
  Float4 shadowNear;       // offset x, offset y, blur, opacity
  Float4 shadowFar;
  Float4 glassTint;
  Float4 watercolorLime;
  Float4 watercolorPeach;
  Float4 renderPolicy;     // ordered path, mirror, backdrop is previous, delivery scale
  Float4 captionPolicy;
  Float4 sourceFilterPolicy;
  Float4 cursorRect;
  Float4 cursorStyle;      // opacity, drawn, rotation, raster size
  Float4 cursorPivot;
  std::array<Float4, 3> cursorTrail{};
  std::array<Float4, kSceneClickRows> clickGeometry{};
  std::array<Float4, kSceneClickRows> clickStyle{};
  std::array<Float4, kSceneClickRows> clickColor{};
  Float4 layerPolicy;      // display-referred, premultiplied, 1 - opacity, blend mode
};

static_assert(sizeof(SceneConstants) == 1952, "one row is four floats, 122 rows");

// The starting point of the auxiliary passes for a W x H output.
inline SceneConstants default_scene(float width, float height) {
  SceneConstants s;
  s.outputSizeTime = {width, height, 0, 4.5f};
  s.background = s.backgroundEnd = {0.08f, 0.10f, 0.16f, 1};
  s.backgroundUv = s.cropUv = {0, 0, 1, 1};
  s.sourceRect = s.maskRect = {-0.375f * width, -0.375f * height, 0.75f * width, 0.75f * height};
  s.cardRow0 = {1, 0, 0, 0};
  s.cardRow1 = {0, 1, 0, 0};
  s.style = {24, 8, 2, 0};
  s.shadowNear = {0, 5, 9, 0.24f};
  s.shadowFar = {0, 14, 28, 0.2f};
  s.glassTint = {0.94f, 0.97f, 1.0f, 0.68f};
  s.watercolorLime = {0.72f, 0.98f, 0.31f, 1};
  s.watercolorPeach = {1.0f, 0.55f, 0.40f, 1};
  s.renderPolicy = {0, 0, 0, 1};
  return s;
}

}  // namespace vexlo::nle::export_render
