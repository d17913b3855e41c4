// vexlo-update-verify: checks a release envelope exactly as the updater's
// feed check does, against this build's release policy or against keys and an
// address given on the command line (for release rehearsals and tests).
//
// Exit status: 0 verified; 10 + N refused with UpdateFault N; 64 usage;
// 66 a named file cannot be read.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/envelope_verify.h"
#include "vexlo/updater/release_policy.h"

namespace {

using namespace vexlo::updater;

constexpr int kExitUsage = 64;
constexpr int kExitNoInput = 66;
// Added to the fault's number to form the exit status, so a fault numbered 3 exits with 13 and
// stays distinct from 0.
constexpr int kExitFaultBase = 10;
constexpr std::uint64_t kMaxKeyFileBytes = 4096;

const char* kUsage =
    "usage: vexlo-update-verify <envelope> --running <version>:<sequence>\n"
    "                           [--floor <sequence>:<version>:<digest>:<policy-digest>]\n"
    "                           [--envelope-key <minisign.pub>] [--artifact-key <minisign.pub>]\n"
    "                           [--endpoint <https-url>]\n"
    "Verifies a release envelope against the release policy (built in, or the keys and\n"
    "address given). Exit 0 when it verifies, 10+N when refused with UpdateFault N.\n";

int usage(std::string_view problem) {
  std::cerr << "vexlo-update-verify: " << problem << "\n" << kUsage;
  return kExitUsage;
}

// Gives nothing for an empty text, a sign, trailing characters or a number too large for 64 bits,
// so a caller needs only one test.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Keeps empty parts, so the number of parts is always the number of separators plus one: "1.4.0:"
// gives "1.4.0" and "". The loop runs one step past the last character to push the final part. The
// parts are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == sep) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

// A refusal is printed on stdout as a result of the check, while usage and file reading problems
// go to stderr. An empty detail drops the second colon.
int refused(UpdateFault fault, std::string_view detail) {
  std::cout << "refused: UpdateFault " << int(fault_value(fault)) << " (" << fault_name(fault) << ")";
  if (!detail.empty()) std::cout << ": " << detail;
  std::cout << "\n";
  return kExitFaultBase + fault_value(fault);
}

}  // namespace

// Checks run in a fixed order that decides which exit status wins: arguments, running release, key
// files, floor, then the envelope. A key file that cannot be read therefore ends the run before a
// malformed floor is noticed.
int main(int argc, char** argv) {
  std::optional<std::string> envelope_path;
  std::optional<std::string> running_text;
  std::optional<std::string> floor_text;
  std::optional<std::string> envelope_key_path;
  std::optional<std::string> artifact_key_path;
  std::optional<std::string> endpoint;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Captures i by reference, so taking a value also moves the argument loop past it. It fails
    // when no argument follows or the slot is already filled, which makes a repeated option a
    // usage error. The value itself is not looked at, even if it starts with two dashes.
    auto take = [&](std::optional<std::string>& slot) -> bool {
      if (i + 1 >= argc || slot) return false;
      slot = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--running") ok = take(running_text);
    else if (arg == "--floor") ok = take(floor_text);
    else if (arg == "--envelope-key") ok = take(envelope_key_path);
    else if (arg == "--artifact-key") ok = take(artifact_key_path);
    else if (arg == "--endpoint") ok = take(endpoint);
    else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!arg.starts_with("--") && !envelope_path) envelope_path = std::string(arg);
    else return usage("unexpected argument " + std::string(arg));
    if (!ok) return usage("option " + std::string(arg) + " needs one value, once");
  }
  if (!envelope_path) return usage("no envelope file given");
  if (!running_text) return usage("--running <version>:<sequence> is required");

  // For "1.4.0:57" the parts are the version "1.4.0" and the sequence 57. They point into
  // running_text, which lives until main returns.
  const auto running_parts = split(*running_text, ':');
  if (running_parts.size() != 2) return usage("--running takes <version>:<sequence>");
  const auto running_sequence = parse_u64(running_parts[1]);
  if (!running_sequence) return usage("the running sequence is not a number");

  // Starts from the built-in policy and replaces only what the command line names, so one key can
  // be overridden while the other key and the address stay built in.
  PolicyInputs inputs = built_in_policy_inputs();
  // Each pair joins an option's path to the policy field it fills. The field receives the base64
  // of the whole key file, not just of the key line inside it.
  for (auto [path, slot] : {std::pair{&envelope_key_path, &inputs.envelope_key_text},
                            std::pair{&artifact_key_path, &inputs.artifact_key_text}}) {
    if (!*path) continue;
    auto file = vexlo::fs::read_file_bounded(**path, kMaxKeyFileBytes);
    if (!file.ok()) {
      std::cerr << "vexlo-update-verify: cannot read " << **path << ": " << file.error().message << "\n";
      return kExitNoInput;
    }
    *slot = encode_base64(*file);
  }
  if (endpoint) inputs.endpoint = *endpoint;

  // Stays empty without --floor, and the verification then runs with no floor.
  std::optional<ReleaseFloor> floor;
  if (floor_text) {
    const auto parts = split(*floor_text, ':');
    // Only the part count and the sequence are checked here as usage errors; whether the version
    // and digests are acceptable is left to make_floor.
    if (parts.size() != 4) return usage("--floor takes <sequence>:<version>:<digest>:<policy-digest>");
    const auto sequence = parse_u64(parts[0]);
    if (!sequence) return usage("the floor sequence is not a number");
    auto made = make_floor(*sequence, parts[1], parts[2], parts[3]);
    // An unusable floor is an inconsistent checkpoint, as the updater sees it.
    if (!made) return refused(UpdateFault::Mismatch, "floor is not valid");
    floor = std::move(made.value());
  }

  auto bytes = vexlo::fs::read_file_bounded(*envelope_path, kMaxEnvelopeBytes + 1);
  // A file over the read limit counts as a refused envelope with a fault status, not as an
  // unreadable file; other read errors exit with 66.
  if (!bytes.ok()) {
    if (bytes.error().code == vexlo::fs::kFileTooLarge)
      return refused(envelope_fault(VerifyFailure::TooLarge), verify_failure_name(VerifyFailure::TooLarge));
    std::cerr << "vexlo-update-verify: cannot read " << *envelope_path << ": " << bytes.error().message << "\n";
    return kExitNoInput;
  }

  // Filled in by the verification when it can name the failure. If it stays empty, the detail is
  // chosen from the fault, and a fault other than the two tested below is printed without detail.
  std::optional<VerifyFailure> kind;
  auto verified = verify_update_envelope(inputs, running_parts[0], *running_sequence, *bytes, floor, &kind);
  if (!verified) {
    std::string_view detail;
    if (kind) detail = verify_failure_name(*kind);
    else if (fault_of(verified.error()) == UpdateFault::Refused) detail = "release policy or running release not valid";
    else if (fault_of(verified.error()) == UpdateFault::Mismatch)
      detail = "floor does not fit the policy or the running release";
    return refused(fault_of(verified.error()), detail);
  }

  std::cout << "verified: version " << verified->manifest.version << " sequence " << verified->sequence
            << "\npayload digest " << verified->payload_digest << "\npolicy digest " << verified->policy_digest
            << "\nartifact " << verified->manifest.platforms.linux_x86_64.url << " ("
            << verified->manifest.platforms.linux_x86_64.size << " bytes, sha256 "
            << verified->manifest.platforms.linux_x86_64.sha256 << ")\n";
  return 0;
}
