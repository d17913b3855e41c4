#pragma once
// Still pictures of admitted videos for the pages' previews, asked for on the
// media scheme as "vexlo-media://localhost/<id>?frame=<µs>&width=<px>&slot=<n>".
// A page's player needs a seek, a flush and a decode from the key frame for
// every jump, far too slow for scrubbing; here one decoder stays open per
// file and keeps the pictures around the last one shown.
//
// Requests are decoded one at a time on a worker thread, never on the
// caller's. A request still waiting when a newer one for the same file and
// slot arrives is answered 409 at once: the page has moved on.
//
// Decoding from a key frame of a file with long groups of pictures (the
// editor's proxies have 60) costs tens of pictures per jump. So once a file
// is asked for, a light copy is made in the background: at most 540 lines,
// a key frame every 10 pictures, the same times. Pictures no wider than the
// copy come from it once it is whole. The copies are the program's one
// store of them, shared with the scrubbing preview's renderer, which reads
// the same proxies.
//
// A picture's reply body is a 16-byte head (width, height as 32-bit, the
// picture's start in µs as 64-bit, all little-endian) and then the RGBA rows.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>

#include "vexlo/media/light_copy.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme.h"

namespace vexlo::media {

struct PictureQuery {
  std::uint64_t id = 0;
  std::int64_t time_us = 0;
  std::uint32_t width = 0;  // at most this wide; 0 is the stored size
  std::uint32_t slot = 0;
};

// The query of a picture request, or nothing for any other URL (including a
// malformed picture query).
std::optional<PictureQuery> parse_picture_query(std::string_view url);

class PreviewPictures {
 public:
  using Reply = std::function<void(MediaSchemeResponse)>;

  explicit PreviewPictures(std::shared_ptr<LightCopies> copies = std::make_shared<LightCopies>())
      : copies_(std::move(copies)) {}
  PreviewPictures(const PreviewPictures&) = delete;
  PreviewPictures& operator=(const PreviewPictures&) = delete;
  ~PreviewPictures();

  // `reply` is called exactly once, on the worker thread or inside this
  // call. 404 for an id the window may not read, 422 when the file has no
  // picture there, 409 when superseded.
  void ask(const LocalMediaRegistry& registry, std::string label, const PictureQuery& query, MediaHeaders headers,
           Reply reply);

  // The store of light copies, for the program's other reader of the same
  // proxies (the scrubbing preview's renderer).
  std::shared_ptr<LightCopies> light_copies() const { return copies_; }

  // Closes the window's decoders (its media are gone).
  void forget_window(std::string_view label);

 private:
  struct Job {
    std::string label;
    PictureQuery query;
    MediaHeaders headers;
    HeldMediaSource source;
    Reply reply;
  };
  struct Open;
  void run();
  MediaSchemeResponse answer(Job& job);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
  // Touched by the worker only, but forgotten windows are marked under the lock.
  std::map<std::tuple<std::string, std::uint64_t>, std::shared_ptr<Open>> open_;
  std::deque<std::tuple<std::string, std::uint64_t>> open_order_;
  std::deque<std::string> forgotten_;
  const std::shared_ptr<LightCopies> copies_;
  void look_for_light(Open& open);
};

}  // namespace vexlo::media
