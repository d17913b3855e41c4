// Which cache files take part in pruning, their order, and the pass itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <filesystem>
#include <fstream>

#include "vexlo/jobs/cache_pruning.h"

namespace vexlo::nle {

using vexlo::jobs::CacheFileEntry;
using vexlo::jobs::cache_file_for_pruning;
using vexlo::jobs::kMediaCacheMaxEntries;
using vexlo::jobs::prune_media_cache;
using vexlo::jobs::sort_keyed_paths;

namespace {

namespace stdfs = std::filesystem;

// Makes files of chosen size and age in a scratch folder and checks which of them
// prune_media_cache removes. cache_file_for_pruning first decides whether a path counts at all,
// sort_keyed_paths puts the entries in order of age, and the pass deletes from the oldest on until
// both the byte budget and the limit on entries are met. The folder is named after the process id
// and is removed with the fixture, so each test starts with it empty.
struct CachePruning : ::testing::Test {
  CachePruning() {
    dir = stdfs::temp_directory_path() / ("nle-cache-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
  }
  ~CachePruning() override { stdfs::remove_all(dir); }
  std::string file(const std::string& name, std::size_t size, long long mtime_s) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    // Both times are set by hand, in whole seconds, so the order of age doesn't depend on how fast
    // the files are made.
    struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }
  stdfs::path dir;
};

TEST_F(CachePruning, WhatTakesPartAndInWhichOrder) {
  struct Case {
    const char* name;
    bool takes_part;
  };
  // A name is left out when .partial stands in it as a part of its own, at the end or before
  // another extension. The word at the start of a name, with no dot before it, doesn't count.
  for (const Case& c : {Case{"a.proxy.mp4.partial", false}, {"b.partial.mp4", false}, {"partial-word.mp4", true},
                        {"plain.json", true}})
    EXPECT_EQ(cache_file_for_pruning(file(c.name, 1, 1000)).has_value(), c.takes_part) << c.name;
  stdfs::create_directories(dir / "folder.mp4");
  EXPECT_FALSE(cache_file_for_pruning((dir / "folder.mp4").string()).has_value());

  std::vector<CacheFileEntry> entries = {*cache_file_for_pruning(file("z", 1, 2000)),
                                         *cache_file_for_pruning(file("b", 1, 2000)),
                                         *cache_file_for_pruning(file("old", 1, -50))};
  // A time before 1970 is held at 0, so it sorts as the oldest and doesn't wrap to a huge unsigned
  // value.
  EXPECT_EQ(entries[2].modified_ms, 0u);
  sort_keyed_paths(entries);
  // Oldest first, and files of equal age go by path, which puts b before z.
  EXPECT_EQ(stdfs::path(entries[0].path).filename(), "old");
  EXPECT_EQ(stdfs::path(entries[1].path).filename(), "b");
  EXPECT_EQ(stdfs::path(entries[2].path).filename(), "z");
}

TEST_F(CachePruning, DeletesTheOldestUnprotectedFilesUntilWithinBudget) {
  const std::string oldest = file("1", 100, 1000);
  const std::string kept = file("2", 100, 2000);  // protected
  const std::string third = file("3", 100, 3000);
  const std::string newest = file("4", 100, 4000);
  file("5.partial", 1000, 10);
  // The four plain files hold 400 bytes against a budget of 200. Deleting 1 leaves 300, 2 is
  // protected and passed over, and deleting 3 leaves 200, which fits, so 4 stays. Had the 1000
  // bytes of the partial file been counted, 4 would have gone too.
  auto deleted = prune_media_cache(dir.string(), 200, {kept});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value(), 2u);
  EXPECT_FALSE(stdfs::exists(oldest));
  EXPECT_TRUE(stdfs::exists(kept));
  EXPECT_FALSE(stdfs::exists(third));
  EXPECT_TRUE(stdfs::exists(newest));
  EXPECT_TRUE(stdfs::exists(dir / "5.partial"));
}

TEST_F(CachePruning, MoreThanAThousandFilesLoseTheOldest) {
  const std::string oldest = file("f0000", 1, 1000);
  for (int i = 1; i <= 1000; ++i) file("f" + std::to_string(10000 + i), 1, 2000 + i);
  file("old.partial", 1, 10);
  file("older.partial.mp4", 1, 5);
  // The byte budget is far above the 1001 or so bytes here, so only the number of entries can
  // force a deletion: 1001 files count, one too many.
  auto deleted = prune_media_cache(dir.string(), std::uint64_t{1} << 40, {});
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value(), 1u);
  EXPECT_FALSE(stdfs::exists(oldest));
  EXPECT_TRUE(stdfs::exists(dir / "f10001"));
  EXPECT_TRUE(stdfs::exists(dir / "old.partial"));
  EXPECT_TRUE(stdfs::exists(dir / "older.partial.mp4"));
  std::size_t left = 0;
  for (const auto& e : stdfs::directory_iterator(dir)) left += e.is_regular_file();
  // The two partial files come on top of the limit, since they are neither counted nor deleted,
  // although they are the oldest in the folder.
  EXPECT_EQ(left, kMediaCacheMaxEntries + 2);
}

}  // namespace
}  // namespace vexlo::nle
