/*
 * Mounts a FUSE file system on a given folder and answers the kernel's requests from a thread of
 * the same process. The constructor opens the device, mounts, and only then starts the thread,
 * which polls for a request, switches on its opcode and writes back an answer. The descriptor
 * doubles as the state: -1 means that nothing is mounted, no thread runs and the destructor has
 * nothing to undo. A call on the folder that needs an answer blocks until the thread gives one.
 */
#pragma once
// A folder on a file system of FUSE type served by the test itself through
// /dev/fuse: an empty root folder, its attributes and its statistics, and
// nothing else. Mounting needs the right to mount; without it `mounted()`
// is false and the caller skips.
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::agent_bridge::testing {

class FuseFolder {
 public:
  explicit FuseFolder(std::filesystem::path point) : point_(std::move(point)) {
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) return;
    // The kernel reads rootmode as octal, and 40000 is the file type of a directory.
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=" +
                                std::to_string(::geteuid()) + ",group_id=" + std::to_string(::getegid());
    if (::mount("vexlo-test", point_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      ::close(device_);
      // Resetting this makes mounted() false and keeps the destructor from closing the descriptor
      // twice.
      device_ = -1;
      return;
    }
    // The mount call does not wait for FUSE_INIT to be answered, so the thread can start after it
    // and find that request queued.
    server_ = std::thread([this] { serve(); });
  }
  // The thread must be joined before the descriptor is closed, or it could poll a number that has
  // since been given to another file. The loop sees stop_ within one poll of 50 ms.
  ~FuseFolder() {
    if (device_ < 0) return;
    (void)::umount2(point_.c_str(), MNT_DETACH);
    stop_ = true;
    server_.join();
    ::close(device_);
  }
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  bool mounted() const { return device_ >= 0; }

 private:
  // Takes a positive errno value and negates it, as the protocol wants. The header and body go out
  // in a single write because the kernel takes each write as one whole reply, matched to its
  // request by the unique id.
  void reply(const fuse_in_header& in, int error, const void* body, std::size_t size) {
    std::vector<char> out(sizeof(fuse_out_header) + size);
    fuse_out_header header{static_cast<std::uint32_t>(out.size()), -error, in.unique};
    std::memcpy(out.data(), &header, sizeof header);
    if (size) std::memcpy(out.data() + sizeof header, body, size);
    (void)!::write(device_, out.data(), out.size());
  }

  void serve() {
    // The kernel refuses a read into a buffer smaller than FUSE_MIN_READ_BUFFER.
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
    while (!stop_) {
      pollfd ready{device_, POLLIN, 0};
      // Woken now and then to see whether the folder is done with.
      if (::poll(&ready, 1, 50) <= 0) continue;
      const ssize_t n = ::read(device_, buffer.data(), buffer.size());
      // ENOENT here means that the request was withdrawn before it was read, so the loop just
      // waits for the next one.
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
      // This is also the way out once the file system is gone, when the read fails with another
      // error.
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
      fuse_in_header in;
      std::memcpy(&in, buffer.data(), sizeof in);
      const char* body = buffer.data() + sizeof in;
      switch (in.opcode) {
        case FUSE_INIT: {
          fuse_init_in asked;
          // Only the first four 32-bit fields are copied: major, minor, max_readahead and flags.
          // They are all this code could need, however long the kernel's structure is.
          std::memcpy(&asked, body, sizeof(std::uint32_t) * 4);
          fuse_init_out init{};
          init.major = FUSE_KERNEL_VERSION;
          init.minor = FUSE_KERNEL_MINOR_VERSION;
          init.max_readahead = asked.max_readahead;
          init.max_write = 65536;
          // Kernels before minor version 23 expect the shorter form of this structure.
          reply(in, 0, &init, asked.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof init);
          break;
        }
        case FUSE_GETATTR: {
          // The zeroed validity time keeps the kernel from caching these attributes.
          fuse_attr_out attr{};
          attr.attr.ino = FUSE_ROOT_ID;
          attr.attr.mode = S_IFDIR | 0755;
          attr.attr.nlink = 2;
          attr.attr.uid = ::geteuid();
          attr.attr.gid = ::getegid();
          attr.attr.blksize = 4096;
          reply(in, 0, &attr, sizeof attr);
          break;
        }
        case FUSE_STATFS: {
          fuse_statfs_out facts{};
          facts.st.bsize = 4096;
          facts.st.frsize = 4096;
          facts.st.namelen = 255;
          reply(in, 0, &facts, sizeof facts);
          break;
        }
        case FUSE_LOOKUP:
          reply(in, ENOENT, nullptr, 0);
          break;
        // The protocol has no reply to a forget, and an interrupt may be ignored.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
          break;
        // Answering unknown requests with ENOSYS keeps the caller from waiting forever.
        default:
          reply(in, ENOSYS, nullptr, 0);
      }
    }
  }

  std::filesystem::path point_;
  int device_ = -1;
  std::atomic<bool> stop_{false};
  std::thread server_;
};

}  // namespace vexlo::agent_bridge::testing
