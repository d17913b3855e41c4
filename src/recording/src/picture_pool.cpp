/*
 * Recycles picture buffers through a stack behind a mutex: the last one returned is the first
 * taken, and the deleter attached to each shared picture brings its bytes back.
 */
#include "picture_pool.h"

namespace vexlo::recording {

std::shared_ptr<PicturePool> PicturePool::create(std::size_t keep) { return std::make_shared<PicturePool>(keep); }

std::vector<std::uint8_t> PicturePool::take() {
  std::lock_guard guard(mutex_);
  if (spare_.empty()) return {};
  std::vector<std::uint8_t> bytes = std::move(spare_.back());
  spare_.pop_back();
  return bytes;
}

std::shared_ptr<const platform::Nv12Frame> PicturePool::share(platform::Nv12Frame frame) {
  auto* picture = new platform::Nv12Frame(std::move(frame));
  return std::shared_ptr<const platform::Nv12Frame>(
      picture, [pool = weak_from_this()](platform::Nv12Frame* done) {
        // The weak pointer lets a picture outlive the pool: the lock then gives null and the bytes
        // go with the picture.
        if (auto owner = pool.lock()) owner->give_back(std::move(done->data));
        delete done;
      });
}

std::size_t PicturePool::spare() const {
  std::lock_guard guard(mutex_);
  return spare_.size();
}

void PicturePool::give_back(std::vector<std::uint8_t> bytes) {
  std::lock_guard guard(mutex_);
  // A buffer without capacity would fill a place and save no allocation.
  if (spare_.size() < keep_ && bytes.capacity() > 0) spare_.push_back(std::move(bytes));
}

}  // namespace vexlo::recording
