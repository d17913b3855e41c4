#include "vexlo/media/preview_pictures.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "vexlo/core/text.h"
#include "vexlo/media/scrub_decoder.h"
#include "vexlo/platform/files.h"
#include "vexlo/platform/video_decode.h"

namespace vexlo::media {
namespace {

// Decoders kept open at once, across windows: each holds a few dozen
// decoded pictures.
constexpr std::size_t kOpenDecoders = 4;
// A file's full decoder (a thread per core and its held pictures) is let go
// once nothing was asked for this long; the light copy's stays.
constexpr auto kIdleRelease = std::chrono::seconds(5);
constexpr std::uint32_t kWidestPicture = 7680;

template <class T>
bool parse_number(std::string_view text, T& out) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

void put32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

MediaSchemeResponse with_origin(MediaSchemeResponse response, const MediaHeaders& request) {
  for (const auto& [name, value] : request) {
    if (!equals_ascii_case_insensitive(name, "Origin")) continue;
    for (std::string_view page : kPageOrigins) {
      if (value != page) continue;
      response.headers.emplace_back("Access-Control-Allow-Origin", value);
      response.headers.emplace_back("Vary", "Origin");
      return response;
    }
  }
  return response;
}

}  // namespace

std::optional<PictureQuery> parse_picture_query(std::string_view url) {
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end > question) return std::nullopt;
  std::string_view path = url.substr(scheme_end + 3, question - scheme_end - 3);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  path = path.substr(slash + 1);
  PictureQuery query;
  if (path.size() > 20 || !parse_number(path, query.id)) return std::nullopt;
  bool has_frame = false;
  std::string_view rest = url.substr(question + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "frame") {
      if (!parse_number(value, query.time_us) || query.time_us < 0) return std::nullopt;
      has_frame = true;
    } else if (key == "width") {
      if (!parse_number(value, query.width) || query.width > kWidestPicture) return std::nullopt;
    } else if (key == "slot") {
      if (!parse_number(value, query.slot)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!has_frame) return std::nullopt;
  return query;
}

struct PreviewPictures::Open {
  HeldMediaSource source;
  std::unique_ptr<ScrubDecoder> decoder;  // none while let go when idle
  std::int64_t first_start_us = 0;        // the file's, kept while it is let go
  // The light copy's decoder once the copy is whole.
  std::unique_ptr<ScrubDecoder> light;
  bool light_failed = false;
  // What the copy keeps: a ProRes file (a motion template's master) is a
  // transparent overlay, whose pictures a colour copy would make opaque.
  // The scrubbing renderer keeps the same files' alpha, so both readers
  // share one copy of each.
  LightPictures pictures = LightPictures::Colour;
};

// The file's light copy, asked for at each picture until it is whole: the
// ask itself starts its making (or gives way to a copy under way).
void PreviewPictures::look_for_light(Open& open) {
  if (open.light || open.light_failed) return;
  const std::optional<std::string> copy = copies_->copy_of_file(open.source.handle.get(), open.pictures);
  if (!copy) return;
  if (auto light = ScrubDecoder::open(*copy, 1); light.ok()) open.light = std::move(light).value();
  open.light_failed = !open.light;
}

PreviewPictures::~PreviewPictures() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  for (Job& job : jobs_) job.reply(media_error_response(503));
  open_.clear();
}

void PreviewPictures::ask(const LocalMediaRegistry& registry, std::string label, const PictureQuery& query,
                          MediaHeaders headers, Reply reply) {
  auto source = registry.window_media_entry(label, query.id);
  if (!source.ok()) return reply(with_origin(media_error_response(404), headers));
  std::optional<Job> superseded;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return reply(media_error_response(503));
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (it->label == label && it->query.id == query.id && it->query.slot == query.slot) {
        superseded = std::move(*it);
        jobs_.erase(it);
        break;
      }
    }
    jobs_.push_back(Job{std::move(label), query, std::move(headers), std::move(source).value(), std::move(reply)});
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
  if (superseded) superseded->reply(with_origin(media_error_response(409), superseded->headers));
}

void PreviewPictures::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  forgotten_.emplace_back(label);
}

void PreviewPictures::run() {
  for (;;) {
    Job job;
    bool idle = false;
    {
      std::unique_lock lock(mutex_);
      const bool woken =
          wake_.wait_for(lock, kIdleRelease, [this] { return stopping_ || !jobs_.empty() || !forgotten_.empty(); });
      if (stopping_) return;
      for (const std::string& label : forgotten_) {
        std::erase_if(open_, [&](const auto& entry) { return std::get<0>(entry.first) == label; });
        std::erase_if(open_order_, [&](const auto& key) { return std::get<0>(key) == label; });
      }
      forgotten_.clear();
      if (jobs_.empty()) {
        if (woken) continue;
        idle = true;
      } else {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (idle) {
      // Outside the lock: ending a decoder joins its threads.
      for (auto& [key, open] : open_) open->decoder.reset();
      continue;
    }
    MediaSchemeResponse response = answer(job);
    job.reply(with_origin(std::move(response), job.headers));
  }
}

MediaSchemeResponse PreviewPictures::answer(Job& job) {
  const auto key = std::make_tuple(job.label, job.query.id);
  std::shared_ptr<Open> open;
  if (auto it = open_.find(key); it != open_.end()) open = it->second;
  if (!open) {
    auto made = std::make_shared<Open>();
    made->source = std::move(job.source);
    // The decoder reads the admitted file through its own descriptor, so a
    // path renamed or replaced since admission is never read instead.
    auto decoder = ScrubDecoder::open(platform::descriptor_reopen_path(made->source.handle.get()));
    if (!decoder.ok()) return media_error_response(422);
    made->decoder = std::move(decoder).value();
    made->first_start_us = made->decoder->first_start_us();
    if (platform::probe_video_codec_name(platform::descriptor_reopen_path(made->source.handle.get())) == "prores")
      made->pictures = LightPictures::WithAlpha;
    open = made;
    open_[key] = open;
  }
  look_for_light(*open);
  std::erase(open_order_, key);
  open_order_.push_back(key);
  while (open_order_.size() > kOpenDecoders) {
    open_.erase(open_order_.front());
    open_order_.pop_front();
  }
  Result<ScrubPicture> picture = make_error("SCRUB_DECODE_FAILED", "not asked");
  if (open->light && job.query.width != 0 && job.query.width <= open->light->stored_width()) {
    const std::int64_t shift = open->light->first_start_us() - open->first_start_us;
    picture = open->light->picture_at(job.query.time_us + shift, job.query.width);
  }
  if (!picture.ok() && !open->decoder) {
    auto decoder = ScrubDecoder::open(platform::descriptor_reopen_path(open->source.handle.get()));
    if (!decoder.ok()) return media_error_response(422);
    open->decoder = std::move(decoder).value();
  }
  if (!picture.ok()) picture = open->decoder->picture_at(job.query.time_us, job.query.width);
  if (!picture.ok()) return media_error_response(422);
  MediaSchemeResponse response;
  response.status = 200;
  // The pixels are copied once, behind the head (no zeroing first).
  response.body.reserve(16 + picture->rgba.size());
  response.body.assign(16, '\0');
  put32(response.body, 0, picture->width);
  put32(response.body, 4, picture->height);
  put64(response.body, 8, static_cast<std::uint64_t>(picture->start_us));
  response.body.append(reinterpret_cast<const char*>(picture->rgba.data()), picture->rgba.size());
  response.headers = {{"Content-Type", "application/octet-stream"},
                      {"Content-Length", std::to_string(response.body.size())},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Content-Security-Policy", "default-src 'none'; sandbox"}};
  return response;
}

}  // namespace vexlo::media
