// The events file: size limit and rotation, the record limit, the record's
// exact form, native standard-error lines, crash markers and memory samples.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnostics_time.h"
#include "vexlo/platform/crash_signals.h"
#include "vexlo/runtime/event_log.h"
#include "vexlo/runtime/native_crash_markers.h"

namespace {

namespace fs = std::filesystem;
using namespace vexlo::runtime;

// Names must differ between tests, because EventLog::create refuses a folder that already holds an
// events file.
fs::path fresh_folder(const std::string& name) {
  fs::path p = fs::path(std::getenv("VEXLO_TEST_TMP")) / name;
  fs::create_directories(p);
  return p;
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The length counts the newline: 80 gives 79 fill characters and the line end. It must be at least
// 1, since 0 would wrap around in the subtraction.
std::string line_of(std::size_t length, char fill = 'a') {
  std::string line(length - 1, fill);
  line.push_back('\n');
  return line;
}

TEST(EventLog, RotatesOnlyWhenTheLineWouldPassTheLimit) {
  struct Case {
    std::size_t second_line;
    bool rotates;
  };
  // 8,388,000 + 608 is 8,388,608 bytes, exactly the default limit of 8 MiB, and still fits. With
  // 609 the file would be one byte over, so the log rotates before writing the second line.
  for (const Case c : {Case{608, false}, Case{609, true}}) {
    SCOPED_TRACE(c.second_line);
    const fs::path folder = fresh_folder("rotate-" + std::to_string(c.second_line));
    auto log = EventLog::create(folder.string());
    ASSERT_TRUE(log.ok()) << log.error().message;
    const std::string first = line_of(8'388'000, 'f');
    const std::string second = line_of(c.second_line, 's');
    // append hands back an error only when there is one to report, so an empty result is the good
    // case here.
    EXPECT_FALSE((*log)->append(first).has_value());
    EXPECT_FALSE((*log)->append(second).has_value());
    if (c.rotates) {
      // The old file is moved as a whole, and the line that caused the rotation opens the new one;
      // no line is split between them.
      EXPECT_EQ(file_text(folder / "events.previous.jsonl"), first);
      EXPECT_EQ(file_text(folder / "events.jsonl"), second);
      // The count starts again with the new file, so it covers the second line alone.
      EXPECT_EQ((*log)->bytes_written(), c.second_line);
    } else {
      EXPECT_FALSE(fs::exists(folder / "events.previous.jsonl"));
      EXPECT_EQ(fs::file_size(folder / "events.jsonl"), kEventLogSizeLimit);
    }
  }
}

TEST(EventLog, FirstLineOfAFreshFileIsAlwaysWritten) {
  const fs::path folder = fresh_folder("oversized");
  auto log = EventLog::create(folder.string(), 100);
  ASSERT_TRUE(log.ok());
  // The line is five times the limit, but rotating an empty file would make no room for it. It is
  // written whole, and no previous file appears.
  EXPECT_FALSE((*log)->append(line_of(500)).has_value());
  EXPECT_EQ(fs::file_size(folder / "events.jsonl"), 500u);
  EXPECT_FALSE(fs::exists(folder / "events.previous.jsonl"));
}

TEST(EventLog, KeepsOnlyOnePreviousFile) {
  const fs::path folder = fresh_folder("two-rotations");
  auto log = EventLog::create(folder.string(), 100);
  ASSERT_TRUE(log.ok());
  // 80 + 80 is over 100, so each line after the first rotates. Writing 'b' moves 'a' to the
  // previous file, and writing 'c' replaces that with 'b', so 'a' is gone.
  for (char c : {'a', 'b', 'c'}) EXPECT_FALSE((*log)->append(line_of(80, c)).has_value());
  EXPECT_EQ(file_text(folder / "events.previous.jsonl"), line_of(80, 'b'));
  EXPECT_EQ(file_text(folder / "events.jsonl"), line_of(80, 'c'));
  std::size_t files = 0;
  // Counting the entries shows that no older generation is kept under some other name.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 2u);
}

TEST(EventLog, NeverOpensAnExistingEventsFile) {
  const fs::path folder = fresh_folder("existing");
  std::ofstream(folder / "events.jsonl") << "earlier\n";
  EXPECT_FALSE(EventLog::create(folder.string()).ok());
  // The refused call must neither empty the earlier file nor add to it.
  EXPECT_EQ(file_text(folder / "events.jsonl"), "earlier\n");
}

TEST(EventLog, StopsForGoodWhenThePreviousFileCannotBeDeleted) {
  const fs::path folder = fresh_folder("stuck-previous");
  // A folder with content cannot be deleted like a file.
  fs::create_directories(folder / "events.previous.jsonl" / "held");
  // Creation still succeeds, because the previous file matters only once the log has to rotate.
  auto log = EventLog::create(folder.string(), 100);
  ASSERT_TRUE(log.ok());
  EXPECT_FALSE((*log)->append(line_of(80, 'a')).has_value());
  // 80 + 80 passes the limit of 100, so this line needs a rotation, which fails on the folder in
  // the way. It is the one append here that returns an error.
  auto stopped = (*log)->append(line_of(80, 'b'));
  ASSERT_TRUE(stopped.has_value());
  EXPECT_NE(stopped->message.find("events.previous.jsonl"), std::string::npos) << stopped->message;
  EXPECT_TRUE((*log)->stopped());
  // Later lines are dropped and report nothing more.
  EXPECT_FALSE((*log)->append(line_of(10, 'c')).has_value());
  // The line that could not rotate is dropped, not written past the limit, and the current file
  // keeps what it had.
  EXPECT_EQ(file_text(folder / "events.jsonl"), line_of(80, 'a'));
}

TEST(EventLog, ClosingLineStaysLast) {
  const fs::path folder = fresh_folder("closing");
  auto log = EventLog::create(folder.string(), 100);
  ASSERT_TRUE(log.ok());
  EXPECT_FALSE((*log)->append(line_of(60, 'a')).has_value());
  // The closing line rotates like any other when it must.
  EXPECT_FALSE((*log)->append_last(line_of(60, 'z')).has_value());
  // 60 + 10 would fit below the limit, so it is the closing line that keeps this one out, not the
  // size. Both later calls drop their line without an error.
  EXPECT_FALSE((*log)->append(line_of(10, 'b')).has_value());
  EXPECT_FALSE((*log)->append_last(line_of(10, 'c')).has_value());
  EXPECT_EQ(file_text(folder / "events.previous.jsonl"), line_of(60, 'a'));
  EXPECT_EQ(file_text(folder / "events.jsonl"), line_of(60, 'z'));
}

// Every value is fixed, so that a test can spell out the whole expected line. The data is passed
// to the serializer separately.
EventRecordFields sample_fields() {
  EventRecordFields f;
  f.component = "media";
  f.event = "process-exit";
  f.elapsed_ms = 1234;
  f.process_id = 4312;
  f.thread = "main";
  f.thread_serial = 1;
  f.time_utc = "2025-03-04T10:11:12.345+00:00";
  return f;
}

TEST(EventRecord, IsOneCompactLineWithKeysInByteOrder) {
  // The keys are given out of order on purpose. In byte order capitals come before small letters,
  // so "Alpha" leads, and nested objects are sorted too. The é stays as UTF-8, while the newline
  // is escaped so that the record remains one line.
  nlohmann::json data = {{"zeta", 1}, {"Alpha", {{"b", true}, {"a", nullptr}}}, {"mid", "é\n"}};
  EXPECT_EQ(serialize_event_record(sample_fields(), data),
            "{\"component\":\"media\",\"data\":{\"Alpha\":{\"a\":null,\"b\":true},\"mid\":\"é\\n\",\"zeta\":1},"
            "\"elapsedMs\":1234,\"event\":\"process-exit\",\"processId\":4312,\"thread\":\"main\","
            "\"threadId\":\"ThreadId(1)\",\"timeUtc\":\"2025-03-04T10:11:12.345+00:00\"}\n");
  EventRecordFields unnamed = sample_fields();
  // A thread without a name keeps its key, with null as the value.
  unnamed.thread.reset();
  EXPECT_NE(serialize_event_record(unnamed, nullptr).find("\"thread\":null,"), std::string::npos);
}

TEST(EventRecord, RecordOverTheLimitKeepsItsFieldsButNotItsData) {
  // The length of a record whose data is an empty string, without the newline. Each 'x' adds
  // exactly one byte because it needs no escaping, so a payload of record_length - empty_length
  // gives a record of exactly record_length bytes.
  const std::size_t empty_length = serialize_event_record(sample_fields(), "").size() - 1;
  for (std::size_t record_length : {kEventRecordLimit, kEventRecordLimit + 1}) {
    SCOPED_TRACE(record_length);
    const std::string payload(record_length - empty_length, 'x');
    const std::string line = serialize_event_record(sample_fields(), payload);
    ASSERT_EQ(line.back(), '\n');
    const auto record = nlohmann::json::parse(line);
    EXPECT_EQ(record["event"], "process-exit");
    EXPECT_EQ(record["elapsedMs"], 1234);
    if (record_length == kEventRecordLimit) {
      // The limit does not count the newline: 131,072 bytes of record make a line of 131,073 and
      // are kept whole.
      EXPECT_EQ(line.size(), kEventRecordLimit + 1);
      EXPECT_EQ(record["data"], payload);
    } else {
      // One byte more and the data is replaced by a note. originalBytes is the record's size
      // without the newline.
      EXPECT_EQ(record["data"],
                (nlohmann::json{{"omitted", "record exceeds size limit"}, {"originalBytes", 131073}}));
    }
  }
}

TEST(NativeStderrLine, SkipsOnlyEncoderProgressAndCutsAtACharacter) {
  struct Case {
    std::string line;
    bool recorded;
  };
  // Only the exact key at the very start of the line counts, in its exact case. "frames=" is not
  // "frame=", "out_time=" is not "out_time_us=", and a single leading space is enough to have the
  // line recorded.
  for (const auto& c : {Case{"frame=  12 fps=0.0", false}, Case{"out_time_us=1000", false},
                        Case{"frames=12", true}, Case{"Frame=12", true}, Case{"out_time=00:00:01", true},
                        Case{" frame=1", true}, Case{"", true}}) {
    SCOPED_TRACE(c.line);
    auto message = native_stderr_message(c.line);
    EXPECT_EQ(message.has_value(), c.recorded);
    if (message) {
      EXPECT_EQ(*message, c.line);
    }
  }
  // The limit is 32,768 characters, not bytes. Plain letters are cut to 32,768 bytes, while the
  // two-byte é below may fill 65,536.
  EXPECT_EQ(native_stderr_message(std::string(40'000, 'a'))->size(), 32'768u);
  std::string wide;
  for (int i = 0; i < 40'000; ++i) wide += "é";
  const std::string cut = *native_stderr_message(wide);
  EXPECT_EQ(cut.size(), 2u * 32'768u);
  // The result is an unchanged prefix, and its even length shows that no é was split.
  EXPECT_EQ(cut, wide.substr(0, cut.size()));
}

TEST(CrashMarkers, HexFieldsAreSixteenLowerCaseDigits) {
  ExceptionMarkerBuffer buffer;
  append_hex_field(buffer, "exceptionCode", 0x1F);
  append_hex_field(buffer, "exceptionAddress", 0xDEADBEEFCAFEF00Dull);
  EXPECT_EQ(buffer.view(), "exceptionCode=0x000000000000001f\nexceptionAddress=0xdeadbeefcafef00d\n");
}

TEST(CrashMarkers, RecordNeverPassesItsBuffer) {
  ExceptionMarkerBuffer buffer;
  const std::string key(100, 'k');
  // Each field takes 100 + 3 + 16 + 1 = 120 bytes, so 30 of them come to 3,600. The buffer must be
  // full by then, which means kExceptionMarkerBytes cannot be raised above 3,600 without more
  // rounds here.
  for (int i = 0; i < 30; ++i) append_hex_field(buffer, key, 1);
  EXPECT_EQ(buffer.length, kExceptionMarkerBytes);
  // What was written first survives; the overflow is cut off at the end.
  EXPECT_EQ(buffer.view().substr(0, 100), key);
}

TEST(CrashMarkers, SignalRecordHasEveryFieldInOrder) {
  vexlo::platform::FatalSignal fatal;
  fatal.signal = 11;
  fatal.has_fault_address = true;
  fatal.code = 1;
  fatal.fault_address = 0x10;
  fatal.instruction_address = 0x401000;
  fatal.os_thread_id = 77;
  ExceptionMarkerBuffer buffer;
  build_native_exception_record(fatal, "unhandled-exception\n", buffer);
  const std::string text(buffer.view());
  // Values that depend on the running process, such as the time and the memory figures, are
  // checked by name only. The rest come from the fields set above: 77 is 0x4d and 11 is 0xb.
  const std::vector<std::string> keys = {"unhandled-exception\n", "utcFileTime100ns=0x", "processId=0x",
                                         "threadId=0x000000000000004d\n", "exceptionCode=0x000000000000000b\n",
                                         "exceptionAddress=0x0000000000401000\n", "exceptionFlags=0x0000000000000001\n",
                                         "parameter=0x0000000000000010\n", "privateBytes=0x", "workingSetBytes=0x"};
  // Each search starts behind the previous match, so a field in the wrong place counts as missing.
  std::size_t at = 0;
  for (const auto& k : keys) {
    const std::size_t found = text.find(k, at);
    ASSERT_NE(found, std::string::npos) << k << " in\n" << text;
    at = found + k.size();
  }
}

TEST(MemorySnapshot, HasTheSevenKeysFilledFromProc) {
  const nlohmann::json snapshot = process_memory_snapshot();
  const std::vector<std::string> keys = {"peakWorkingSetBytes",        "privateBytes",
                                         "systemAvailableCommitBytes", "systemAvailablePhysicalBytes",
                                         "systemTotalCommitBytes",     "systemTotalPhysicalBytes",
                                         "workingSetBytes"};
  // The equal size, together with the lookup of each key, rules out any extra key.
  ASSERT_EQ(snapshot.size(), keys.size());
  for (const auto& k : keys) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(snapshot.contains(k));
    EXPECT_TRUE(snapshot[k].is_number_unsigned());
  }
  EXPECT_GT(snapshot["workingSetBytes"].get<std::uint64_t>(), 0u);
  EXPECT_GE(snapshot["peakWorkingSetBytes"].get<std::uint64_t>(), snapshot["workingSetBytes"].get<std::uint64_t>());
  EXPECT_GE(snapshot["systemTotalPhysicalBytes"].get<std::uint64_t>(),
            snapshot["systemAvailablePhysicalBytes"].get<std::uint64_t>());
}

TEST(CrashTime, FormatsWithoutTheLibrary) {
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanos;
    const char* text;
  };
  // The fraction grows in groups of three digits and is left out when it is zero: 345000000 gives
  // .345, and a single nanosecond needs all nine. The last two rows cover a leap day and the final
  // second of a year.
  for (const auto& c : {Case{0, 0, "1970-01-01T00:00:00+00:00"},
                        Case{1741083072, 345678900, "2025-03-04T10:11:12.345678900+00:00"},
                        Case{1741083072, 345000000, "2025-03-04T10:11:12.345+00:00"},
                        Case{1741083072, 345678000, "2025-03-04T10:11:12.345678+00:00"},
                        Case{1709164800, 1, "2024-02-29T00:00:00.000000001+00:00"},
                        Case{4102444799, 0, "2099-12-31T23:59:59+00:00"}}) {
    char buf[kUtcTextMax];
    // The function returns the length of the text, so the string is built without relying on a
    // terminator.
    EXPECT_EQ(std::string(buf, format_rfc3339_utc_into(UtcInstant{c.seconds, c.nanos}, buf)), c.text);
  }
  // 1601-01-01 to 1970-01-01 is 11,644,473,600 seconds.
  EXPECT_EQ(file_time_100ns(UtcInstant{0, 0}), 116444736000000000ull);
  // One second adds 10,000,000 units of 100 ns. The 250 ns are two and a half units and are
  // rounded down to 2.
  EXPECT_EQ(file_time_100ns(UtcInstant{1, 250}), 116444736010000002ull);
}

}  // namespace
