#pragma once
// Values handed between the media registry, the grant store and their
// callers: kinds, owner tokens, last-write times and the records of files
// that a caller holds open.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"

namespace vexlo::media {

// One byte, as stored and compared across the subsystem.
enum class MediaKind : std::uint8_t { Image = 0, Video = 1, Audio = 2, Font = 3, Text = 4 };

// Last-write time in nanoseconds since 1970-01-01 UTC. 128 bits wide because
// records written on other systems carry it so; times before 1970 have no
// value of this type and are refused where they are met.
using UnixNanos = unsigned __int128;

std::string nanos_text(UnixNanos value);  // decimal
// Plain decimal digits (no sign, no leading zero but "0") that fit 128 bits.
std::optional<UnixNanos> parse_nanos(std::string_view digits);

// The path as text: invalid UTF-8 sequences replaced by U+FFFD (paths here
// are bytes; records and keys hold text).
std::string path_text(std::string_view path);

// Local media operations fail with the bare code: the page or caller gets the
// code itself as the text.
inline Error media_error(std::string_view code) { return Error{std::string(code), {}}; }

// One purpose inside one window, at one epoch. A token is current while the
// registry holds (label, key) with exactly this epoch.
struct MediaOwnerToken {
  std::string window_label;
  std::string owner_key;
  std::uint64_t epoch = 0;
  bool operator==(const MediaOwnerToken&) const = default;
};

// A file reopened for a caller, who owns the descriptor.
struct HeldMediaSource {
  std::string path;  // canonical
  UnixNanos modified = 0;
  std::uint64_t size = 0;
  fs::UniqueFd handle;
  MediaKind kind = MediaKind::Image;
};

// A file a producer has written and holds open, with the facts it read
// through that descriptor; admitting it consumes the descriptor.
struct FrozenMediaOutput {
  std::string path;  // canonical
  UnixNanos modified = 0;
  std::uint64_t size = 0;
  fs::UniqueFd handle;
  MediaKind kind = MediaKind::Video;
};

}  // namespace vexlo::media
