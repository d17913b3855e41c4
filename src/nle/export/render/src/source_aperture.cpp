/*
 * Tells whether a track's sample description in a movie file carries a "clap" box. The top-level
 * boxes are walked on disk by their headers alone, and only "moov" is loaded; everything below it
 * is then searched in that buffer. Box records hold offsets and a type view into the buffer, so it
 * has to stay alive and unchanged while they are used. A file that cannot be read or parsed gives
 * false, just like a track without the box.
 */
#include "source_aperture.h"

#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace vexlo::nle::export_render {

namespace {

// The movie box holds only the tables; an hour's recording needs a few MB.
constexpr std::uint64_t kMovieBoxLimit = 64ull * 1024 * 1024;
constexpr std::size_t kTopLevelBoxLimit = 4096;
// Box header, reserved bytes, data reference index and the visual fields.
constexpr std::size_t kVisualEntryHeader = 8 + 78;

// Big-endian, most significant byte first: 00 00 01 02 reads as 258. The caller makes sure that
// `bytes` bytes are there.
std::uint64_t be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

struct Box {
  std::string_view type;
  std::size_t body = 0;  // offset of the body in the buffer
  std::size_t end = 0;
};

// The boxes of buffer[from, to); a box that runs past `to` ends the list.
std::vector<Box> boxes_in(const std::vector<std::uint8_t>& buffer, std::size_t from, std::size_t to) {
  std::vector<Box> out;
  std::size_t at = from;
  while (to - at >= 8 && at < to) {
    const std::uint8_t* p = buffer.data() + at;
    std::uint64_t size = be(p, 4);
    std::size_t header = 8;
    // A 32-bit size of 1 means the real size follows the type as 64 bits, which makes the header
    // 16 bytes long. A size of 0 means the box runs to the end of its range.
    if (size == 1) {
      if (to - at < 16) break;
      size = be(p + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - at;
    }
    // Refusing a size below the header also keeps the loop moving, since `at` grows by at least 8
    // each turn.
    if (size < header || size > to - at) break;
    out.push_back({std::string_view(reinterpret_cast<const char*>(p + 4), 4), at + header, at + std::size_t(size)});
    at += std::size_t(size);
  }
  return out;
}

std::optional<Box> child(const std::vector<std::uint8_t>& buffer, const Box& parent, std::string_view type) {
  for (const Box& box : boxes_in(buffer, parent.body, parent.end))
    if (box.type == type) return box;
  return std::nullopt;
}

// The movie box's bytes, found by walking the top-level boxes.
std::optional<std::vector<std::uint8_t>> read_movie_box(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::uint64_t at = 0;
  for (std::size_t n = 0; n < kTopLevelBoxLimit; ++n) {
    std::uint8_t head[16];
    file.seekg(std::streamoff(at));
    if (!file.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
    std::uint64_t size = be(head, 4), header = 8;
    if (size == 1) {
      if (!file.read(reinterpret_cast<char*>(head + 8), 8)) return std::nullopt;
      size = be(head + 8, 8);
      header = 16;
    }
    // Unlike boxes_in, the walk on disk gives up on a box of size 0, as nothing can follow one
    // that runs to the end of the file.
    if (size == 0 || size < header) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) == "moov") {
      // Tested before the allocation, because the size comes straight from the file.
      if (size > kMovieBoxLimit) return std::nullopt;
      std::vector<std::uint8_t> movie(size);
      // Goes back to the box's start, so the buffer includes the "moov" header and boxes_in finds
      // it as the first box.
      file.seekg(std::streamoff(at));
      if (!file.read(reinterpret_cast<char*>(movie.data()), std::streamsize(size))) return std::nullopt;
      return movie;
    }
    at += size;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> track_id_of(const std::vector<std::uint8_t>& movie, const Box& track) {
  const auto header = child(movie, track, "tkhd");
  // 24 bytes reach the end of the id in the longer version 1 layout, 20 + 4.
  if (!header || header->end - header->body < 24) return std::nullopt;
  const std::uint8_t* p = movie.data() + header->body;
  // Version 1 headers carry 64-bit creation and modification times.
  const std::size_t id_at = p[0] == 1 ? 20 : 12;
  if (header->end - header->body < id_at + 4) return std::nullopt;
  return std::uint32_t(be(p + id_at, 4));
}

bool description_has_clean_aperture(const std::vector<std::uint8_t>& movie, const Box& track) {
  std::optional<Box> box = child(movie, track, "mdia");
  // Each step searches inside the box found before it; once one is absent, the rest are skipped.
  for (const char* type : {"minf", "stbl", "stsd"})
    if (box) box = child(movie, *box, type);
  if (!box || box->end - box->body < 8) return false;
  // Version, flags and the entry count come before the sample entries.
  for (const Box& entry : boxes_in(movie, box->body + 8, box->end)) {
    // For an entry with a plain 8-byte header, body - 8 is its start, so the child boxes begin 86
    // bytes in. A shorter entry has no room for them and is passed over.
    const std::size_t children = entry.body - 8 + kVisualEntryHeader;
    if (children > entry.end) continue;
    for (const Box& inner : boxes_in(movie, children, entry.end))
      if (inner.type == "clap") return true;
  }
  return false;
}

}  // namespace

bool source_has_clean_aperture(const std::string& path, std::uint32_t track_id) {
  const auto movie = read_movie_box(path);
  if (!movie) return false;
  const auto top = boxes_in(*movie, 0, movie->size());
  if (top.empty()) return false;
  for (const Box& track : boxes_in(*movie, top.front().body, top.front().end)) {
    // A track whose id cannot be read compares unequal to any number and is skipped. The first
    // track that matches decides the answer.
    if (track.type != "trak" || track_id_of(*movie, track) != track_id) continue;
    return description_has_clean_aperture(*movie, track);
  }
  return false;
}

}  // namespace vexlo::nle::export_render
