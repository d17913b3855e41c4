#pragma once
// Records that cross from the running program to its update guardian: the
// `HandoffRequest` with the program's and its web views' `ProcessIdentity`
// and the `HandoffBinding` to the verified candidate.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/updater/update_records.h"

namespace vexlo::updater {

inline constexpr const char* kGuardianPipeLimit = "UPDATE_GUARDIAN_PIPE_LIMIT";
inline constexpr const char* kGuardianRequestInvalid = "UPDATE_GUARDIAN_REQUEST_INVALID";

inline constexpr std::size_t kMaxHandoffRequestBytes = 8192;
inline constexpr std::uint8_t kHandoffProtocolVersion = 2;
inline constexpr std::size_t kMaxBrowserProcesses = 64;

// One process instance: an id alone can be reused after the process ends,
// the id with the process's start time cannot. `created` is the start time
// as the system reports it (on Linux the start time in clock ticks since
// boot, field 22 of /proc/<pid>/stat).
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::uint64_t created = 0;

  bool operator==(const ProcessIdentity&) const = default;
};

struct HandoffBinding {
  std::string app_id;
  std::string channel;
  std::string platform;
  std::string policy;
  std::string from_version;
  std::uint64_t from_sequence = 0;
  std::string from_commit;
  std::string target_version;
  std::uint64_t target_sequence = 0;
  std::string target_commit;
  std::string payload_digest;
  std::string artifact_sha256;
  std::uint64_t artifact_size = 0;
  std::string artifact_key_id;
  std::string envelope_digest;

  bool operator==(const HandoffBinding&) const = default;
};

struct HandoffRequest {
  std::uint8_t version = 0;
  std::uint64_t operation = 0;
  std::string nonce;
  std::filesystem::path root;
  ProcessIdentity parent;
  std::vector<ProcessIdentity> browsers;
  HandoffBinding candidate;

  bool operator==(const HandoffRequest&) const = default;
};

// The committed program's receipt of its own end, which the guardian reads
// in place of an exit code it cannot see.
struct ExitReceipt {
  std::uint64_t operation = 0;
  std::string nonce;
  std::int32_t code = 0;

  bool operator==(const ExitReceipt&) const = default;
};

// 32 to 64 of digits, A-F, a-f, "-", "{" and "}".
bool handoff_nonce_well_formed(std::string_view nonce);

Status read_json(const json::Node& node, ProcessIdentity& out);
Status read_json(const json::Node& node, HandoffBinding& out);
Status read_json(const json::Node& node, HandoffRequest& out);
void write_json(const ProcessIdentity& identity, json::Writer& w);
void write_json(const HandoffBinding& binding, json::Writer& w);

// Compact JSON without a line feed (it travels as one line). Fails with
// UPDATE_GUARDIAN_REQUEST_INVALID, "path contains invalid UTF-8 characters",
// when the root's text is not UTF-8.
Result<std::string> encode_handoff_request(const HandoffRequest& request);

// UPDATE_GUARDIAN_PIPE_LIMIT past 8192 bytes (nothing is read), otherwise
// UPDATE_GUARDIAN_REQUEST_INVALID for a text that does not read or fails the
// checks of the request's own fields. The reader's text is dropped.
Result<HandoffRequest> read_handoff_request(std::string_view bytes);

// Compact JSON. Only an object of exactly the three members reads back.
std::string encode_exit_receipt(const ExitReceipt& receipt);
Result<ExitReceipt> read_exit_receipt(std::string_view bytes);

// The guardian's test of a request against its own release head and the
// expected policy digest: the request checks again, and the binding's forms.
bool verify_handoff_request(const HandoffRequest& request, const Head& own, std::string_view policy_digest);

}  // namespace vexlo::updater
