// vexlo-update-verify run as a child process on envelopes signed by minisign.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "fixtures.h"
#include "vexlo/core/digest.h"
#include "vexlo/updater/release_policy.h"

namespace vexlo::updater {
namespace {

using testing::ReleaseFixture;

// Runs the verifier program through a shell and checks what its caller sees: the exit status and
// the text it prints. The helpers build the argument string from the shared fixture's keys and
// from envelopes written to files, and run_tool turns one command line into a ToolRun. A table
// then pairs arguments with the expected status and a piece of the output, and a last test feeds
// in a file that is too long.
struct ToolRun {
  // Stays -1 when the pipe cannot be opened, a value that no row of the table expects.
  int status = -1;
  std::string out;
};

ToolRun run_tool(const std::string& args) {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  const std::string tool = std::string(build ? build : ".") + "/vexlo-update-verify";
  // Only the tool's path is quoted here, so callers quote the paths inside args themselves. 2>&1
  // merges the error stream into the pipe, so a refusal is found whichever stream it was printed
  // to.
  const std::string command = "'" + tool + "' " + args + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // pclose waits for the child and returns a raw wait status, not the exit code; a child ended by
  // a signal has no exit code and is reported as -1.
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::string keys() {
  const ReleaseFixture& fx = ReleaseFixture::shared();
  return "--envelope-key '" + fx.envelope_key.pub.string() + "' --artifact-key '" + fx.artifact_key.pub.string() +
         "' --endpoint " + std::string(testing::kTestEndpoint);
}

std::string envelope_file(const std::string& envelope) { return "'" + testing::write_file("envelope", envelope) + "'"; }

std::string policy_digest() { return build_release_policy(ReleaseFixture::shared().inputs())->policy_digest; }

TEST(UpdateVerifyTool, ExitCodes) {
  ReleaseFixture& fx = ReleaseFixture::shared();
  const std::string payload = testing::manifest_json(fx.fields(105, "0.5.105"));
  const std::string good = envelope_file(fx.envelope_of_payload(payload, fx.envelope_key));
  // A floor argument is sequence:version:payload digest:policy digest, and this one describes the
  // good envelope itself.
  const std::string floor_here = "105:0.5.105:" + sha256_hex(payload) + ":" + policy_digest();
  testing::ManifestFields resigned = fx.fields(105, "0.5.105");
  resigned.notes = "same release, other bytes";

  struct Case {
    const char* what;
    std::string args;
    int status;
    const char* says;
  };
  // For refusals that print an UpdateFault, the status is ten plus the fault number: fault 3 exits
  // with 13 and fault 4 with 14. Building the table writes the envelope files before the first
  // run, so they must not share a path.
  const Case cases[] = {
      {"good envelope", good + " --running 0.5.104:104 " + keys(), 0, "verified: version 0.5.105 sequence 105"},
      {"manifest signed with the artifact key",
       envelope_file(fx.envelope(fx.fields(105, "0.5.105"), fx.artifact_key)) + " --running 0.5.104:104 " + keys(), 13,
       "UpdateFault 3 (release envelope refused): Signature"},
      {"legacy signature",
       envelope_file(fx.envelope(fx.fields(105, "0.5.105"), fx.envelope_key, true)) + " --running 0.5.104:104 " +
           keys(),
       13, "UpdateFault 3 (release envelope refused): Signature"},
      {"sequence not newer", good + " --running 0.5.105:105 " + keys(), 14, "UpdateFault 4"},
      {"same version at a higher sequence", good + " --running 0.5.105:104 " + keys(), 14, "NotNewer"},
      {"the floor release again", good + " --running 0.5.104:104 --floor " + floor_here + " " + keys(), 0,
       "verified"},
      {"re-signed payload at the floor's sequence",
       envelope_file(fx.envelope(resigned, fx.envelope_key)) + " --running 0.5.104:104 --floor " + floor_here + " " +
           keys(),
       13, "UpdateFault 3 (release envelope refused): BelowFloor"},
      {"floor recorded under another policy",
       good + " --running 0.5.104:104 --floor 105:0.5.105:" + sha256_hex(payload) + ":" + std::string(64, 'e') + " " +
           keys(),
       12, "UpdateFault 2"},
      {"identical keys", good + " --running 0.5.104:104 --envelope-key '" + fx.envelope_key.pub.string() +
                             "' --artifact-key '" + fx.envelope_key.pub.string() + "' --endpoint " +
                             std::string(testing::kTestEndpoint),
       10, "UpdateFault 0"},
      {"invalid running release", good + " --running 0.5.104:0 " + keys(), 10, "UpdateFault 0"},
      {"no running release", good + " " + keys(), 64, "usage"},
      {"missing envelope file", "/nonexistent/envelope.json --running 0.5.104:104 " + keys(), 66, "cannot read"},
  };
  for (const Case& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.what << "\n" << run.out;
  }
}

TEST(UpdateVerifyTool, OversizedEnvelopeIsRefusedNotRead) {
  // The file holds nothing but spaces, so TooLarge shows that its length is judged before its
  // content.
  const ToolRun run = run_tool(envelope_file(std::string(200000, ' ')) + " --running 0.5.104:104 " + keys());
  EXPECT_EQ(run.status, 13) << run.out;
  EXPECT_NE(run.out.find("TooLarge"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace vexlo::updater
