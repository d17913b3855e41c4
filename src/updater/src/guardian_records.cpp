#include "vexlo/updater/guardian_records.h"

#include "vexlo/updater/encoding.h"
#include "vexlo/updater/release_manifest.h"
#include "vexlo/updater/release_policy.h"
#include "vexlo/updater/semver.h"
#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {
namespace {

constexpr std::size_t kMaxArtifactKeyIdBytes = 128;

// The request's own fields, checked on reading and again by the guardian.
bool request_fields_ok(const HandoffRequest& r) {
  return r.version == kHandoffProtocolVersion && r.operation != 0 && handoff_nonce_well_formed(r.nonce) &&
         r.root.is_absolute() && !r.browsers.empty() && r.browsers.size() <= kMaxBrowserProcesses;
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void write_identity(const ProcessIdentity& p, json::Writer& w) {
  w.begin_object().member("pid", p.pid).member("created", p.created).end_object();
}

void write_binding(const HandoffBinding& b, json::Writer& w) {
  w.begin_object()
      .member("app_id", b.app_id)
      .member("channel", b.channel)
      .member("platform", b.platform)
      .member("policy", b.policy)
      .member("from_version", b.from_version)
      .member("from_sequence", b.from_sequence)
      .member("from_commit", b.from_commit)
      .member("target_version", b.target_version)
      .member("target_sequence", b.target_sequence)
      .member("target_commit", b.target_commit)
      .member("payload_digest", b.payload_digest)
      .member("artifact_sha256", b.artifact_sha256)
      .member("artifact_size", b.artifact_size)
      .member("artifact_key_id", b.artifact_key_id)
      .member("envelope_digest", b.envelope_digest)
      .end_object();
}

}  // namespace

Status read_json(const json::Node& node, ProcessIdentity& out) {
  return json::RecordReader("ProcessIdentity")
      .required("pid", out.pid)
      .required("created", out.created)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const json::Node& node, HandoffBinding& out) {
  return json::RecordReader("HandoffBinding")
      .required("app_id", out.app_id)
      .required("channel", out.channel)
      .required("platform", out.platform)
      .required("policy", out.policy)
      .required("from_version", out.from_version)
      .required("from_sequence", out.from_sequence)
      .required("from_commit", out.from_commit)
      .required("target_version", out.target_version)
      .required("target_sequence", out.target_sequence)
      .required("target_commit", out.target_commit)
      .required("payload_digest", out.payload_digest)
      .required("artifact_sha256", out.artifact_sha256)
      .required("artifact_size", out.artifact_size)
      .required("artifact_key_id", out.artifact_key_id)
      .required("envelope_digest", out.envelope_digest)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const json::Node& node, HandoffRequest& out) {
  return json::RecordReader("HandoffRequest")
      .required("version", out.version)
      .required("operation", out.operation)
      .required("nonce", out.nonce)
      .field("root", json::Presence::Required, [&out](const json::Node& n) { return read_path(n, out.root); })
      .required("parent", out.parent)
      .required("browsers", out.browsers)
      .required("candidate", out.candidate)
      .deny_unknown_fields()
      .read(node);
}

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
  const std::string& root = request.root.native();
  if (!is_valid_utf8(root)) return make_error(kGuardianRequestInvalid, kInvalidPathText);
  json::Writer w;
  w.begin_object()
      .member("version", request.version)
      .member("operation", request.operation)
      .member("nonce", request.nonce)
      .member("root", root)
      .key("parent");
  write_identity(request.parent, w);
  w.key("browsers").begin_array();
  for (const ProcessIdentity& p : request.browsers) write_identity(p, w);
  w.end_array().key("candidate");
  write_binding(request.candidate, w);
  w.end_object();
  return w.take();
}

Result<HandoffRequest> read_handoff_request(std::string_view bytes) {
  if (bytes.size() > kMaxHandoffRequestBytes)
    return make_error(kGuardianPipeLimit, "the update hand-off request is longer than 8192 bytes");
  auto request = read_record<HandoffRequest>(bytes);
  if (!request.ok() || !request_fields_ok(*request))
    return make_error(kGuardianRequestInvalid, "the update hand-off request is not valid");
  return std::move(*request);
}

bool verify_handoff_request(const HandoffRequest& request, const Head& own, std::string_view policy_digest) {
  if (!request_fields_ok(request)) return false;
  const HandoffBinding& b = request.candidate;
  if (b.app_id != kAppId || b.channel != build_channel() || b.platform != kPlatform) return false;
  if (!is_lower_hex(policy_digest, 64) || b.policy != policy_digest) return false;
  if (b.from_version != own.version || b.from_sequence != own.sequence || b.from_commit != own.commit) return false;
  auto own_version = parse_version(own.version);
  auto target_version = parse_canonical_version(b.target_version);
  if (!own_version || !target_version || !(*target_version > *own_version)) return false;
  if (b.target_sequence <= own.sequence || b.target_sequence > kMaxReleaseSequence) return false;
  if (!is_lower_hex(b.target_commit, 40) && !is_lower_hex(b.target_commit, 64)) return false;
  if (!is_lower_hex(b.payload_digest, 64) || !is_lower_hex(b.artifact_sha256, 64) ||
      !is_lower_hex(b.envelope_digest, 64))
    return false;
  if (b.artifact_size < 1 || b.artifact_size > kMaxArtifactSize) return false;
  if (b.artifact_key_id.empty() || b.artifact_key_id.size() > kMaxArtifactKeyIdBytes || !is_ascii(b.artifact_key_id))
    return false;
  return true;
}

}  // namespace vexlo::updater
