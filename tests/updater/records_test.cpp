// The strict readers and compact writers of the update records.

#include <gtest/gtest.h>

#include <cstdlib>

#include "vexlo/updater/record_checks.h"
#include "vexlo/updater/strict_json.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {
namespace {

// Forty lower-case hex digits, the form validate_head accepts. RecordChecks.Heads shows that the
// same digits with some in upper case, or 64 of them, are refused.
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kDigest(64, 'd');
// The arithmetic cancels to 'a', so this is 64 times 'a'. It has to differ from the 64 times 'b'
// that the "other policy" case puts in a record.
const std::string kPolicy(64, 'p' - 'p' + 'a');

// The sequence is text, not a number, because it goes into the JSON unquoted. Cases can then pass
// spellings an integer could not carry, such as 1.0, -0 or a quoted "104". The defaults give a
// head that both parses and passes validate_head.
std::string head_json(const std::string& version = "0.5.104", const std::string& sequence = "104") {
  return R"({"version":")" + version + R"(","sequence":)" + sequence + R"(,"commit":")" + kCommit + R"("})";
}
// The head is spliced in as ready-made JSON. The default is one step newer than the head_json()
// default, 105 against 104, so the two can serve as the from and target of an install.
std::string target_json(const std::string& head = head_json("0.5.105", "105")) {
  return R"({"head":)" + head + R"(,"payload_digest":")" + kDigest + R"(","artifact_sha256":")" + kDigest +
         R"(","artifact_size":1024,"artifact_key_id":"vexlo-production-artifact-1"})";
}
// Gives exactly depth containers: for 2 the text is [[]], whose innermost array is empty. The
// brackets balance, so a refusal can only come from the depth and not from broken syntax.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// ---- The strict reader -------------------------------------------------------------

TEST(StrictReader, CaseTable) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const std::string good = head_json();
  // The rows fix what the typed reader tolerates: member order, the positional array, escapes in
  // names and whitespace around the record. Everything else must match exactly. Integers are plain
  // digits within the field's range, each member appears exactly once under its exact name, and
  // nothing but whitespace may precede or follow the record.
  const Case cases[] = {
      {"written form", good, true},
      {"members reordered", R"({"commit":")" + kCommit + R"(","sequence":104,"version":"0.5.104"})", true},
      {"positional form", R"(["0.5.104",104,")" + kCommit + R"("])", true},
      {"escaped member name", R"({"\u0076ersion":"0.5.104","sequence":104,"commit":")" + kCommit + R"("})", true},
      {"whitespace around", " \t\r\n" + good + " \r\n", true},
      {"duplicate member", R"({"version":"0.5.104","version":"0.5.104","sequence":104,"commit":")" + kCommit + R"("})",
       false},
      {"1.0 for an integer", head_json("0.5.104", "1.0"), false},
      {"1e0 for an integer", head_json("0.5.104", "1e0"), false},
      {"negative integer", head_json("0.5.104", "-1"), false},
      {"minus zero", head_json("0.5.104", "-0"), false},
      {"string for an integer", head_json("0.5.104", "\"104\""), false},
      {"largest u64", head_json("0.5.104", "18446744073709551615"), true},
      {"past u64", head_json("0.5.104", "18446744073709551616"), false},
      {"byte-order mark", "\xEF\xBB\xBF" + good, false},
      {"second value after the record", good + good, false},
      {"other text after the record", good + " x", false},
      {"unknown member", R"({"version":"0.5.104","sequence":104,"commit":")" + kCommit + R"(","extra":1})", false},
      {"unknown member with null", R"({"version":"0.5.104","sequence":104,"commit":")" + kCommit + R"(","x":null})",
       false},
      {"member name in another case", R"({"Version":"0.5.104","sequence":104,"commit":")" + kCommit + R"("})", false},
      {"missing member", R"({"version":"0.5.104","sequence":104})", false},
      {"empty object", "{}", false},
      {"two elements", R"(["0.5.104",104])", false},
      {"four elements", R"(["0.5.104",104,")" + kCommit + R"(",null])", false},
      {"trailing comma", R"(["0.5.104",104,")" + kCommit + R"(",])", false},
      {"null for a string", R"({"version":null,"sequence":104,"commit":")" + kCommit + R"("})", false},
      {"string", R"("0.5.104")", false},
      {"empty buffer", "", false},
      {"whitespace only", " \n", false},
      {"raw control character", "{\"version\":\"0.5\x01\",\"sequence\":104,\"commit\":\"" + kCommit + "\"}", false},
      {"invalid UTF-8", "{\"version\":\"0.5\xff\",\"sequence\":104,\"commit\":\"" + kCommit + "\"}", false},
      {"single quotes", "{'version':'0.5.104','sequence':104,'commit':'" + kCommit + "'}", false},
      {"comment", "/**/" + good, false},
  };
  for (const Case& c : cases) {
    auto head = read_record<Head>(c.text);
    // The row label is streamed into the failure text, and the reader's own message follows only
    // when there is an error to read it from.
    EXPECT_EQ(head.ok(), c.accepted) << c.what << (head.ok() ? "" : ": " + head.error().message);
  }
  EXPECT_EQ(read_record<Head>(R"({"\u0076ersion":"0.5.104","sequence":104,"commit":")" + kCommit + R"("})")->version,
            "0.5.104");
  // 18446744073709551615 is 2^64 - 1. A reader that went through a double would round it to 2^64,
  // so comparing the exact value shows that the digits are read as an integer.
  EXPECT_EQ(read_record<Head>(head_json("0.5.104", "18446744073709551615"))->sequence, 18446744073709551615u);
}

TEST(StrictReader, NestingBudget) {
  // 127 containers (the innermost value at depth 128) read; 128 containers
  // (depth 129) do not.
  EXPECT_TRUE(parse_json_value(nested_arrays(127)).ok());
  EXPECT_FALSE(parse_json_value(nested_arrays(128)).ok());

  // The budget spans the whole record: an ignored member inside a unit stage
  // at depth 2 of the enrollment record still counts.
  auto record_with = [](std::size_t depth) {
    // The record is container 1 and the stage container 2, so the total is depth + 2. An
    // established stage ignores unknown members, which means "note" itself is no reason to refuse;
    // only its nesting can be.
    return R"({"schema":1,"policy":"p","checkpoint_directory":"/c","initial":)" + head_json() +
           R"(,"installed_head":)" + head_json() + R"(,"stage":{"state":"established","note":)" +
           nested_arrays(depth) + "}}";
  };
  // 125 + 2 gives 127 containers, the same limit as for a bare value. One more array makes 128 and
  // is refused, even though the value would have been thrown away.
  EXPECT_TRUE(parse_enrollment_record(record_with(125)).ok());
  EXPECT_FALSE(parse_enrollment_record(record_with(126)).ok());
}

TEST(StrictReader, UnsignedWidths) {
  auto baseline = [](const std::string& schema) {
    // Only schema varies. The one-letter policy passes because parsing checks shape and integer
    // range, not the value rules.
    return R"({"schema":)" + schema + R"(,"policy":"p","baseline_version":"0.5.104","baseline_sequence":104})";
  };
  // 4294967295 is 2^32 - 1, the top of the 32-bit schema field. The next number must be refused
  // instead of wrapping to 0, although it would fit the 64-bit fields of the same record.
  EXPECT_EQ(parse_policy_baseline(baseline("4294967295"))->schema, 4294967295u);
  EXPECT_FALSE(parse_policy_baseline(baseline("4294967296")).ok());
  EXPECT_FALSE(parse_policy_baseline(baseline("1.0")).ok());
  EXPECT_FALSE(parse_policy_baseline(baseline("-1")).ok());
}

// The untyped reader differs from the typed one here: a repeated name is no error and the later
// value wins, so "b" replaces "a". Code that needs duplicates refused has to go through a typed
// record.
TEST(StrictReader, DynamicValueKeepsTheLastOfARepeatedName) {
  auto value = parse_json_value(R"({"commit":"a","commit":"b"})");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ((*value)["commit"], "b");
  // Being lenient about names does not extend to the framing: a second value or a leading
  // byte-order mark is still refused.
  EXPECT_FALSE(parse_json_value("{} {}").ok());
  EXPECT_FALSE(parse_json_value("\xEF\xBB\xBF{}").ok());
}

// ---- Records -----------------------------------------------------------------------

TEST(UpdateRecords, PolicyBaselineFloorForms) {
  // Left without its closing brace so that each case can append a floor member, or nothing, and
  // then close the object itself.
  const std::string prefix = R"({"schema":1,"policy":"p","baseline_version":"0.5.104","baseline_sequence":104)";
  // The member order here is also the element order of the positional form used in the "floor
  // array" case: sequence, version, digest.
  const std::string floor = R"({"sequence":105,"version":"0.5.105","digest":")" + kDigest + R"("})";
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
    // Compared only for accepted rows; a refused row has no baseline to look into.
    bool has_floor;
  };
  // In an object, leaving floor out and giving null mean the same, yet two nulls are still a
  // duplicate name. The positional form has no names to show what is absent, so all five elements
  // are needed and a missing floor must be spelled null: four elements fail, five with null pass.
  const Case cases[] = {
      {"without floor", prefix + "}", true, false},
      {"floor null", prefix + R"(,"floor":null})", true, false},
      {"floor null twice", prefix + R"(,"floor":null,"floor":null})", false, false},
      {"floor empty", prefix + R"(,"floor":{}})", false, false},
      {"floor true", prefix + R"(,"floor":true})", false, false},
      {"floor nul", prefix + R"(,"floor":nul})", false, false},
      {"floor object", prefix + R"(,"floor":)" + floor + "}", true, true},
      {"floor array", prefix + R"(,"floor":[105,"0.5.105",")" + kDigest + R"("]})", true, true},
      {"floor array of four", prefix + R"(,"floor":[105,"0.5.105",")" + kDigest + R"(",1]})", false, false},
      {"baseline of four", R"([1,"p","0.5.104",104])", false, false},
      {"baseline of five", R"([1,"p","0.5.104",104,null])", true, false},
  };
  for (const Case& c : cases) {
    auto baseline = parse_policy_baseline(c.text);
    // A fatal check, because the lines below dereference the baseline. If an accepted case failed
    // to parse, going on would read a value that is not there.
    ASSERT_EQ(baseline.ok(), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(baseline->floor.has_value(), c.has_floor) << c.what;
    }
  }

  // An absent floor is written as an explicit null, so the member is present in the output either
  // way.
  PolicyBaseline written{1, kPolicy, "0.5.104", 104, std::nullopt};
  EXPECT_EQ(write_policy_baseline(written),
            R"({"schema":1,"policy":")" + kPolicy + R"(","baseline_version":"0.5.104","baseline_sequence":104,"floor":null})");
  // With a floor set, equality after writing and reading covers the nested object as well as the
  // outer fields.
  written.floor = Floor{105, "0.5.105", kDigest};
  EXPECT_EQ(parse_policy_baseline(write_policy_baseline(written)).value(), written);
}

TEST(UpdateRecords, StageForms) {
  const std::string from = head_json();
  const std::string target = target_json();
  struct Case {
    const char* what;
    std::string text;
    // The index of the alternative in the stage variant: 0 for BootstrapPending, 1 for
    // Established, 2 for InstallPending. Reordering the variant changes these numbers, so the
    // table has to follow.
    int alternative;  // -1 refused
  };
  // The state tag may stand anywhere in the object, so members met before it have to be kept until
  // the stage is known. The tag must be a string, exact in case and given once. The stages without
  // data ignore extra object members, while installPending refuses them. In array form the tag
  // comes first and the element count must be exact for every stage, including the ones without
  // data.
  const Case cases[] = {
      {"established", R"({"state":"established"})", 1},
      {"bootstrapPending", R"({"state":"bootstrapPending"})", 0},
      {"installPending", R"({"state":"installPending","from":)" + from + R"(,"target":)" + target + "}", 2},
      {"tag last", R"({"target":)" + target + R"(,"from":)" + from + R"(,"state":"installPending"})", 2},
      {"escaped tag name", R"({"st\u0061te":"established"})", 1},
      {"capital E", R"({"state":"Established"})", -1},
      {"small p", R"({"state":"installpending"})", -1},
      {"empty tag", R"({"state":""})", -1},
      {"number tag", R"({"state":1})", -1},
      {"null tag", R"({"state":null})", -1},
      {"no tag", R"({"from":)" + from + R"(,"target":)" + target + "}", -1},
      {"tag twice", R"({"state":"established","state":"established"})", -1},
      {"unit ignores members", R"({"state":"established","note":1})", 1},
      {"unknown member in installPending",
       R"({"state":"installPending","from":)" + from + R"(,"target":)" + target + R"(,"note":1})", -1},
      {"no target", R"({"state":"installPending","from":)" + from + "}", -1},
      {"from twice", R"({"state":"installPending","from":)" + from + R"(,"from":)" + from + R"(,"target":)" + target + "}",
       -1},
      {"array installPending", R"(["installPending",)" + from + "," + target + "]", 2},
      {"array established", R"(["established"])", 1},
      {"array established with more", R"(["established",{}])", -1},
      {"array installPending short", R"(["installPending",)" + from + "]", -1},
      {"array installPending long", R"(["installPending",)" + from + "," + target + ",null]", -1},
      {"empty array", "[]", -1},
      {"from as array", R"({"state":"installPending","from":["0.5.104",104,")" + kCommit + R"("],"target":)" + target + "}",
       2},
      {"bare string", R"("established")", -1},
      {"null", "null", -1},
      {"sequence 1.0 inside", R"({"state":"installPending","from":)" + head_json("0.5.104", "1.0") + R"(,"target":)" +
                                  target + "}",
       -1},
  };
  for (const Case& c : cases) {
    auto stage = read_record<Stage>(c.text);
    if (c.alternative < 0) {
      EXPECT_FALSE(stage.ok()) << c.what;
    } else {
      ASSERT_TRUE(stage.ok()) << c.what << ": " << stage.error().message;
      // Parsing without an error is not enough: a tag mapped to the wrong alternative would pass
      // ok(), so the index is compared too.
      EXPECT_EQ(static_cast<int>(stage->value.index()), c.alternative) << c.what;
    }
  }

  // Every stage writes and reads back as itself.
  const Head h{"0.5.104", 104, kCommit};
  // The target is newer than h in both version and sequence, though only reading and writing are
  // exercised here; no value rule runs on it.
  const Target t{Head{"0.5.105", 105, kCommit}, kDigest, kDigest, 1024, "vexlo-production-artifact-1"};
  // One stage per alternative, so write_stage is taken through each of its forms.
  for (const Stage& stage : {Stage{BootstrapPending{}}, Stage{Established{}}, Stage{InstallPending{h, t}}}) {
    // A new writer for each stage, so that text() holds a single JSON value. Two in a row would be
    // refused as a second value after the record.
    json::Writer w;
    write_stage(stage, w);
    auto back = read_record<Stage>(w.text());
    ASSERT_TRUE(back.ok()) << w.text();
    EXPECT_EQ(back.value(), stage) << w.text();
  }
  // The round trip would also succeed with another spelling the reader accepts, such as
  // ["established"]. The exact text pins the object form.
  json::Writer w;
  write_stage(Stage{Established{}}, w);
  EXPECT_EQ(w.text(), R"({"state":"established"})");
}

TEST(UpdateRecords, EnrollmentRecordForms) {
  // Stops after installed_head with the object still open, so each case supplies its own receipt,
  // stage and closing brace.
  const std::string start = R"({"schema":1,"policy":")" + kPolicy + R"(","checkpoint_directory":"/var/c","initial":)" +
                            head_json() + R"(,"installed_head":)" + head_json();
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // Only the receipt may be missing from the object form. The positional form needs a null in its
  // place, since otherwise the stage would stand in the receipt's position. An empty directory
  // parses here and is refused later by validate_enrollment_record, so a successful parse does not
  // mean the record is usable.
  const Case cases[] = {
      {"without receipt", start + R"(,"stage":{"state":"bootstrapPending"}})", true},
      {"receipt null", start + R"(,"installed_receipt":null,"stage":{"state":"bootstrapPending"}})", true},
      {"without stage", start + "}", false},
      {"stage bare string", start + R"(,"stage":"established"})", false},
      {"stage null", start + R"(,"stage":null})", false},
      {"directory number", R"({"schema":1,"policy":"p","checkpoint_directory":5,"initial":)" + head_json() +
                               R"(,"installed_head":)" + head_json() + R"(,"stage":["established"]})",
       false},
      {"directory empty", R"({"schema":1,"policy":"p","checkpoint_directory":"","initial":)" + head_json() +
                              R"(,"installed_head":)" + head_json() + R"(,"stage":["established"]})",
       true},
      {"positional", R"([1,"p","/c",)" + head_json() + "," + head_json() + R"(,null,["established"]])", true},
      {"positional without receipt", R"([1,"p","/c",)" + head_json() + "," + head_json() + R"(,["established"]])",
       false},
      {"empty object", "{}", false},
  };
  for (const Case& c : cases) {
    auto record = parse_enrollment_record(c.text);
    EXPECT_EQ(record.ok(), c.accepted) << c.what << (record.ok() ? "" : ": " + record.error().message);
  }
  // Carries a nested value under an unknown name in a unit stage and leaves the receipt out, so
  // the write below shows what happens to both.
  auto without = parse_enrollment_record(start + R"(,"stage":{"state":"bootstrapPending","x":[1]}})");
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE(without->installed_receipt.has_value());
  // Written back, the receipt is there as null and the ignored member is gone.
  EXPECT_EQ(write_enrollment_record(*without).value(),
            start + R"(,"installed_receipt":null,"stage":{"state":"bootstrapPending"}})");
}

TEST(UpdateRecords, GoldenEnrollmentRecordRoundTrips) {
  // The written form: solidus and non-ASCII raw, quote and backslash escaped,
  // other controls as \u00xx.
  const std::string golden =
      R"({"schema":1,"policy":")" + kPolicy +
      R"(","checkpoint_directory":"/home/u/.local/share/vexlo/updates/official-update-checkpoint-v1",)"
      R"("initial":{"version":"0.5.104","sequence":104,"commit":")" + kCommit +
      R"("},"installed_head":{"version":"0.5.105","sequence":105,"commit":")" + kCommit +
      R"("},"installed_receipt":{"head":{"version":"0.5.105","sequence":105,"commit":")" + kCommit +
      R"("},"payload_digest":")" + kDigest + R"(","artifact_sha256":")" + kDigest +
      R"(","artifact_size":17179869184,"artifact_key_id":"vexlo-production-artifact-1"},)"
      R"("stage":{"state":"installPending","from":{"version":"0.5.105","sequence":105,"commit":")" + kCommit +
      R"("},"target":{"head":{"version":"0.5.106","sequence":106,"commit":")" + kCommit +
      R"("},"payload_digest":")" + kDigest + R"(","artifact_sha256":")" + kDigest +
      "\",\"artifact_size\":1,\"artifact_key_id\":\"k/\xC3\xA9\\\"\\\\\\u0001\\t\"}}}";
  // The receipt's size, 17179869184, is 2^34 and does not fit 32 bits, so a narrower field
  // anywhere between reading and writing would show up in the comparison with the golden text.
  auto record = parse_enrollment_record(golden);
  ASSERT_TRUE(record.ok()) << record.error().message;
  // std::get throws if the stage holds another alternative, so a wrongly read tag fails the test
  // here.
  const auto& target = std::get<InstallPending>(record->stage.value).target;
  // The value in memory is the decoded one: the raw two-byte é, one quote, one backslash, the
  // control byte 1 and a tab.
  EXPECT_EQ(target.artifact_key_id, "k/\xC3\xA9\"\\\x01\t");
  auto written = write_enrollment_record(*record);
  ASSERT_TRUE(written.ok());
  // Compared byte for byte. A change in member order, spacing or escaping breaks this even if the
  // result would still parse to an equal record.
  EXPECT_EQ(written.value(), golden);

  // Escapes the writer does not use read to the same record and are written
  // in the one written form.
  std::string escaped = golden;
  escaped.replace(escaped.find("k/\xC3\xA9"), 4, "k\\/\\u00e9");
  auto same = parse_enrollment_record(escaped);
  ASSERT_TRUE(same.ok());
  // Equal records show that the escapes were decoded. The next check shows that the input's
  // spelling is not remembered, since the output is the golden text again.
  EXPECT_EQ(same.value(), record.value());
  EXPECT_EQ(write_enrollment_record(*same).value(), golden);
}

TEST(UpdateRecords, NewEnrollmentRecordWrittenForm) {
  EnrollmentRecord record;
  record.schema = 1;
  record.policy = kPolicy;
  record.checkpoint_directory = "/c";
  record.initial = Head{"0.5.104", 104, kCommit};
  // A new enrollment has installed nothing yet, so the installed head equals the initial one and
  // the receipt stays unset, which the writer puts out as null.
  record.installed_head = record.initial;
  record.stage = Stage{BootstrapPending{}};
  EXPECT_EQ(write_enrollment_record(record).value(),
            R"({"schema":1,"policy":")" + kPolicy + R"(","checkpoint_directory":"/c","initial":)" + head_json() +
                R"(,"installed_head":)" + head_json() + R"(,"installed_receipt":null,"stage":{"state":"bootstrapPending"}})");

  // The byte 0xff cannot occur in UTF-8, though a path can hold it. The writer has to fail instead
  // of producing text that the strict reader would refuse, and this is why its result must be
  // checked before use.
  record.checkpoint_directory = std::filesystem::path("/c/\xff");
  auto refused = write_enrollment_record(record);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
}

// ---- Value rules -------------------------------------------------------------------

TEST(RecordChecks, Heads) {
  struct Case {
    Head head;
    bool valid;
  };
  // The sequence runs from 1 to 9007199254740991, which is 2^53 - 1, the largest integer up to
  // which a double holds each one exactly. The version may have 100 characters: "1.2.3-" is 6, so
  // 94 more pass and 95 make 101. Leading zeros and a v prefix are refused, and 64 hex digits are
  // too long for a commit.
  const Case cases[] = {
      {{"0.5.104", 104, kCommit}, true},
      {{"1.2.3", 1, kCommit}, true},
      {{"1.2.3", 9007199254740991, kCommit}, true},
      {{"1.2.3", 0, kCommit}, false},
      {{"1.2.3", 9007199254740992, kCommit}, false},
      {{"01.2.3", 1, kCommit}, false},
      {{"v1.2.3", 1, kCommit}, false},
      {{"1.2.3-" + std::string(94, 'a'), 1, kCommit}, true},
      {{"1.2.3-" + std::string(95, 'a'), 1, kCommit}, false},
      {{"1.2.3", 1, "0123456789ABCDEF0123456789abcdef01234567"}, false},
      {{"1.2.3", 1, std::string(64, 'a')}, false},
  };
  for (const Case& c : cases) {
    auto check = validate_head(c.head);
    EXPECT_EQ(check.ok(), c.valid) << c.head.version << " " << c.head.sequence << " " << c.head.commit;
    if (!check.ok()) {
      // A bad head is always expected as Refused, whichever field is at fault. The target and
      // record checks use Mismatch for their own rules, so the two kinds can be told apart.
      EXPECT_EQ(fault_of(check.error()), UpdateFault::Refused);
    }
  }
}

TEST(RecordChecks, RefusalsAreErrorsOfTheUpdaterFamily) {
  auto check = validate_head(Head{"v1.2.3", 1, kCommit});
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().code, "UPDATER_REFUSED");
  EXPECT_EQ(check.error().message, "configuration or request refused");
  EXPECT_EQ(fault_value(check.error()), 0);

  struct Case {
    Error error;
    const char* code;
    UpdateFault fault;
  };
  // The code and the fault are separate. kFolderLocked reads as ArtifactMismatch and
  // kFolderUnusable as ArtifactSignature, but folder_fault gives them codes of their own. A caller
  // that must tell a locked folder from a mismatched artifact therefore has to compare the code,
  // as fault_of returns the same value for both.
  const Case cases[] = {
      {update_fault(UpdateFault::StaleGeneration), "UPDATER_STALE_GENERATION", UpdateFault::StaleGeneration},
      {update_fault(UpdateFault::ArtifactMismatch), "UPDATER_ARTIFACT_MISMATCH", UpdateFault::ArtifactMismatch},
      {folder_fault(kFolderLocked), "UPDATER_FOLDER_LOCKED", UpdateFault::ArtifactMismatch},
      {folder_fault(kFolderUnusable), "UPDATER_FOLDER_UNUSABLE", UpdateFault::ArtifactSignature},
      {folder_fault(UpdateFault::RecoveryRequired), "UPDATER_RECOVERY_REQUIRED", UpdateFault::RecoveryRequired},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code, c.code);
    EXPECT_EQ(fault_of(c.error), c.fault) << c.code;
    EXPECT_FALSE(c.error.message.empty()) << c.code;
  }
  // An error of another family reads as an input or output failure.
  EXPECT_EQ(fault_of(make_error("IO_NOT_FOUND", "gone")), UpdateFault::Io);
}

TEST(RecordChecks, TargetsAndEnrollment) {
  const Head initial{"0.5.104", 104, kCommit};
  const Head next{"0.5.105", 105, kCommit};
  const Target receipt{next, kDigest, kDigest, 1024, "vexlo-production-artifact-1"};
  struct TargetCase {
    const char* what;
    // Applied to a fresh copy of a valid target. A plain function pointer is enough because these
    // edits capture nothing; the record edits below do capture and need std::function.
    void (*edit)(Target&);
    // The fault expected from the check, or nullopt when the edited value must pass.
    std::optional<UpdateFault> fault;
  };
  // Each edit breaks one rule. The size must be above 0 and 17179869185, which is 2^34 + 1, is too
  // large; the key id may be neither empty nor 101 characters long. A bad head inside the target
  // keeps the Refused of the head check and does not turn into Mismatch.
  const TargetCase targets[] = {
      {"valid", [](Target&) {}, std::nullopt},
      {"size 0", [](Target& t) { t.artifact_size = 0; }, UpdateFault::Mismatch},
      {"size 2^34+1", [](Target& t) { t.artifact_size = 17179869185u; }, UpdateFault::Mismatch},
      {"empty key id", [](Target& t) { t.artifact_key_id.clear(); }, UpdateFault::Mismatch},
      {"key id 101", [](Target& t) { t.artifact_key_id = std::string(101, 'k'); }, UpdateFault::Mismatch},
      {"digest upper", [](Target& t) { t.payload_digest = std::string(64, 'D'); }, UpdateFault::Mismatch},
      {"bad head", [](Target& t) { t.head.sequence = 0; }, UpdateFault::Refused},
  };
  for (const TargetCase& c : targets) {
    Target t = receipt;
    c.edit(t);
    auto check = validate_target(t);
    EXPECT_EQ(check.ok(), !c.fault) << c.what;
    // Both conditions are needed: without an expected fault there is nothing to compare, and
    // without an error there is nothing to ask for a fault. A disagreement between them has
    // already been reported by the check above.
    if (c.fault && !check.ok()) {
      EXPECT_EQ(fault_of(check.error()), *c.fault) << c.what;
    }
  }

  // Builds a valid record anew on each call, in the state right after enrollment: nothing
  // installed, no receipt, bootstrap pending. Cases change only what they are about, and no edit
  // carries over to the next.
  auto base = [&] {
    EnrollmentRecord r;
    r.schema = 1;
    r.policy = kPolicy;
    r.checkpoint_directory = "/var/lib/c";
    r.initial = initial;
    r.installed_head = initial;
    r.stage = Stage{BootstrapPending{}};
    return r;
  };
  struct RecordCase {
    const char* what;
    std::function<void(EnrollmentRecord&)> edit;
    std::optional<UpdateFault> fault;
  };
  // The rules tie fields together. A receipt is present exactly when the installed head has moved
  // on from the initial one. Bootstrap pending is allowed only before that move. A pending install
  // must start from the installed head and lead to a newer one. In "installed older" the sequence
  // rises from 104 to 105 while the version drops to 0.5.103, and that is refused, so a higher
  // sequence alone does not make a head newer.
  const std::vector<RecordCase> records = {
      {"new", [](EnrollmentRecord&) {}, std::nullopt},
      {"schema 2", [](EnrollmentRecord& r) { r.schema = 2; }, UpdateFault::Mismatch},
      {"other policy", [](EnrollmentRecord& r) { r.policy = std::string(64, 'b'); }, UpdateFault::Mismatch},
      {"relative directory", [](EnrollmentRecord& r) { r.checkpoint_directory = "c"; }, UpdateFault::Mismatch},
      {"empty directory", [](EnrollmentRecord& r) { r.checkpoint_directory = ""; }, UpdateFault::Mismatch},
      {"bad initial", [](EnrollmentRecord& r) { r.initial.commit = "x"; }, UpdateFault::Refused},
      {"receipt without install", [&](EnrollmentRecord& r) { r.installed_receipt = receipt; }, UpdateFault::Mismatch},
      {"installed without receipt", [&](EnrollmentRecord& r) {
         r.installed_head = next;
         r.stage = Stage{Established{}};
       }, UpdateFault::Mismatch},
      {"installed with receipt", [&](EnrollmentRecord& r) {
         r.installed_head = next;
         r.installed_receipt = receipt;
         r.stage = Stage{Established{}};
       }, std::nullopt},
      {"bootstrap after install", [&](EnrollmentRecord& r) {
         r.installed_head = next;
         r.installed_receipt = receipt;
       }, UpdateFault::Mismatch},
      {"installed older", [&](EnrollmentRecord& r) {
         r.installed_head = Head{"0.5.103", 105, kCommit};
         r.installed_receipt = Target{r.installed_head, kDigest, kDigest, 1, "k"};
         r.stage = Stage{Established{}};
       }, UpdateFault::Mismatch},
      {"install pending", [&](EnrollmentRecord& r) { r.stage = Stage{InstallPending{initial, receipt}}; },
       std::nullopt},
      {"install pending from elsewhere", [&](EnrollmentRecord& r) { r.stage = Stage{InstallPending{next, receipt}}; },
       UpdateFault::Mismatch},
      {"install pending not newer", [&](EnrollmentRecord& r) {
         Target same = receipt;
         same.head = initial;
         r.stage = Stage{InstallPending{initial, same}};
       }, UpdateFault::Mismatch},
  };
  for (const RecordCase& c : records) {
    EnrollmentRecord r = base();
    c.edit(r);
    // The expected policy comes from the caller and not from the record, which is how a
    // well-formed record that names another policy gets caught.
    auto check = validate_enrollment_record(r, kPolicy);
    EXPECT_EQ(check.ok(), !c.fault) << c.what;
    if (c.fault && !check.ok()) {
      EXPECT_EQ(fault_of(check.error()), *c.fault) << c.what;
    }
  }
  // The record is valid as it stands, so only the expected policy passed in can cause this
  // refusal.
  EXPECT_FALSE(validate_enrollment_record(base(), "short").ok());
}

TEST(RecordChecks, BuildIdentity) {
  // The sequence is text again, so that 0 and 2^53 can be put in as they are. The fields held
  // fixed here, such as schema and platform, are varied by writing out the whole manifest in the
  // table below.
  auto identity = [](const std::string& version, const std::string& sequence, const std::string& commit) {
    return R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":")" +
           version + R"(","release_sequence":)" + sequence + R"(,"source_commit":")" + commit + R"("})";
  };
  const std::string good = identity("0.5.104", "104", kCommit);
  auto head = running_build_head(good, "0.5.104");
  ASSERT_TRUE(head.has_value());
  // The head takes its sequence from release_sequence and its commit from source_commit, so this
  // also checks the mapping between the differing names.
  EXPECT_EQ(*head, (Head{"0.5.104", 104, kCommit}));
  EXPECT_TRUE(check_build_identity(good, "0.5.104"));

  struct Case {
    const char* what;
    std::string text;
  };
  std::string long_text = good;
  // Puts spaces just before the closing brace, bringing the text to exactly 2049 bytes. Whitespace
  // there is valid JSON, so the length is the only reason left to refuse it.
  long_text.insert(long_text.size() - 1, std::string(2049 - good.size(), ' '));
  // The order matters: the schema 2 row is picked out by its index, 7, at the end of the test. A
  // row added before it would shift that index.
  const Case refused[] = {
      {"upper-case commit", identity("0.5.104", "104", "0123456789ABCDEF0123456789abcdef01234567")},
      {"sequence 0", identity("0.5.104", "0", kCommit)},
      {"sequence 2^53", identity("0.5.104", "9007199254740992", kCommit)},
      {"other version", identity("0.5.105", "104", kCommit)},
      {"2049 bytes", long_text},
      {"trailing text", good + "x"},
      {"windows platform", R"({"schema":1,"app_id":"app.vexlo.desktop","channel":"beta","platform":"windows-x86_64","version":"0.5.104","release_sequence":104,"source_commit":")" + kCommit + R"("})"},
      {"schema 2", R"({"schema":2,"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","version":"0.5.104","release_sequence":104,"source_commit":")" + kCommit + R"("})"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(running_build_head(c.text, c.text.find("0.5.105") != std::string::npos ? "0.5.104" : "0.5.104"))
        << c.what;
    // Both entry points must agree on each refusal: an identity that gives no head must not pass
    // the plain check either.
    EXPECT_FALSE(check_build_identity(c.text, "0.5.104")) << c.what;
  }
  std::string at_limit = good;
  // The same padding, one byte shorter: 2048 bytes are still read, so the limit is inclusive.
  at_limit.insert(at_limit.size() - 1, std::string(2048 - good.size(), ' '));
  EXPECT_TRUE(running_build_head(at_limit, "0.5.104").has_value());
  // A schema-2 identity still reads; only the identity check refuses it.
  EXPECT_TRUE(parse_build_manifest(refused[7].text).ok());

  // This build's own identity is usable.
  auto own = built_in_running_head();
  // Fatal, because the next line reads through the optional.
  ASSERT_TRUE(own.has_value());
  // The version in the embedded manifest and the one compiled in separately must agree, since
  // running_build_head refuses a manifest whose version differs from the one it is given.
  EXPECT_EQ(own->version, built_in_version());
  EXPECT_TRUE(check_build_identity(built_in_build_manifest(), built_in_version()));
}

// Only the keyed test builds name an install pause: this build reads no
// variable, whatever the environment says.
TEST(RecordChecks, ThisBuildTakesNoInstallPause) {
  for (const char* value : {"15000", "1", "60000"}) {
    // The last argument makes setenv replace an existing value. Without it, the second and third
    // rounds would still see 15000.
    setenv("VEXLO_KEYED_INSTALL_PAUSE_MS", value, 1);
    EXPECT_EQ(test_build_install_pause().count(), 0) << value;
  }
  // The environment belongs to the whole process, so a value left behind would reach tests that
  // run later. The loop uses only non-fatal checks, so this line is reached even when one of them
  // fails.
  unsetenv("VEXLO_KEYED_INSTALL_PAUSE_MS");
}

}  // namespace
}  // namespace vexlo::updater
