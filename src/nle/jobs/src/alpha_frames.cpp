/*
 * Cuts a decoder's output pipe into frames of fixed size and passes them to another thread through
 * a queue. One mutex guards the items and both open flags. The reader stops at the end of the
 * output, at an error or when the receiver has gone, and closes the sending side in each case, so
 * a waiting receive() wakes.
 */
#include "vexlo/nle/jobs/alpha_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vexlo/core/text.h"

namespace vexlo::nle {

bool AlphaFrameQueue::send(AlphaFrameItem item) {
  {
    std::lock_guard lock(mu_);
    if (!receiver_open_) return false;
    items_.push_back(std::move(item));
  }
  // Notified after the lock is released, so the woken receiver can take the mutex at once.
  ready_.notify_one();
  return true;
}

void AlphaFrameQueue::close_sender() {
  {
    std::lock_guard lock(mu_);
    sender_open_ = false;
  }
  ready_.notify_all();
}

void AlphaFrameQueue::close_receiver() {
  std::lock_guard lock(mu_);
  receiver_open_ = false;
  // Frees the frames nobody will take; later sends return false.
  items_.clear();
}

std::optional<AlphaFrameItem> AlphaFrameQueue::receive() {
  std::unique_lock lock(mu_);
  // Testing the state and not just the signal covers spurious wakeups and a close that came before
  // the wait.
  ready_.wait(lock, [&] { return !items_.empty() || !sender_open_; });
  if (items_.empty()) return std::nullopt;
  AlphaFrameItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

namespace {

// The decoder's standard error as trimmed text, bounded to 64 KiB; empty
// when it cannot be read or is not UTF-8 (a cut at the bound may split the
// last character, which is then left out).
std::string read_error_text(int fd) {
  constexpr std::size_t kLimit = 64 * 1024;
  std::string text;
  bool cut = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    // Once the room is 0, reading goes on without storing, so a talkative decoder does not block
    // on a full pipe.
    const std::size_t room = kLimit - text.size();
    cut = cut || static_cast<std::size_t>(n) > room;
    text.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  // A split character leaves at most three of its four bytes, so three removals are enough.
  for (std::size_t drop = 1; cut && drop <= 3 && !is_valid_utf8(text) && !text.empty(); ++drop) text.pop_back();
  if (!is_valid_utf8(text)) return {};
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t i = 0, seen = 0;
  while (i < text.size() && seen < count) {
    // Steps over the lead byte, then the continuation bytes (10xxxxxx), so a two-byte "é" counts
    // once and is not split.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++seen;
  }
  return text.substr(0, i);
}

}  // namespace

void read_alpha_decoder_frames(AlphaFrameQueue& queue, std::size_t frame_size, fs::UniqueFd output,
                               fs::UniqueFd error) {
  for (;;) {
    std::vector<std::uint8_t> frame(frame_size);
    std::size_t filled = 0;
    bool failed = false;
    while (filled < frame_size) {
      // A pipe may return less than asked, so reads add up until the frame is full.
      const ssize_t n = ::read(output.get(), frame.data() + filled, frame_size - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        queue.send(std::string("read FFmpeg alpha frame: ") + std::strerror(errno));
        failed = true;
        break;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (failed) break;
    // The output ended on a frame boundary, which alone does not tell success from failure; text
    // on standard error decides.
    if (filled == 0) {
      const std::string text = read_error_text(error.get());
      if (!text.empty()) queue.send("FFmpeg alpha decoder failed: " + first_chars(text, 800));
      break;
    }
    if (filled < frame_size) {
      queue.send(std::string("FFmpeg alpha decoder returned a truncated frame"));
      break;
    }
    if (!queue.send(std::move(frame))) break;
  }
  // Closed before the queue, so a receiver that sees the end knows this pipe is no longer read.
  output.reset();
  queue.close_sender();
  error.reset();
}

}  // namespace vexlo::nle
