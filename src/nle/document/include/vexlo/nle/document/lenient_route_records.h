#pragma once
// Lenient readings the compositor's admission needs beyond those of
// lenient_records.h, read the same way (nothing fails, a missing key or a
// value of another JSON type is absent) but keeping what the admission
// decides by as written: an id of "" is an id, a file that is not a text is
// none, a length left out is no length.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// A value's `id` when it is a text, else none.
std::optional<std::string> lenient_written_id(const json::Value& value);
// A clip whose `enabled` is left out or the boolean true: a flag of another
// type does not switch it on.
bool lenient_clip_switched_on(const json::Value& clip);
// Whether the document carries the page's caption pictures
// (`_captionRasters`, of any value).
bool has_caption_rasters(const json::Value& document);
// A clip's `speed` when it is any JSON number, so that one the route cannot
// play is refused rather than taken as the normal speed.
std::optional<double> lenient_written_speed(const json::Value& clip);
// A clip's own `opacity` when it is any JSON number, for the same reason.
std::optional<double> lenient_written_opacity(const json::Value& clip);
// Whether a clip's transition at one end is written and not null.
bool has_written_transition(const json::Value& clip, ClipEnd end);
// A clip's or sequence's `durationUs` when a non-negative integer: a length
// left out is no length, not zero.
std::optional<std::uint64_t> lenient_written_duration_us(const json::Value& value);

// A clip's own `transform` and `crop` as written: each member that is a JSON
// number, and none for one left out, so "never moved" is told from "moved
// to the default".
struct WrittenTransform {
  std::optional<double> positionX, positionY, scaleX, scaleY, rotation, anchorX, anchorY;
};
struct WrittenCrop {
  std::optional<double> top, right, bottom, left;
};
WrittenTransform lenient_written_transform(const json::Value& clip);
WrittenCrop lenient_written_crop(const json::Value& clip);
// An asset as a route checks it before decoding: the sizes of
// `lenient_asset`, its `kind` and `codec` when texts (else empty) and its
// file as `lenient_asset_media` reads it.
Asset lenient_route_asset(const json::Value& asset);

// An owned file a route decodes itself (a still background, an image
// overlay), as written: its sizes unclamped, so a size beyond the picture's
// range is refused rather than read as the greatest.
struct LenientAssetFile {
  AssetMedia media;                          // offline, file and codec: `lenient_asset_media`
  std::string kind;                          // a text, else empty
  std::optional<std::uint64_t> width;        // a non-negative integer, else none
  std::optional<std::uint64_t> height;
  std::optional<std::uint64_t> byteLength;   // `fingerprint.byteLength`
  std::optional<std::string> partialSha256;  // `fingerprint.partialSha256`
};
LenientAssetFile lenient_asset_file(const json::Value& asset);

// Every asset of an object `assets`, with its key, in key order; none
// without one.
std::vector<std::pair<std::string, const json::Value*>> lenient_assets_by_key(const json::Value& document);

// A sequence's `frameRate` as the preview counts it: both terms when each
// is an unsigned JSON integer (what a non-negative integer read from a text
// is), else none, and then the preview keeps its own rate.
struct WrittenFrameRate {
  std::uint64_t numerator = 0;
  std::uint64_t denominator = 0;
};
std::optional<WrittenFrameRate> lenient_written_frame_rate(const json::Value& sequence);

}  // namespace vexlo::nle
