// The alpha decoder frame reader: whole frames, a clean end, a truncated
// frame, and a decoder that fails before its first frame; and real FFmpeg
// BGRA output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "vexlo/nle/jobs/alpha_frames.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle {
namespace {

// Runs read_alpha_decoder_frames against two pipes that play a decoder's output and error streams,
// then against a real FFmpeg process, and checks what reaches the AlphaFrameQueue. run fills and
// closes both pipes before the reader starts, so the reader meets a decoder that has already
// ended, and the queue is drained to text afterwards on the same thread. The FFmpeg test instead
// reads on a second thread while the test thread receives, and joins it once the queue has ended.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read = fs::UniqueFd(fds[0]);
    write = fs::UniqueFd(fds[1]);
  }
  fs::UniqueFd read, write;
};

std::vector<std::string> run(std::size_t frame_size, const std::string& out, const std::string& err) {
  // Nothing reads while these pipes are filled, so a case's text has to fit the pipe's buffer or
  // the write would block; the longest here is 900 bytes.
  Pipe o, e;
  (void)!::write(o.write.get(), out.data(), out.size());
  (void)!::write(e.write.get(), err.data(), err.size());
  // Both write ends must be closed before the read, or the reader would wait on this same thread
  // for an end of stream that never comes.
  o.write.reset();
  e.write.reset();
  AlphaFrameQueue queue;
  read_alpha_decoder_frames(queue, frame_size, std::move(o.read), std::move(e.read));
  std::vector<std::string> items;
  while (auto item = queue.receive()) {
    if (auto* frame = std::get_if<std::vector<std::uint8_t>>(&*item)) items.push_back("frame " + std::to_string(frame->size()));
    else items.push_back(std::get<std::string>(*item));
  }
  return items;
}

TEST(AlphaFrames, ItemsByHowTheDecoderEnds) {
  using V = std::vector<std::string>;
  struct Case {
    std::string out, err;
    V items;
  };
  // With frames of 4 bytes, 8 bytes make two frames, while 6 make one and leave 2 over, which is
  // the truncated case. Error text is trimmed at both ends and cut to 800 characters.
  const Case cases[] = {
      {std::string(8, 'a'), "", V{"frame 4", "frame 4"}},
      {"", "  \n", V{}},
      {"", "", V{}},
      {std::string(6, 'a'), "", V{"frame 4", "FFmpeg alpha decoder returned a truncated frame"}},
      {"", "\n Invalid data found \n", V{"FFmpeg alpha decoder failed: Invalid data found"}},
      {"", std::string(900, 'e'), V{"FFmpeg alpha decoder failed: " + std::string(800, 'e')}},
      {"", "bad \xff\xfe bytes\n", V{}},  // not UTF-8: read as no text
      {"", "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0", V{"FFmpeg alpha decoder failed: \xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(4, c.out, c.err), c.items) << c.out.size() << " " << c.err;
}

TEST(AlphaFrames, ReadsFfmpegBgraFrames) {
  platform::ChildOptions options;
  options.program = "/usr/bin/ffmpeg";
  options.arguments = {"-v", "error", "-f", "lavfi", "-i", "color=c=red@0.5:size=8x4:rate=10,format=rgba", "-frames:v", "3",
                       "-pix_fmt", "bgra", "-f", "rawvideo", "-"};
  options.capture_stdout = true;
  auto child = platform::ChildProcess::spawn(options);
  ASSERT_TRUE(child.ok());
  AlphaFrameQueue queue;
  // A frame is 8 by 4 pixels of 4 bytes, 128 bytes in all.
  std::thread reader(read_alpha_decoder_frames, std::ref(queue), std::size_t{8 * 4 * 4}, child.value().take_stdout(),
                     child.value().take_stderr());
  int frames = 0;
  while (auto item = queue.receive()) {
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(*item));
    const auto& frame = std::get<std::vector<std::uint8_t>>(*item);
    // An opacity of 0.5 is 127.5 on the 0 to 255 scale, so either rounding has to pass.
    EXPECT_NEAR(frame[3], 128, 1);  // alpha of the first pixel
    ++frames;
  }
  reader.join();
  EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace vexlo::nle
