// The hand-off request between the running program and its update guardian.

#include <gtest/gtest.h>

#include "vexlo/updater/guardian_records.h"

namespace vexlo::updater {
namespace {

// These constants must stay above kOwn and kGolden: objects in one file are initialized from top
// to bottom, and both are built from them.
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kPolicy(64, 'a');
const std::string kDigest(64, 'd');
// The running program as the guardian knows it. It equals the from fields of the good request,
// which verification compares with it.
const Head kOwn{"0.5.104", 104, kCommit};

// Returns a new request that passes every check, so a test can change one field and know that this
// field caused the refusal.
HandoffRequest good_request() {
  HandoffRequest r;
  r.version = 2;
  r.operation = 77;
  r.nonce = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  r.root = "/home/u/.local/share/vexlo/updates";
  // The start time is above 2^53. Read through a double it would turn into 133456789012345680, so
  // the round trip also shows that whole 64-bit numbers are kept.
  r.parent = {4242, 133456789012345678u};
  r.browsers = {{4300, 1}, {4301, 2}};
  HandoffBinding& b = r.candidate;
  b.app_id = "app.vexlo.desktop";
  b.channel = "beta";
  b.platform = "linux-x86_64";
  b.policy = kPolicy;
  b.from_version = "0.5.104";
  b.from_sequence = 104;
  b.from_commit = kCommit;
  b.target_version = "0.5.105";
  b.target_sequence = 105;
  // Both commits are the same here, and the request still verifies, so the target commit need not
  // differ from the running one.
  b.target_commit = kCommit;
  b.payload_digest = kDigest;
  b.artifact_sha256 = kDigest;
  b.artifact_size = 1024;
  b.artifact_key_id = "vexlo-production-artifact-1";
  b.envelope_digest = kDigest;
  return r;
}

// The exact bytes the writer must give, with a fixed member order and no spaces. It is spelled out
// by hand so that a change made to both writer and reader still shows.
const std::string kGolden =
    R"({"version":2,"operation":77,"nonce":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",)"
    R"("root":"/home/u/.local/share/vexlo/updates","parent":{"pid":4242,"created":133456789012345678},)"
    R"("browsers":[{"pid":4300,"created":1},{"pid":4301,"created":2}],)"
    R"("candidate":{"app_id":"app.vexlo.desktop","channel":"beta","platform":"linux-x86_64","policy":")" +
    kPolicy + R"(","from_version":"0.5.104","from_sequence":104,"from_commit":")" + kCommit +
    R"(","target_version":"0.5.105","target_sequence":105,"target_commit":")" + kCommit +
    R"(","payload_digest":")" + kDigest + R"(","artifact_sha256":")" + kDigest +
    R"(","artifact_size":1024,"artifact_key_id":"vexlo-production-artifact-1","envelope_digest":")" + kDigest +
    R"("}})";

TEST(HandoffRequest, GoldenTextRoundTrips) {
  auto encoded = encode_handoff_request(good_request());
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded.value(), kGolden);
  auto read = read_handoff_request(kGolden);
  ASSERT_TRUE(read.ok()) << read.error().code;
  EXPECT_EQ(read.value(), good_request());
  // Writing what was read gives the same bytes again, so reading loses nothing that the writer
  // puts out.
  EXPECT_EQ(encode_handoff_request(read.value()).value(), kGolden);
  EXPECT_TRUE(verify_handoff_request(read.value(), kOwn, kPolicy));
}

TEST(HandoffRequest, WrittenTextIsOneLine) {
  HandoffRequest r = good_request();
  // JSON escapes the line feed inside the path, so the request still fits on one line, and reading
  // brings back the same path.
  r.root = "/tmp/odd\nname\r\t\x01";
  auto encoded = encode_handoff_request(r);
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(encoded->find('\n'), std::string::npos);
  EXPECT_EQ(read_handoff_request(*encoded).value().root, r.root);

  // 0xFF cannot occur in UTF-8. The request is refused as a whole, since replacing the byte would
  // name another folder.
  r.root = std::filesystem::path("/tmp/\xff");
  auto refused = encode_handoff_request(r);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, kGuardianRequestInvalid);
  EXPECT_EQ(refused.error().message, "path contains invalid UTF-8 characters");
}

// Changes only the first match, so the searched text must be one whose first match is the wanted
// place. Without a match the test fails here; otherwise a row would quietly check the unchanged
// request.
std::string replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each row makes one change to the golden text. Unknown, repeated and left-out members are
// refused, and unknown ones at every level: request, parent, browser and candidate. The order of
// members and white space after the text do not matter.
TEST(HandoffRequest, ReadingChecks) {
  const std::string nonce = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  const std::string browsers = R"("browsers":[{"pid":4300,"created":1},{"pid":4301,"created":2}])";
  // Swaps in a list of n equal entries to probe the range, which runs from 1 to 64. The entries
  // are identical and still accepted, so reading does not ask for distinct processes.
  auto with_browsers = [&](std::size_t n) {
    std::string list = R"("browsers":[)";
    for (std::size_t i = 0; i < n; ++i) list += (i ? "," : "") + std::string(R"({"pid":1,"created":2})");
    return replace(kGolden, browsers, list + "]");
  };
  struct Case {
    const char* what;
    std::string text;
    const char* code;  // nullptr: accepted
  };
  // A nonce has 32 to 64 characters, both ends included; hex digits, dashes and braces pass, as in
  // the GUID with or without braces. Two rows catch numbers that are cut to size: 258 kept in 8
  // bits would be 2, the right version, and the pid 4294967296 is 2^32, which would be 0 in 32
  // bits. The row named version 256 is the one that uses 258.
  const Case cases[] = {
      {"version 1", replace(kGolden, R"("version":2)", R"("version":1)"), kGuardianRequestInvalid},
      {"version 3", replace(kGolden, R"("version":2)", R"("version":3)"), kGuardianRequestInvalid},
      {"version 256", replace(kGolden, R"("version":2)", R"("version":258)"), kGuardianRequestInvalid},
      {"operation 0", replace(kGolden, R"("operation":77)", R"("operation":0)"), kGuardianRequestInvalid},
      {"nonce 31", replace(kGolden, nonce, std::string(31, 'a')), kGuardianRequestInvalid},
      {"nonce 32", replace(kGolden, nonce, std::string(32, 'a')), nullptr},
      {"nonce 64", replace(kGolden, nonce, std::string(64, 'F')), nullptr},
      {"nonce 65", replace(kGolden, nonce, std::string(65, 'a')), kGuardianRequestInvalid},
      {"nonce GUID", replace(kGolden, nonce, "6F9619FF-8B86-D011-B42D-00C04FC964FF"), nullptr},
      {"nonce g", replace(kGolden, nonce, "6F9619FF-8B86-D011-B42D-00C04FC964Fg"), kGuardianRequestInvalid},
      {"nonce space", replace(kGolden, nonce, "6F9619FF-8B86-D011-B42D 00C04FC964FF"), kGuardianRequestInvalid},
      {"relative root", replace(kGolden, "\"/home/u/", "\"home/u/"), kGuardianRequestInvalid},
      {"backslash root", replace(kGolden, "\"/home/u/", "\"\\\\home/u/"), kGuardianRequestInvalid},
      {"no browsers", with_browsers(0), kGuardianRequestInvalid},
      {"64 browsers", with_browsers(64), nullptr},
      {"65 browsers", with_browsers(65), kGuardianRequestInvalid},
      {"extra key in request", replace(kGolden, R"("version":2,)", R"("version":2,"x":1,)"), kGuardianRequestInvalid},
      {"extra key in parent", replace(kGolden, R"("pid":4242,)", R"("pid":4242,"x":1,)"), kGuardianRequestInvalid},
      {"extra key in a browser", replace(kGolden, R"("pid":4301,)", R"("pid":4301,"x":null,)"),
       kGuardianRequestInvalid},
      {"extra key in candidate", replace(kGolden, R"("app_id":)", R"("x":"",)" R"("app_id":)"),
       kGuardianRequestInvalid},
      {"key twice", replace(kGolden, R"("operation":77,)", R"("operation":77,"operation":77,)"),
       kGuardianRequestInvalid},
      {"key left out", replace(kGolden, R"("operation":77,)", ""), kGuardianRequestInvalid},
      {"created before pid", replace(kGolden, R"({"pid":4242,"created":133456789012345678})",
                                     R"({"created":133456789012345678,"pid":4242})"),
       nullptr},
      {"trailing spaces and line feed", kGolden + "  \n", nullptr},
      {"trailing text", kGolden + "x", kGuardianRequestInvalid},
      {"pid past 32 bits", replace(kGolden, R"("pid":4242)", R"("pid":4294967296)"), kGuardianRequestInvalid},
  };
  for (const Case& c : cases) {
    auto read = read_handoff_request(c.text);
    if (!c.code) {
      EXPECT_TRUE(read.ok()) << c.what;
    } else {
      // Stops the test on an unexpected success, as the next line reads an error that would not be
      // there.
      ASSERT_FALSE(read.ok()) << c.what;
      EXPECT_EQ(read.error().code, c.code) << c.what;
    }
  }

  // The size limit comes first, even for valid JSON.
  std::string at_limit = kGolden + std::string(kMaxHandoffRequestBytes - kGolden.size(), ' ');
  // Spaces fill the golden text up to the limit itself, which is still accepted.
  EXPECT_TRUE(read_handoff_request(at_limit).ok());
  // One more space would be harmless as JSON, so the separate limit code shows that the size was
  // the reason.
  auto over = read_handoff_request(at_limit + " ");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, kGuardianPipeLimit);
}

// Reading checks the form of a request; this checks its candidate against the guardian's own
// version, sequence, commit and policy. Each row spoils one field of a request that would pass.
TEST(HandoffRequest, GuardianVerification) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*edit)(HandoffBinding&);
  };
  // The target must be newer in both version and sequence, so equal values, 0.5.104 and 104, are
  // refused. Sequences must stay below 2^53, and a size of 17179869185, which is 2^34 + 1, is too
  // large. Digests are lowercase hex, so 64 capital D characters fail, and so does an empty one.
  const Case refused[] = {
      {"app id", [](HandoffBinding& b) { b.app_id = "app.vexlo.other"; }},
      {"channel", [](HandoffBinding& b) { b.channel = "stable"; }},
      {"platform", [](HandoffBinding& b) { b.platform = "windows-x86_64"; }},
      {"policy", [](HandoffBinding& b) { b.policy = std::string(64, 'b'); }},
      {"from version", [](HandoffBinding& b) { b.from_version = "0.5.103"; }},
      {"from sequence", [](HandoffBinding& b) { b.from_sequence = 103; }},
      {"from commit", [](HandoffBinding& b) { b.from_commit = std::string(40, 'f'); }},
      {"target not newer in version", [](HandoffBinding& b) { b.target_version = "0.5.104"; }},
      {"target not canonical", [](HandoffBinding& b) { b.target_version = "0.5.0105"; }},
      {"target not newer in sequence", [](HandoffBinding& b) { b.target_sequence = 104; }},
      {"target sequence 2^53", [](HandoffBinding& b) { b.target_sequence = 9007199254740992u; }},
      {"target commit", [](HandoffBinding& b) { b.target_commit = std::string(39, 'a'); }},
      {"payload digest", [](HandoffBinding& b) { b.payload_digest = std::string(64, 'D'); }},
      {"envelope digest", [](HandoffBinding& b) { b.envelope_digest.clear(); }},
      {"size 0", [](HandoffBinding& b) { b.artifact_size = 0; }},
      {"size 2^34+1", [](HandoffBinding& b) { b.artifact_size = 17179869185u; }},
      {"key id 129", [](HandoffBinding& b) { b.artifact_key_id = std::string(129, 'k'); }},
      {"key id non-ASCII", [](HandoffBinding& b) { b.artifact_key_id = "k\xC3\xA9"; }},
  };
  for (const Case& c : refused) {
    HandoffRequest r = good_request();
    c.edit(r.candidate);
    EXPECT_FALSE(verify_handoff_request(r, kOwn, kPolicy)) << c.what;
  }
  HandoffRequest r = good_request();
  // The longer accepted forms: a commit of 64 hex digits passes as well as one of 40, and a key id
  // may have 128 characters, while 129 were refused above.
  r.candidate.target_commit = std::string(64, 'a');
  r.candidate.artifact_key_id = std::string(128, 'k');
  EXPECT_TRUE(verify_handoff_request(r, kOwn, kPolicy));
  // Verification refuses operation 0 on its own, so a request that was built in memory and not
  // read from text is covered too.
  r.operation = 0;
  EXPECT_FALSE(verify_handoff_request(r, kOwn, kPolicy));
}

// A receipt holds three members and nothing else. The nonce "n" is written and read back, so the
// length rule for requests does not apply here.
TEST(ExitReceipt, WrittenFormAndWhatReadsBack) {
  const ExitReceipt receipt{77, "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", 0};
  const std::string golden = R"({"operation":77,"nonce":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}","code":0})";
  EXPECT_EQ(encode_exit_receipt(receipt), golden);
  EXPECT_EQ(read_exit_receipt(golden).value(), receipt);
  // Exit codes can be negative and keep their sign.
  EXPECT_EQ(encode_exit_receipt(ExitReceipt{1, "n", -3}), R"({"operation":1,"nonce":"n","code":-3})");

  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // The order of members is free, but each must occur exactly once and have its own type. The code
  // must be written as an integer, so 0.0 is refused although its value is 0, and an array with
  // the right values in order is no substitute for the object.
  const Case cases[] = {
      {"members reordered", R"({"code":0,"nonce":"n","operation":1})", true},
      {"a fourth member", R"({"operation":1,"nonce":"n","code":0,"x":null})", false},
      {"a member twice", R"({"operation":1,"operation":1,"nonce":"n","code":0})", false},
      {"without the code", R"({"operation":1,"nonce":"n"})", false},
      {"negative operation", R"({"operation":-1,"nonce":"n","code":0})", false},
      {"fractional code", R"({"operation":1,"nonce":"n","code":0.0})", false},
      {"number for the nonce", R"({"operation":1,"nonce":5,"code":0})", false},
      {"positional form", R"([1,"n",0])", false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(read_exit_receipt(c.text).ok(), c.accepted) << c.what;
}

}  // namespace
}  // namespace vexlo::updater
