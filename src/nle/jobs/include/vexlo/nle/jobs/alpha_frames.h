#pragma once
// The frames of an FFmpeg alpha decoder (raw BGRA on its standard output),
// cut into whole frames on a reader thread of its own and handed to the
// export compositor through a queue. A failure is one error item, then the
// queue closes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexlo/core/unique_fd.h"

namespace vexlo::nle {

using AlphaFrameItem = std::variant<std::vector<std::uint8_t>, std::string>;  // a frame or an error text

class AlphaFrameQueue {
 public:
  // False once the receiver has gone.
  bool send(AlphaFrameItem item);
  void close_sender();
  void close_receiver();
  // Waits for the next item; none once the sender closed and all were taken.
  std::optional<AlphaFrameItem> receive();

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<AlphaFrameItem> items_;
  bool sender_open_ = true;
  bool receiver_open_ = true;
};

// Thread body; owns both pipes and closes the queue's sending side at its end.
void read_alpha_decoder_frames(AlphaFrameQueue& queue, std::size_t frame_size, fs::UniqueFd output,
                               fs::UniqueFd error);

}  // namespace vexlo::nle
