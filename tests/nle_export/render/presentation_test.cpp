// A whole presentation document through the real export worker: every kind
// of layer the exact route draws, in one three-second render.
#include <gtest/gtest.h>

#include "presentation_document.h"

namespace vexlo::nle::testing {
namespace {

const char* kSwitch = "--vexlo-d3d11-export-worker";

std::string output_path(const std::string& name) { return (scratch() / name).string(); }

TEST(ExportWorker, RendersAWholePresentationDocumentFrameForFrame) {
  // The video-only MP4 holds exactly 90 frames. Rendered
  // at a quarter of the size, so the test stays short on a loaded machine
  // (at full size it took 42 s under a load of 32).
  const ExportDoc d = presentation_document();
  const std::string out = output_path("presentation.d3d11-video-only.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("presentation.json", d.doc, out, 320, 180, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  EXPECT_EQ(packet_times(out).size(), 90u);
  EXPECT_EQ(probe_stream(out, "codec_name,width,height"), "codec_name=h264\nwidth=320\nheight=180\n");
  EXPECT_EQ(capture_output("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 '" + out + "'"),
            "");
  const std::string rgb = frame_rgb(out, 60);
  ASSERT_EQ(rgb.size(), 320u * 180 * 3);
  const auto at = [&](int x, int y, int c) { return int(static_cast<unsigned char>(rgb[(y * 320 + x) * 3 + c])); };
  EXPECT_GT(at(160, 158, 0), 220);  // the second caption, yellow, at 2 s
  EXPECT_GT(at(160, 158, 1), 220);
  EXPECT_LT(at(160, 158, 2), 40);
  EXPECT_GT(at(2, 90, 1), 150);  // the gradient's green left edge
  EXPECT_LT(at(2, 90, 0), 60);
}

}  // namespace
}  // namespace vexlo::nle::testing
