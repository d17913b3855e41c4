/*
 * Reads, writes and checks the JSON records of an update hand-off: the request, with its processes
 * and candidate, and the exit receipt. One field list per record serves both reading and writing,
 * so the two directions use the same names. Reading a request establishes its form;
 * verify_handoff_request then repeats those checks and compares the candidate with the running
 * build and its policy. Neither step replaces the other.
 */
#include "vexlo/updater/guardian_records.h"

#include "vexlo/core/json_fields.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/semver.h"
#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {
namespace {

using json::Absent;

constexpr std::size_t kMaxArtifactKeyIdBytes = 128;

// The request's own fields, checked on reading and again by the guardian.
bool request_fields_ok(const HandoffRequest& r) {
  // Operation 0 and an empty browser list are refused. The root must be absolute, since a relative
  // one would depend on the working directory of the process that reads it.
  return r.version == kHandoffProtocolVersion && r.operation != 0 && handoff_nonce_well_formed(r.nonce) &&
         r.root.is_absolute() && !r.browsers.empty() && r.browsers.size() <= kMaxBrowserProcesses;
}

bool is_ascii(std::string_view s) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the comparison.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

constexpr auto kIdentityFields = [](auto& s, auto&& field) {
  field("pid", s.pid, Absent::Fails);
  field("created", s.created, Absent::Fails);
};

// These names are the format both processes share. A missing field fails and so does an unknown
// one, so adding or renaming a field here makes requests unreadable to a program built with the
// old list.
constexpr auto kBindingFields = [](auto& s, auto&& field) {
  field("app_id", s.app_id, Absent::Fails);
  field("channel", s.channel, Absent::Fails);
  field("platform", s.platform, Absent::Fails);
  field("policy", s.policy, Absent::Fails);
  field("from_version", s.from_version, Absent::Fails);
  field("from_sequence", s.from_sequence, Absent::Fails);
  field("from_commit", s.from_commit, Absent::Fails);
  field("target_version", s.target_version, Absent::Fails);
  field("target_sequence", s.target_sequence, Absent::Fails);
  field("target_commit", s.target_commit, Absent::Fails);
  field("payload_digest", s.payload_digest, Absent::Fails);
  field("artifact_sha256", s.artifact_sha256, Absent::Fails);
  field("artifact_size", s.artifact_size, Absent::Fails);
  field("artifact_key_id", s.artifact_key_id, Absent::Fails);
  field("envelope_digest", s.envelope_digest, Absent::Fails);
};

constexpr auto kRequestFields = [](auto& s, auto&& field) {
  field("version", s.version, Absent::Fails);
  field("operation", s.operation, Absent::Fails);
  field("nonce", s.nonce, Absent::Fails);
  // The path goes through its own reader and writer; encode_handoff_request checks beforehand that
  // its bytes are UTF-8.
  field("root", json::custom(s.root, read_path, write_path), Absent::Fails);
  field("parent", s.parent, Absent::Fails);
  field("browsers", s.browsers, Absent::Fails);
  field("candidate", s.candidate, Absent::Fails);
};

constexpr auto kExitReceiptFields = [](auto& s, auto&& field) {
  field("operation", s.operation, Absent::Fails);
  field("nonce", s.nonce, Absent::Fails);
  field("code", s.code, Absent::Fails);
};

}  // namespace

Status read_json(const json::Node& node, ProcessIdentity& out) {
  return json::read_record("ProcessIdentity", node, out, kIdentityFields, json::Unknown::Fails);
}

Status read_json(const json::Node& node, HandoffBinding& out) {
  return json::read_record("HandoffBinding", node, out, kBindingFields, json::Unknown::Fails);
}

Status read_json(const json::Node& node, HandoffRequest& out) {
  return json::read_record("HandoffRequest", node, out, kRequestFields, json::Unknown::Fails);
}

void write_json(const ProcessIdentity& identity, json::Writer& w) { json::write_record(identity, w, kIdentityFields); }

void write_json(const HandoffBinding& binding, json::Writer& w) { json::write_record(binding, w, kBindingFields); }

// Checks length and alphabet, not where the dashes and braces stand. A GUID fits in its usual
// forms: 32 digits, 36 characters with dashes or 38 with braces, in either case.
bool handoff_nonce_well_formed(std::string_view nonce) {
  if (nonce.size() < 32 || nonce.size() > 64) return false;
  for (char c : nonce) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-' ||
                    c == '{' || c == '}';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> encode_handoff_request(const HandoffRequest& request) {
  // A Linux path may hold arbitrary bytes, but JSON text must be Unicode, so such a root is
  // refused instead of being altered. The other fields are written as given; their rules are
  // applied on reading.
  if (!is_valid_utf8(request.root.native())) return make_error(kGuardianRequestInvalid, kInvalidPathText);
  json::Writer w;
  json::write_record(request, w, kRequestFields);
  return w.take();
}

Result<HandoffRequest> read_handoff_request(std::string_view bytes) {
  // Checked before parsing, and with a code of its own, so an overlong request can be told from a
  // malformed one.
  if (bytes.size() > kMaxHandoffRequestBytes)
    return make_error(kGuardianPipeLimit, "the update hand-off request is longer than 8192 bytes");
  auto request = read_record<HandoffRequest>(bytes);
  if (!request.ok() || !request_fields_ok(*request))
    return make_error(kGuardianRequestInvalid, "the update hand-off request is not valid");
  return std::move(*request);
}

std::string encode_exit_receipt(const ExitReceipt& receipt) {
  json::Writer w;
  json::write_record(receipt, w, kExitReceiptFields);
  return w.take();
}

Result<ExitReceipt> read_exit_receipt(std::string_view bytes) {
  VX_ASSIGN_OR_RETURN(json::Node node, json::parse_document(bytes));
  // The program writes the object form only; a list of three is not its receipt.
  if (node.kind != json::Kind::Object) return json::invalid_type(node, "struct ExitReceipt");
  // The operation and nonce are returned as read; matching them to the request that was sent is
  // left to the caller.
  ExitReceipt receipt;
  VX_TRY(json::read_record("ExitReceipt", node, receipt, kExitReceiptFields, json::Unknown::Fails));
  return receipt;
}

// Here own is the head of the build doing the check, so the request's claims about the starting
// release are compared with it and not taken as given.
bool verify_handoff_request(const HandoffRequest& request, const Head& own, std::string_view policy_digest) {
  if (!request_fields_ok(request)) return false;
  const HandoffBinding& b = request.candidate;
  if (b.app_id != kAppId || b.channel != build_channel() || b.platform != kPlatform) return false;
  // The expected digest is checked for form too, so an empty one cannot match an empty policy
  // field in the request.
  if (!is_lower_hex(policy_digest, 64) || b.policy != policy_digest) return false;
  if (b.from_version != own.version || b.from_sequence != own.sequence || b.from_commit != own.commit) return false;
  auto own_version = parse_version(own.version);
  auto target_version = parse_canonical_version(b.target_version);
  // The target must be higher in both version and sequence. From 1.2.0 at sequence 10, a target of
  // 1.3.0 at 11 passes, while 1.3.0 at 10 fails on the next line.
  if (!own_version || !target_version || !(*target_version > *own_version)) return false;
  if (b.target_sequence <= own.sequence || b.target_sequence > kMaxReleaseSequence) return false;
  if (!is_lower_hex(b.target_commit, 40) && !is_lower_hex(b.target_commit, 64)) return false;
  // These checks cover form alone; no file or envelope is read here to confirm the digests.
  if (!is_lower_hex(b.payload_digest, 64) || !is_lower_hex(b.artifact_sha256, 64) ||
      !is_lower_hex(b.envelope_digest, 64))
    return false;
  if (b.artifact_size < 1 || b.artifact_size > kMaxArtifactSize) return false;
  if (b.artifact_key_id.empty() || b.artifact_key_id.size() > kMaxArtifactKeyIdBytes || !is_ascii(b.artifact_key_id))
    return false;
  return true;
}

}  // namespace vexlo::updater
