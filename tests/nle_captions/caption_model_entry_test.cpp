// The caption model list entry: downloaded only when the file's size and
// digest match the catalogue.
#include <gtest/gtest.h>

#include "../core/scratch_dir.h"
#include "vexlo/core/digest.h"
#include "vexlo/nle/captions/caption_model_entry.h"

namespace vexlo::nle {

using vexlo::nle::captions::CaptionCatalogueModel;
using vexlo::nle::captions::CaptionModelEntry;
using vexlo::nle::captions::build_caption_model_entry;
using vexlo::nle::captions::serialize_caption_model_entry;

namespace {

// Runs one catalogue model against a good file, a missing one, a damaged one and a folder that
// could not be found.
TEST(CaptionModelEntry, DownloadedOnlyWhenSizeAndDigestMatch) {
  testing::ScratchDir dir;
  const std::string bytes = "model bytes";
  testing::write_text(dir / "good.bin", bytes);
  // The same 11 bytes in length as the good file, so only the digest can tell them apart.
  testing::write_text(dir / "corrupt.bin", "model bytez");
  const CaptionCatalogueModel model{"tiny", "Tiny", "Small model", sha1_hex(bytes), bytes.size()};
  // The file is itself a Result: a failed folder lookup still yields an entry, marked as not
  // downloaded.
  struct Row {
    Result<std::filesystem::path> file;
    bool downloaded;
  } rows[] = {
      {dir / "good.bin", true},
      {dir / "missing.bin", false},
      {dir / "corrupt.bin", false},
      {make_error("CAPTION_MODEL_DIR", "no folder"), false},
  };
  for (const Row& row : rows) {
    CaptionModelEntry entry = build_caption_model_entry(model, row.file);
    EXPECT_EQ(entry.downloaded, row.downloaded);
    EXPECT_EQ(entry.path.has_value(), row.downloaded);
    // The length comes from the catalogue, so it is 11 even when there is no file.
    EXPECT_EQ(entry.byte_length, bytes.size());
  }
  // Compared as a whole string, which pins the key order and a null path.
  EXPECT_EQ(serialize_caption_model_entry(build_caption_model_entry(model, dir / "missing.bin")),
            R"({"id":"tiny","name":"Tiny","description":"Small model","byteLength":11,"sha1":")" + model.sha1 +
                R"(","downloaded":false,"path":null})");
}

}  // namespace
}  // namespace vexlo::nle
