// The user library: its document check, its owner on a real file, and the
// two commands with their event, under the test's own XDG folders.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "command_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/image_editor/user_library.h"

namespace vexlo::image_editor {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Checks the user library at three levels: the text check alone, the owner on a temporary file,
// and the load and save commands with their change event. This valid document is shared by the
// tests and compared byte for byte, and its extra "x" member shows that unknown content is
// accepted and kept. The owner remembers the text it last wrote and compares the file with it on a
// later load. The commands work only after the library has been loaded into the fixture's states.
const std::string kLibrary = R"({"version":3,"definitions":[{"a":1}],"presets":[],"resources":[],"payloads":[],"x":0})";

TEST(UserLibraryCheck, Table) {
  // An empty optional means accepted, otherwise it holds the refusal. Versions 2 and 3 pass, while
  // 4.0 is refused for being written with a fraction. The rows with a plain 4 fail because
  // payloads is absent or is not an array.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {kLibrary, std::nullopt},
      {std::string(kDefaultEditorLibrary), std::nullopt},
      {R"({"version":2,"definitions":[],"presets":[],"resources":[],"payloads":[]})", std::nullopt},
      {R"({"version":5,"definitions":[],"presets":[],"resources":[],"payloads":[]})",
       "Unsupported editor user library format"},
      {R"({"version":4.0,"definitions":[],"presets":[],"resources":[],"payloads":[]})",
       "Unsupported editor user library format"},
      {R"({"version":-3,"definitions":[],"presets":[],"resources":[],"payloads":[]})",
       "Unsupported editor user library format"},
      {R"({"version":4,"definitions":[],"presets":[],"resources":[]})", "Unsupported editor user library format"},
      {R"({"version":4,"definitions":[],"presets":[],"resources":[],"payloads":{}})",
       "Unsupported editor user library format"},
      {"[]", "Unsupported editor user library format"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(validate_editor_user_library(text), expected) << text;
  // The check returns an optional message, so value() throws and fails the test if this text were
  // accepted.
  EXPECT_EQ(validate_editor_user_library("{").value().rfind("Editor user library is not valid JSON: ", 0), 0u);
  // Pins the length of the built-in default, so an edit that changes its size shows up here.
  EXPECT_EQ(kDefaultEditorLibrary.size(), 72u);
}

TEST(UserLibraryOwner, RevisionEndsAtTheLargestExactInteger) {
  testing::TempDir dir;
  auto safety = update_safety::UpdateSafety::create();
  auto owner = EditorUserLibraryOwner::create(safety, dir / "lib.vexlo").value();
  // No file yet is a successful read that holds no text, not an error.
  EXPECT_FALSE(owner->read().value().has_value());
  // One below 9007199254740991, which is 2^53 - 1. The next save reaches that value and the one
  // after it has no revision left to take.
  owner->set_revision_for_test(9007199254740990u);
  ASSERT_TRUE(owner->save(kLibrary).ok());
  EXPECT_EQ(owner->revision(), 9007199254740991u);
  EXPECT_EQ(owner->save(kLibrary).error().message, "Library revision exhausted");
  EXPECT_EQ(owner->read().value(), kLibrary);
  EXPECT_TRUE(safety.running_task_kinds().value().empty());
  // A preparation's witness of another owner is refused before anything.
  update_safety::SaveWitness other{owner->owner(), 1, 0};
  // The witness starts with this owner's real identity, so the changed id is the only thing that
  // can cause the refusal.
  other.owner.id += 1;
  EXPECT_EQ(owner->save_for_preparation(other).error().message, "Wrong native library owner");
}

TEST(UserLibraryOwner, FileRefusedAtStart) {
  testing::TempDir dir;
  auto safety = update_safety::UpdateSafety::create();
  // The byte 0xFF cannot occur in UTF-8. The last row needs its explicit length of 3, or the
  // string would end before the NUL, and a NUL is refused with the same message.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"version":1,"definitions":[],"presets":[],"resources":[],"payloads":[]})",
       "Unsupported editor user library format"},
      {"\xff", "Library is not UTF-8"},
      {std::string("{}\0", 3), "Library is not UTF-8"},
  };
  for (const auto& [bytes, text] : cases) {
    testing::write_file(dir / "lib.vexlo", bytes);
    auto owner = EditorUserLibraryOwner::create(safety, dir / "lib.vexlo");
    ASSERT_FALSE(owner.ok());
    EXPECT_EQ(owner.error().message, text);
  }
  // Checked after all three refusals: a failed create leaves no owner registered.
  EXPECT_EQ(safety.counts().value().owners, 0u);
}

// A write that is in place but whose lease cannot be completed is the save's
// failure, and the owner holds what the file holds. The lease stays
// registered on the file, so a later save is refused rather than reported
// saved over it. The registry's clock stops at its last reading of a save.
TEST(UserLibraryOwner, ALeaseThatCannotBeCompletedIsTheSavesFailure) {
  testing::TempDir dir;
  // The clock lambda copies these pointers, so the test and the registry go on sharing the same
  // counters.
  auto readings = std::make_shared<std::atomic<int>>(0);
  auto stop_after = std::make_shared<std::atomic<int>>(1 << 30);
  auto safety = update_safety::UpdateSafety::create_with_clock([readings, stop_after]() {
    // fetch_add returns the count before the increment, so a stop value of N lets exactly N
    // readings succeed. 1 << 30 stands for no stop at all.
    return readings->fetch_add(1) >= stop_after->load() ? std::nullopt : std::optional<std::uint64_t>(1000);
  });
  auto owner = EditorUserLibraryOwner::create(safety, dir / "lib.vexlo").value();
  // Drops any readings taken by create, so the count below covers one save only.
  readings->store(0);
  ASSERT_TRUE(owner->save(std::string(kDefaultEditorLibrary)).ok());
  const int per_save = readings->exchange(0);
  ASSERT_GE(per_save, 1);
  // If a save takes 4 readings, the stop is 3: readings 0, 1 and 2 succeed and the last returns
  // nothing. This relies on replacing the file taking as many readings as creating it did.
  stop_after->store(per_save - 1);
  auto saved = owner->save(kLibrary);
  // The clock runs again before the checks, so the refusal of the later save comes from the lease
  // left behind and not from the clock.
  stop_after->store(1 << 30);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message, "Library update safety: ClockOverflow");
  EXPECT_EQ(vexlo::fs::read_file_bounded(dir / "lib.vexlo", 1 << 20).value(), kLibrary);
  EXPECT_EQ(owner->read().value(), kLibrary);
  EXPECT_FALSE(owner->save(std::string(kDefaultEditorLibrary)).ok());
  EXPECT_EQ(vexlo::fs::read_file_bounded(dir / "lib.vexlo", 1 << 20).value(), kLibrary);
}

struct LibraryCommands : testing::EditorCommandFixture {
  LibraryCommands() {
    std::error_code ec;
    // Gives each test a start without a library folder. The error_code form does not throw on
    // failure. The removal is recursive, so the path must lie inside the test's own folders.
    fs::remove_all(fs::path(file).parent_path(), ec);
  }
  // Counts an event only when its payload is null, so a change event sent with data would make the
  // expected counts fail.
  std::size_t library_events() {
    std::size_t n = 0;
    for (const auto& [name, payload] : host.events())
      if (name == kLibraryChangedEvent && payload.is_null()) ++n;
    return n;
  }
  const fs::path file = editor_user_library_path(roaming_app_data_dir().value());
};

TEST_F(LibraryCommands, WithoutAnOwnerBothCommandsAskForRecovery) {
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()), "ERR Library owner requires recovery");
  EXPECT_EQ(call("save_editor_v2_user_library", {{"projectJson", kLibrary}}), "ERR Library owner requires recovery");
  // A library the owner refuses at start leaves it unregistered too.
  fs::create_directories(file.parent_path());
  // Valid JSON but not a library, so the owner's check at load refuses it.
  testing::write_file(file, "{}");
  load_editor_user_library(app, states, states);
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()), "ERR Library owner requires recovery");
  EXPECT_EQ(library_events(), 0u);
  // The refused file is left as it was, so its content is still there to recover.
  EXPECT_EQ(vexlo::fs::read_file_bounded(file, 100).value(), "{}");
}

TEST_F(LibraryCommands, FirstSaveCreatesTheFileThenAnOutsideEditNeedsRecovery) {
  // Loading creates the folder but no file; the file first appears with an accepted save.
  load_editor_user_library(app, states, states);
  EXPECT_TRUE(fs::is_directory(file.parent_path()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()), "null");
  EXPECT_EQ(call("save_editor_v2_user_library", {{"projectJson", "{}"}}), "ERR Unsupported editor user library format");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(call("save_editor_v2_user_library", {{"projectJson", kLibrary}}), "null");
  // The refused save before this one sent no event.
  EXPECT_EQ(library_events(), 1u);
  EXPECT_EQ(vexlo::fs::read_file_bounded(file, 1000).value(), kLibrary);  // as sent, not re-formatted
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()), json::quote(kLibrary));

  // The new content is a valid library, so the next refusal comes from the difference to what the
  // owner holds, not from the format.
  testing::write_file(file, std::string(kDefaultEditorLibrary));
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()),
            "ERR Library changed outside its native owner; recovery required");
  // The first load that finds the change reports it, and from then on the owner stays in recovery.
  // The save is refused too, since it would overwrite the outside edit.
  EXPECT_EQ(call("load_editor_v2_user_library", Value::object()), "ERR Library requires recovery");
  EXPECT_EQ(call("save_editor_v2_user_library", {{"projectJson", kLibrary}}), "ERR Library requires recovery");
  EXPECT_EQ(vexlo::fs::read_file_bounded(file, 1000).value(), kDefaultEditorLibrary);  // never overwritten
  EXPECT_EQ(library_events(), 1u);
  EXPECT_TRUE(safety->running_task_kinds().value().empty());
}

}  // namespace
}  // namespace vexlo::image_editor
