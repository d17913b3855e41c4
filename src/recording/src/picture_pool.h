#pragma once
// The bytes of converted pictures, handed back when a picture's last holder
// lets go (the writer's thread, mostly) and taken again for the next
// conversion (the capture worker's). A fresh 3 MiB picture sixty times a
// second costs the kernel a page fault and a zeroed page for every 4 KiB of
// it, and the allocator hands large blocks straight back to the kernel.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vexlo/platform/media_writer.h"

namespace vexlo::recording {

class PicturePool : public std::enable_shared_from_this<PicturePool> {
 public:
  // Keeps at most `keep` spare buffers; more are freed.
  static std::shared_ptr<PicturePool> create(std::size_t keep);
  explicit PicturePool(std::size_t keep) : keep_(keep) {}

  // A spare buffer (any size, any content), or an empty one.
  std::vector<std::uint8_t> take();
  // The picture to share; its bytes come back here when the last holder
  // drops it, for as long as the pool lives.
  std::shared_ptr<const platform::Nv12Frame> share(platform::Nv12Frame frame);
  std::size_t spare() const;

 private:
  void give_back(std::vector<std::uint8_t> bytes);

  const std::size_t keep_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> spare_;
};

}  // namespace vexlo::recording
