// Reading a package document and rebuilding it from checkpoints and journal.
#include <gtest/gtest.h>

#include <thread>

#include "package_fixture.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/recovery_lock.h"

namespace vexlo::nle {

using vexlo::nle::packages::ProjectRecoveryLock;
using vexlo::nle::packages::RecoveryResult;
using vexlo::nle::packages::acquire_project_recovery_lock;
using vexlo::nle::packages::apply_recovery_patches;
using vexlo::nle::packages::checkpoint_file_name;
using vexlo::nle::packages::document_revision;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_nle_document;

namespace {

using json::Value;
using testing::TempDir;

std::vector<std::string> asset_ids(const Value& doc) {
  std::vector<std::string> ids;
  for (auto& [key, value] : doc["assets"].items()) ids.push_back(key);
  return ids;
}

struct Row {
  const char* name;
  std::function<void(const std::filesystem::path&)> build;
  std::uint64_t revision;
  bool recovered;
  std::vector<std::string> assets;
  bool incomplete;  // recovery data was there that could not be used
};

// Lines keep the order given, unsorted and with duplicates, so that a row can describe gaps,
// repeats and steps back.
void journal(const std::filesystem::path& root, std::initializer_list<std::uint64_t> revisions) {
  std::string text;
  for (std::uint64_t r : revisions) text += testing::journal_line(r);
  testing::write_text(root / "recovery/journal.jsonl", text);
}

// The file name is well formed and the content breaks off after a key, so the checkpoint can be
// chosen by its name and fails when its content is parsed.
void corrupt_checkpoint(const std::filesystem::path& root, std::uint64_t revision) {
  testing::write_text(root / "recovery/checkpoints" / checkpoint_file_name(revision), "{\"format\":");
}

// Every row starts from a saved document at revision 7 holding asset a1;
// journal line N adds asset rN. A row's result is a state that was saved or
// journalled, never one made of some edits with earlier ones missing.
TEST(DocumentRecovery, Table) {
  const std::string torn = testing::journal_line(8).substr(0, testing::journal_line(8).size() - 1) + "\r\n" +
                           testing::journal_line(9).substr(0, 30);
  // Assets are expected in text order, so r10 stands before r8. A journal revision at or below the
  // current one is skipped, one exactly above it is applied, and a larger step is not applied: 8,
  // 10, 9 ends at 9, with 10 passed over and the result marked incomplete.
  const Row rows[] = {
      {"no recovery folders", [](auto&) {}, 7, false, {"a1"}, false},
      {"journal 3, 8, 9 over 7", [](auto& r) { journal(r, {3, 8, 9}); }, 9, true, {"a1", "r8", "r9"}, false},
      {"torn last line", [&](auto& r) { testing::write_text(r / "recovery/journal.jsonl", torn); }, 8, true,
       {"a1", "r8"}, true},
      {"line that is not JSON hides the rest",
       [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + "not json\n" + testing::journal_line(9)); },
       8, true, {"a1", "r8"}, true},
      {"empty line hides the rest",
       [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + "\n" + testing::journal_line(9)); },
       8, true, {"a1", "r8"}, true},
      {"patch of kind clip stops the replay",
       [](auto& r) { testing::write_text(r / "recovery/journal.jsonl", testing::journal_line(8) + testing::journal_line(9, "clip")); },
       8, true, {"a1", "r8"}, true},
      {"stray 9.json is the only checkpoint considered",
       [](auto& r) {
         testing::write_checkpoint(r, "00000000000000000007.json", 7);
         testing::write_checkpoint(r, "9.json", 100);
         journal(r, {8, 9});
       },
       100, true, {"a1"}, false},
      {"stray 9.json not above the document: no checkpoint",
       [](auto& r) {
         testing::write_checkpoint(r, "00000000000000000010.json", 10);
         testing::write_checkpoint(r, "9.json", 5);
         journal(r, {8, 9});
       },
       9, true, {"a1", "r8", "r9"}, false},
      {"checkpoint newer than the document",
       [](auto& r) { testing::write_checkpoint(r, "00000000000000000010.json", 10); }, 10, true, {"a1"}, false},
      {"checkpoint named in upper case",
       [](auto& r) { testing::write_checkpoint(r, "00000000000000000010.JSON", 10); }, 10, true, {"a1"}, false},
      {"checkpoint then its journal",
       [](auto& r) {
         // The checkpoint replaces the document as base, so the journal has to continue from 10,
         // not from 7.
         testing::write_checkpoint(r, checkpoint_file_name(10), 10);
         journal(r, {11, 12});
       },
       12, true, {"a1", "r11", "r12"}, false},
      {"checkpoint whose content is another revision",
       [](auto& r) { testing::write_checkpoint(r, "00000000000000000012.json", 11); }, 11, true, {"a1"}, false},
      {"checkpoints out of order: the greatest name counts",
       [](auto& r) {
         testing::write_checkpoint(r, checkpoint_file_name(12), 9);
         testing::write_checkpoint(r, checkpoint_file_name(11), 11);
         journal(r, {10});
       },
       10, true, {"a1", "r10"}, false},
      {"checkpoint missing: the journal after it is not applied over its gap",
       [](auto& r) { journal(r, {11, 12}); }, 7, false, {"a1"}, true},
      {"checkpoint corrupt: the journal after it is not applied over its gap",
       [](auto& r) {
         corrupt_checkpoint(r, 10);
         journal(r, {11, 12});
       },
       7, false, {"a1"}, true},
      {"newest checkpoint corrupt: older ones are not tried",
       [](auto& r) {
         testing::write_checkpoint(r, "00000000000000000010.json", 10);
         corrupt_checkpoint(r, 12);
         journal(r, {11, 13});
       },
       7, false, {"a1"}, true},
      {"checkpoint corrupt, its journal following the document",
       [](auto& r) {
         corrupt_checkpoint(r, 12);
         journal(r, {8, 9});
       },
       9, true, {"a1", "r8", "r9"}, true},
      {"journal gap: nothing past it", [](auto& r) { journal(r, {8, 10, 11}); }, 8, true, {"a1", "r8"}, true},
      {"journal out of order", [](auto& r) { journal(r, {8, 10, 9}); }, 9, true, {"a1", "r8", "r9"}, true},
      {"decreasing revisions are skipped", [](auto& r) { journal(r, {8, 9, 8, 10}); }, 10, true,
       {"a1", "r10", "r8", "r9"}, false},
      {"lines written after an unusable tail follow the document",
       [](auto& r) { journal(r, {11, 12, 8, 9}); }, 9, true, {"a1", "r8", "r9"}, true},
      {"checkpoint equal to the document is ignored",
       [](auto& r) { testing::write_checkpoint(r, "00000000000000000007.json", 7); }, 7, false, {"a1"}, false},
  };
  // A new folder for each row keeps the files of one row from changing the result of the next.
  for (const Row& row : rows) {
    TempDir dir;
    row.build(dir.path());
    RecoveryResult got = recover_nle_document(dir.path(), testing::valid_document(7));
    EXPECT_EQ(document_revision(got.document), row.revision) << row.name;
    EXPECT_EQ(got.recovered, row.recovered) << row.name;
    EXPECT_EQ(asset_ids(got.document), row.assets) << row.name;
    EXPECT_EQ(got.incomplete(), row.incomplete) << row.name;
  }
}

TEST(DocumentRecovery, ReportsWhereTheReplayStopped) {
  TempDir dir;
  testing::write_text(dir / "recovery/journal.jsonl", testing::journal_line(8) + "{bad\n" + testing::journal_line(9) + testing::journal_line(10));
  RecoveryResult got = recover_nle_document(dir.path(), testing::valid_document(7));
  ASSERT_TRUE(got.stop.has_value());
  EXPECT_EQ(got.stop->line, 2u);
  EXPECT_EQ(got.stop->lines_left, 3u);
}

// The linked journal holds revision 8, which would follow 7 if it were read, so a result of 7
// shows that the link was refused.
TEST(DocumentRecovery, JournalThatIsALinkIsNotFollowed) {
  TempDir dir, outside;
  testing::write_text(outside / "journal.jsonl", testing::journal_line(8));
  std::filesystem::create_directories(dir / "recovery");
  std::filesystem::create_symlink(outside / "journal.jsonl", dir / "recovery/journal.jsonl");
  EXPECT_EQ(document_revision(recover_nle_document(dir.path(), testing::valid_document(7)).document), 7u);
}

TEST(DocumentRead, Failures) {
  TempDir dir;
  EXPECT_EQ(read_nle_document_file(dir / "none.json").error().message.rfind("read NLE document: ", 0), 0u);
  // Blanks alone are not a JSON document either, so getting the size message shows that the limit
  // is applied ahead of any parse error.
  testing::write_text(dir / "big.json", std::string(65 * 1024 * 1024, ' '));
  EXPECT_EQ(read_nle_document_file(dir / "big.json").error().message, "NLE document exceeds 64 MB");
  testing::write_text(dir / "bad.json", "{\n  \"a\": ");
  const std::string parse = read_nle_document_file(dir / "bad.json").error().message;
  EXPECT_EQ(parse.rfind("parse NLE document: ", 0), 0u) << parse;
  // The text breaks off after its one line feed, so the position reported has to be in the second
  // line.
  EXPECT_NE(parse.find("line 2"), std::string::npos) << parse;
  Value v2 = testing::valid_document();
  v2["documentVersion"] = 2;
  testing::write_text(dir / "v2.json", json::to_compact(v2));
  EXPECT_EQ(read_nle_document_file(dir / "v2.json").error().message, "Unsupported Vexlo NLE project");
  testing::write_text(dir / "ok.json", json::to_pretty(testing::valid_document(3)));
  EXPECT_EQ(read_nle_document_file(dir / "ok.json").value(), testing::valid_document(3));
}

// Kinds are case-sensitive. Removing a1 fails because clip c1 still uses it, while a patch without
// "after" for an id that does not exist passes.
TEST(RecoveryPatches, MessagesAndRemoval) {
  struct Case {
    const char* patches;
    std::string expected;
  } cases[] = {
      {R"({})", "NLE recovery patches are invalid"},
      {R"([3])", "NLE recovery patch kind is invalid"},
      {R"([{"kind":"asset"}])", "NLE recovery patch id is invalid"},
      {R"([{"kind":"Asset","id":"a"}])", "NLE recovery patch kind is unsupported"},
      {R"([{"kind":"asset","id":"a1","after":null}])", "NLE clip c1 references missing media"},
      {R"([{"kind":"asset","id":"zz"}])", "ok"},
  };
  // Each case gets its own document, as patches change it in place.
  for (const Case& c : cases) {
    Value doc = testing::valid_document(1);
    auto st = apply_recovery_patches(doc, json::parse_value(c.patches).value(), 2);
    EXPECT_EQ(st.ok() ? "ok" : st.error().message, c.expected) << c.patches;
  }
  Value doc = testing::valid_document(1);
  doc.erase("tracks");
  EXPECT_EQ(apply_recovery_patches(doc, json::parse_value(R"([{"kind":"track","id":"t"}])").value(), 2).error().message,
            "NLE recovery collection is invalid");
  // A revision stored as a floating-point number is refused even when its value is whole.
  Value fractional = testing::valid_document();
  fractional["revision"] = 6.0;
  EXPECT_FALSE(document_revision(fractional).has_value());
}

TEST(RecoveryLock, SharedByCanonicalPathAndPoisonedByAFailedHolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "P.vexlo");
  // The lock is found by the resolved path, so a package that does not exist gives an error and no
  // lock.
  auto missing = acquire_project_recovery_lock(dir / "none.vexlo");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message.rfind("Resolve NLE project lock path " + (dir / "none.vexlo").string() + ": ", 0), 0u);

  std::shared_ptr<ProjectRecoveryLock> a, b;
  // The threads race to ask for the same lock under two spellings. Each writes its own pointer,
  // and the pointers are compared after both joins; equality means one shared object, not two
  // equal ones.
  std::thread t1([&] { a = acquire_project_recovery_lock(dir / "P.vexlo").value(); });
  std::thread t2([&] { b = acquire_project_recovery_lock(dir / "P.vexlo/./").value(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  // The guard is destroyed while the exception unwinds, and that marks the lock as poisoned.
  // Leaving the block normally would not test this.
  try {
    auto guard = a->lock();
    ASSERT_TRUE(guard.ok());
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  // Asking through the other pointer shows that the poisoned state belongs to the shared lock and
  // not to the holder's handle.
  auto again = b->lock();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "NLE project recovery lock is poisoned: " + std::filesystem::canonical(dir / "P.vexlo").string());
}

}  // namespace
}  // namespace vexlo::nle
