#include "vexlo/nle/motion/motion_publication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/staged_publication.h"

namespace vexlo::nle::motion {
namespace {

constexpr std::size_t kHashChunk = 65536;
constexpr int kHoldAttempts = 21;

Error io_error(std::string message) { return motion_error(MotionErrorKind::Io, std::move(message)); }

std::string identity_of(const struct stat& st) {
  const auto ino = static_cast<std::uint64_t>(st.st_ino);
  return std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" + std::to_string(ino >> 32) + ":" +
         std::to_string(ino & 0xffffffffu);
}

// A final that an earlier render left, kept until the batch has succeeded.
struct Aside {
  std::filesystem::path path;
  bool linked = false;  // the final still has its old file under its name too
};

std::filesystem::path aside_name(const std::filesystem::path& final) {
  static std::atomic<std::uint32_t> sequence{0};
  return final.parent_path() / ("." + final.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(sequence.fetch_add(1)) + ".aside");
}

// Nothing when no file is at the final path; an error when one is there and
// cannot be kept.
Result<std::optional<Aside>> set_aside(const std::filesystem::path& final) {
  struct stat st {};
  if (::lstat(final.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<Aside>{};
    return io_error("publish " + final.string() + ": " + io::errno_text(errno));
  }
  if (S_ISDIR(st.st_mode)) return std::optional<Aside>{};  // the rename refuses it below
  Aside aside{aside_name(final), true};
  // A second name keeps the old file where it is until the new one replaces
  // it in one step; a file system without links moves it instead.
  if (::linkat(AT_FDCWD, final.c_str(), AT_FDCWD, aside.path.c_str(), 0) == 0) return std::optional<Aside>(aside);
  aside.linked = false;
  if (::rename(final.c_str(), aside.path.c_str()) == 0) return std::optional<Aside>(aside);
  return io_error("publish " + final.string() + ": " + io::errno_text(errno));
}

void put_back(const Aside& aside, const std::filesystem::path& final) {
  if (::rename(aside.path.c_str(), final.c_str()) != 0) remove_file_with_retries(aside.path);
}

struct Placed {
  HeldMotionOutput held;
  std::filesystem::path final;
  std::optional<Aside> aside;
};

// The staged partial moved to its final name by the checked publication,
// and proved to hold the bytes it was held with.
Result<void> publish_checked(media::FinishedOutput finished, const std::filesystem::path& partial,
                             const std::filesystem::path& final, const MotionOutputIdentity& held) {
  const auto refused = [&final](const std::string& code) { return io_error("publish " + final.string() + ": " + code); };
  auto published = media::publish_staged_generated(std::move(finished), partial.string(), final.string());
  if (!published.ok()) return refused(published.error().code);
  if (hex_lower(published->digest) != held.sha256 || published->length != held.size)
    return refused("PROXY_OUTPUT_CHANGED");
  return {};
}

// Removes the final name only while it names the held file.
void remove_if_held(const std::filesystem::path& final, int held_fd) {
  struct stat at_name {}, held {};
  if (::lstat(final.c_str(), &at_name) != 0 || ::fstat(held_fd, &held) != 0) return;
  if (at_name.st_dev == held.st_dev && at_name.st_ino == held.st_ino) remove_file_with_retries(final);
}

}  // namespace

void remove_file_with_retries(const std::filesystem::path& path) {
  for (int attempt = 1; attempt <= 20; ++attempt) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return;
    if (attempt < 20) std::this_thread::sleep_for(std::chrono::milliseconds(25 * std::min(attempt, 4)));
  }
}

Result<HeldMotionOutput> hold_output(const std::filesystem::path& path) {
  const int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return io_error("hold output " + path.string() + ": " + io::errno_text(errno));
  fs::UniqueFd opened(raw);
  // A read lease cannot be taken while anyone has the file open for
  // writing: an encoder that has not let go yet is waited for a little.
  std::optional<media::FrozenFd> frozen;
  for (int attempt = 1; !frozen; ++attempt) {
    media::FreezeFailure why = media::FreezeFailure::ReopenFailed;
    auto taken = media::freeze_for_reading(opened.get(), &why);
    if (taken.ok()) {
      frozen = std::move(*taken);
      break;
    }
    if (why != media::FreezeFailure::WriterPresent)
      return io_error("hold output " + path.string() + ": " + taken.error().message);
    if (attempt == kHoldAttempts) return io_error("hold output " + path.string() + ": " + io::errno_text(EAGAIN));
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * std::min(attempt, 4)));
  }
  const int fd = frozen->fd.get();
  struct stat before {};
  if (::fstat(fd, &before) != 0) return io_error("identify " + path.string() + ": " + io::errno_text(errno));
  if (before.st_nlink != 1)
    return io_error(path.string() + " has " + std::to_string(before.st_nlink) + " hard links");
  Hasher hasher(DigestKind::Sha256);
  std::vector<char> chunk(kHashChunk);
  std::uint64_t size = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error("hash output " + path.string() + ": " + io::errno_text(errno));
    if (n == 0) break;
    hasher.update(chunk.data(), static_cast<std::size_t>(n));
    size += static_cast<std::uint64_t>(n);
  }
  // A writer breaks the lease rather than waiting; what it changed shows here.
  struct stat after {};
  if (::fstat(fd, &after) != 0) return io_error("hash output " + path.string() + ": " + io::errno_text(errno));
  if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || static_cast<std::uint64_t>(after.st_size) != size)
    return io_error("hash output " + path.string() + ": the file changed while it was read");
  HeldMotionOutput held;
  held.fd = std::move(frozen->fd);
  held.output = {identity_of(before), hex_lower(reinterpret_cast<const std::uint8_t*>(hasher.finish().data()), 32),
                 size};
  return held;
}

Result<std::vector<MotionOutputIdentity>> publish_outputs(std::vector<MotionOutputPair> pairs) {
  std::vector<Placed> placed;
  std::optional<Error> failure;
  std::size_t failed_at = pairs.size();
  for (std::size_t i = 0; i < pairs.size() && !failure; ++i) {
    MotionOutputPair& pair = pairs[i];
    auto held = hold_output(pair.partial);
    if (!held.ok()) {
      failure = held.error();
      failed_at = i;
      break;
    }
    auto aside = set_aside(pair.final);
    if (!aside.ok()) {
      failure = aside.error();
      failed_at = i;
      break;
    }
    auto published = publish_checked(std::move(pair.finished), pair.partial, pair.final, held->output);
    if (!published.ok()) {
      failure = published.error();
      failed_at = i;
      // A publication that failed after its move may have left the file
      // under the final name: it goes, and what was there comes back.
      if (*aside)
        put_back(**aside, pair.final);
      else
        remove_if_held(pair.final, held->fd.get());
      break;
    }
    placed.push_back(Placed{std::move(*held), pair.final, *aside});
  }
  if (failure) {
    for (Placed& p : placed) {
      p.held.fd.reset();
      // The file this batch replaced goes back under its name; a new one goes.
      if (p.aside)
        put_back(*p.aside, p.final);
      else
        remove_file_with_retries(p.final);
    }
    for (std::size_t i = failed_at; i < pairs.size(); ++i) remove_file_with_retries(pairs[i].partial);
    return *failure;
  }
  std::vector<MotionOutputIdentity> out;
  for (Placed& p : placed) {
    p.held.fd.reset();
    if (p.aside) remove_file_with_retries(p.aside->path);
    out.push_back(std::move(p.held.output));
  }
  return out;
}

}  // namespace vexlo::nle::motion
