// Finished staged outputs published under their final names on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "media_test_support.h"
#include "vexlo/media/staged_publication.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::read_file;
using testing::write_file;
namespace stdfs = std::filesystem;

// Takes an output through creating, writing and finishing, so that each test starts at
// publication. The path must be free and its folder must exist, since creation refuses anything
// else.
FinishedOutput produce(const std::string& path, const std::string& bytes) {
  auto staged = create_staged_output(path);
  EXPECT_TRUE(staged.ok()) << code_of(staged);
  write_file(path, bytes);
  auto finished = finish_staged_output(std::move(*staged));
  EXPECT_TRUE(finished.ok()) << code_of(finished);
  return std::move(*finished);
}

TEST(StagedPublication, ProxyIsMovedByItsOwnDescriptor) {
  Scratch dir;
  // The finished output is handed over by value, together with the staged name it is expected to
  // have and the final name in the same folder.
  auto published = publish_staged_proxy(produce(dir / "proxy.part", "proxy bytes"), dir / "proxy.part", dir / "proxy.mp4");
  ASSERT_TRUE(published.ok()) << code_of(published);
  EXPECT_EQ(published->path, dir / "proxy.mp4");
  EXPECT_EQ(read_file(dir / "proxy.mp4"), "proxy bytes");
  EXPECT_FALSE(stdfs::exists(dir / "proxy.part"));
  EXPECT_EQ(published->digest, sha256_bytes("proxy bytes"));
  // Digest and length both describe the bytes written before the move: "proxy bytes" is 11 long.
  EXPECT_EQ(published->length, 11u);
  // No entry with this prefix may stay behind in the folder once the publication has succeeded.
  for (const auto& entry : stdfs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".vexlo-rename-"));
}

TEST(StagedPublication, RefusesWritersAndWrongPlaces) {
  Scratch dir;
  stdfs::create_directories(dir / "other");
  struct Case {
    std::string destination, code;
  } cases[] = {
      {dir / "other/p.mp4", "PROXY_OUTPUT_LOCATION"},
      {dir / "p.mkv", "PROXY_OUTPUT_LOCATION"},
      {dir / "p.MP4", "PROXY_OUTPUT_LOCATION"},
      {dir / "missing/p.mp4", "PROXY_OUTPUT_LOCATION"},
  };
  // The folder "other" exists, so its row is refused for leaving the staged file's folder and not
  // for a missing one. The p.MP4 row shows that the ending is compared with regard to case.
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(publish_staged_proxy(produce(dir / "p.part", "x"), dir / "p.part", c.destination)), c.code)
        << c.destination;
    // Removing returns true only if the file was there, which proves that the refused output
    // stayed. It also frees the name, which the next round's produce needs in order to create
    // p.part again.
    EXPECT_TRUE(stdfs::remove(dir / "p.part"));  // left under its staged name
  }

  // A producer that still has its writer open.
  FinishedOutput finished = produce(dir / "w.part", "frames");
  // Opened after finishing and without truncation, so the bytes stay as they were and only the
  // open write descriptor stands in the way. It must stay open until the publication has been
  // tried.
  int writer = ::open((dir / "w.part").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(code_of(publish_staged_proxy(std::move(finished), dir / "w.part", dir / "w.mp4")), "PROXY_OUTPUT_FREEZE");
  ::close(writer);
  EXPECT_TRUE(stdfs::exists(dir / "w.part"));
  EXPECT_FALSE(stdfs::exists(dir / "w.mp4"));
}

TEST(StagedPublication, GeneratedOutputsMayLeaveTheirFolder) {
  Scratch dir;
  // The destination's folder is made beforehand. Unlike a proxy, this output may go to another
  // folder and may end in .mov.
  stdfs::create_directories(dir / "renders");
  auto published =
      publish_staged_generated(produce(dir / "master.part", "render"), dir / "master.part", dir / "renders/master.mov");
  ASSERT_TRUE(published.ok()) << code_of(published);
  EXPECT_EQ(read_file(dir / "renders/master.mov"), "render");
  EXPECT_EQ(code_of(publish_staged_generated(produce(dir / "x.part", "x"), dir / "x.part", dir / "x.mp4")),
            "GENERATED_OUTPUT_LOCATION");
}

// A render published and its receipt kept; each row changes something on
// disk before the reopen.
TEST(StagedPublication, ReopenedGeneratedOutputMustBeTheReceiptsFile) {
  // Each row's change runs between the publication and the reopening. An empty code stands for
  // success, because code_of gives an empty string for a result that is ok.
  struct Row {
    const char* name;
    std::function<void(const std::string& file)> change;
    std::string code;  // "" = reopened
  };
  const Row rows[] = {
      {"unchanged", [](const std::string&) {}, ""},
      {"a second hard link", [](const std::string& f) { stdfs::create_hard_link(f, f + ".link"); },
       "GENERATED_OUTPUT_CHANGED"},
      {"rewritten in place, same length",
       [](const std::string& f) {
         // The write bit is added first so that the rewrite can open the file even if its owner
         // may not write to it. "RENDER" is as long as "render", so the length in the receipt
         // still matches.
         stdfs::permissions(f, stdfs::perms::owner_write, stdfs::perm_options::add);
         write_file(f, "RENDER");
       },
       "GENERATED_OUTPUT_CHANGED"},
      {"replaced by another file of the same bytes",
       [](const std::string& f) {
         stdfs::rename(f, f + ".old");  // kept, so its inode number is not given out again
         write_file(f, "render");
       },
       "GENERATED_OUTPUT_CHANGED"},
      {"emptied",
       [](const std::string& f) {
         // The new file is a different one and also empty; the expected code shows that emptiness
         // is reported ahead of the changed identity.
         stdfs::remove(f);
         write_file(f, "");
       },
       "GENERATED_OUTPUT_EMPTY"},
      {"a link under its name",
       [](const std::string& f) {
         // Following the link would reach the very file of the receipt with the same bytes, so the
         // link has to be noticed at the name itself.
         stdfs::rename(f, f + ".real");
         stdfs::create_symlink(f + ".real", f);
       },
       "GENERATED_OUTPUT_REPARSE"},
      {"a folder under its name",
       [](const std::string& f) {
         stdfs::remove(f);
         stdfs::create_directory(f);
       },
       "GENERATED_OUTPUT_REPARSE"},
      {"gone", [](const std::string& f) { stdfs::remove(f); }, "GENERATED_OUTPUT_OPEN"},
      {"its folder gone", [](const std::string& f) { stdfs::remove_all(stdfs::path(f).parent_path()); },
       "GENERATED_OUTPUT_PARENT"},
  };
  for (const Row& row : rows) {
    // A fresh folder for each row, since the changes leave links, renamed files or missing folders
    // behind.
    Scratch dir;
    stdfs::create_directories(dir / "renders");
    const std::string file = dir / "renders/master.mov";
    auto published = publish_staged_generated(produce(dir / "master.part", "render"), dir / "master.part", file);
    ASSERT_TRUE(published.ok()) << code_of(published);
    // The identity is read from the open descriptor, so the receipt has to be built before the
    // reader is reset below. The digest is kept as lower-case hex.
    const ProducedFileReceipt receipt{*media_file_identity(published->reader.get()), hex_lower(published->digest),
                                      published->length};
    // With the descriptor closed, the reopening has only the path and the receipt to go by.
    published->reader.reset();
    row.change(file);
    auto reopened = reopen_generated_output(file, receipt);
    EXPECT_EQ(code_of(reopened), row.code) << row.name;
    // Only the unchanged row goes on from here; the others have no output to measure or discard.
    if (!reopened.ok()) continue;
    EXPECT_EQ(reopened->length, 6u);
    // Held as a finished output: it can be discarded through the hold.
    EXPECT_TRUE(discard_staged_output(std::move(*reopened), file).ok());
    EXPECT_FALSE(stdfs::exists(file));
  }
  // A name without a file name.
  EXPECT_EQ(code_of(reopen_generated_output("/tmp/", ProducedFileReceipt{})), "GENERATED_OUTPUT_NAME");
}

}  // namespace
}  // namespace vexlo::media
