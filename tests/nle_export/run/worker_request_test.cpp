// The request file the exporting side writes for the isolated worker, read
// back by the worker's own reader: members in their order, the document as
// its generic value, and a written file read and written back unchanged.
#include <gtest/gtest.h>

#include <string>

#include "vexlo/core/json.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/run/worker_launch.h"

namespace vexlo::nle {

using vexlo::nle::export_render::read_compositor_export_worker_request;
using vexlo::nle::export_run::WorkerLaunch;
using vexlo::nle::export_run::serialize_compositor_export_worker_request;
using vexlo::nle::export_render::write_json;

namespace {

// Fills a launch whose fixed values match the expected texts below, so a case varies only the
// document and the output path. The document must be valid JSON, since the parse result is used
// unchecked.
WorkerLaunch launch_of(const std::string& document, std::string output) {
  WorkerLaunch launch;
  launch.document = *json::parse_value(document);
  launch.sequence_id = "seq-1";
  launch.video_only = std::move(output);
  launch.width = 1920;
  launch.height = 1080;
  launch.fps = 30;
  launch.quality = "quality";
  return launch;
}

TEST(WorkerRequest, WrittenInItsOrderAndReadBackByTheWorker) {
  struct Case {
    const char* document;
    const char* output;
    const char* text;
  };
  // The outer members keep a fixed order, while the document's own are sorted: tracks is given
  // first and written last. The second case covers text and numbers: letters outside ASCII stay as
  // they are, quotes and line breaks are escaped, and 1e300 is not spelled out.
  const Case cases[] = {
      {R"({"tracks":{},"format":"vexlo-nle","documentVersion":3})", "/tmp/out/render.video.mp4",
       R"({"document":{"documentVersion":3,"format":"vexlo-nle","tracks":{}},"sequenceId":"seq-1",)"
       R"("videoOutput":"/tmp/out/render.video.mp4","width":1920,"height":1080,"fps":30,"quality":"quality"})"},
      {R"({"a":[1.5,-2,null,"é\"\n"],"b":{"z":1e300}})", "/tmp/Видео \"1\".mp4",
       R"({"document":{"a":[1.5,-2,null,"é\"\n"],"b":{"z":1e300}},"sequenceId":"seq-1",)"
       R"("videoOutput":"/tmp/Видео \"1\".mp4","width":1920,"height":1080,"fps":30,"quality":"quality"})"},
  };
  for (const Case& c : cases) {
    // The expected text is compared whole, so a change in member order or spacing fails here even
    // if the worker could still read it.
    auto text = serialize_compositor_export_worker_request(launch_of(c.document, c.output));
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, c.text);
    auto read = read_compositor_export_worker_request(*text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->document, *json::parse_value(c.document));
    EXPECT_EQ(read->sequenceId, "seq-1");
    EXPECT_EQ(read->videoOutput, c.output);
    EXPECT_EQ(read->width, 1920u);
    EXPECT_EQ(read->height, 1080u);
    EXPECT_EQ(read->fps, 30u);
    EXPECT_EQ(read->quality, "quality");
    // The worker's side has a writer of its own. Writing back what it read must give the same
    // bytes, which ties the two writers together.
    json::Writer again;
    write_json(*read, again);
    EXPECT_EQ(again.text(), c.text);
  }
}

TEST(WorkerRequest, AnOutputThatIsNotUnicodeIsRefused) {
  // The byte 0xff cannot occur in UTF-8. The path is refused, not repaired, because a replaced
  // character would name a different file.
  auto text = serialize_compositor_export_worker_request(launch_of("{}", "/tmp/\xff.mp4"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().code, "NLE_WORKER_REQUEST");
  EXPECT_EQ(text.error().message, "path is not valid Unicode");
}

}  // namespace
}  // namespace vexlo::nle
