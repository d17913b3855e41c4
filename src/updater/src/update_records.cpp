#include "vexlo/updater/update_records.h"

#include "vexlo/updater/encoding.h"
#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {
namespace {

using json::Kind;
using json::Node;

enum class StageTag { BootstrapPending, Established, InstallPending };

Status read_stage_tag(const Node& n, StageTag& out) {
  if (n.kind != Kind::String) return json::invalid_type(n, "a stage name");
  if (n.string_value == "bootstrapPending") out = StageTag::BootstrapPending;
  else if (n.string_value == "established") out = StageTag::Established;
  else if (n.string_value == "installPending") out = StageTag::InstallPending;
  else
    return json::custom_error("unknown variant `" + n.string_value +
                                  "`, expected one of `bootstrapPending`, `established`, `installPending`",
                              n);
  return {};
}

Stage unit_stage(StageTag tag) {
  if (tag == StageTag::BootstrapPending) return Stage{BootstrapPending{}};
  return Stage{Established{}};
}

// The members beside the tag were taken up whole before any is interpreted,
// so the tag may come last.
Status read_install_pending_members(const Node& object, const std::vector<const std::pair<std::string, Node>*>& members,
                                    Stage& out) {
  std::optional<Head> from;
  std::optional<Target> target;
  for (const auto* member : members) {
    const auto& [name, value] = *member;
    if (name == "from") {
      if (from) return json::duplicate_field("from", value);
      Head head;
      VX_TRY(read_json(value, head));
      from = std::move(head);
    } else if (name == "target") {
      if (target) return json::duplicate_field("target", value);
      Target t;
      VX_TRY(read_json(value, t));
      target = std::move(t);
    } else {
      return json::unknown_field(name, {"from", "target"}, value);
    }
  }
  if (!from) return json::missing_field("from", object);
  if (!target) return json::missing_field("target", object);
  out = Stage{InstallPending{std::move(*from), std::move(*target)}};
  return {};
}

Status read_install_pending_elements(const Node& array, Stage& out) {
  InstallPending pending;
  if (array.items.size() > 1) VX_TRY(read_json(array.items[1], pending.from));
  if (array.items.size() > 2) VX_TRY(read_json(array.items[2], pending.target));
  if (array.items.size() != 3)
    return json::invalid_length(array.items.size() - 1, "two elements beside the tag", array);
  out = Stage{std::move(pending)};
  return {};
}

}  // namespace

Status read_json(const Node& node, Head& out) {
  return json::RecordReader("Head")
      .required("version", out.version)
      .required("sequence", out.sequence)
      .required("commit", out.commit)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const Node& node, Target& out) {
  return json::RecordReader("Target")
      .required("head", out.head)
      .required("payload_digest", out.payload_digest)
      .required("artifact_sha256", out.artifact_sha256)
      .required("artifact_size", out.artifact_size)
      .required("artifact_key_id", out.artifact_key_id)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const Node& node, Floor& out) {
  return json::RecordReader("Floor")
      .required("sequence", out.sequence)
      .required("version", out.version)
      .required("digest", out.digest)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const Node& node, BuildManifest& out) {
  return json::RecordReader("BuildManifest")
      .required("schema", out.schema)
      .required("app_id", out.app_id)
      .required("channel", out.channel)
      .required("platform", out.platform)
      .required("version", out.version)
      .required("release_sequence", out.release_sequence)
      .required("source_commit", out.source_commit)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const Node& node, PolicyBaseline& out) {
  return json::RecordReader("PolicyBaseline")
      .required("schema", out.schema)
      .required("policy", out.policy)
      .required("baseline_version", out.baseline_version)
      .required("baseline_sequence", out.baseline_sequence)
      .optional("floor", out.floor)
      .deny_unknown_fields()
      .read(node);
}

Status read_json(const Node& node, Stage& out) {
  StageTag tag{};
  if (node.kind == Kind::Object) {
    const Node* tag_node = nullptr;
    std::vector<const std::pair<std::string, Node>*> others;
    for (const auto& member : node.members) {
      if (member.first == "state") {
        if (tag_node) return json::duplicate_field("state", member.second);
        VX_TRY(read_stage_tag(member.second, tag));
        tag_node = &member.second;
      } else {
        others.push_back(&member);
      }
    }
    if (!tag_node) return json::missing_field("state", node);
    // Unit stages drop whatever else the object holds.
    if (tag != StageTag::InstallPending) {
      out = unit_stage(tag);
      return {};
    }
    return read_install_pending_members(node, others, out);
  }
  if (node.kind == Kind::Array) {
    if (node.items.empty()) return json::missing_field("state", node);
    VX_TRY(read_stage_tag(node.items[0], tag));
    if (tag != StageTag::InstallPending) {
      if (node.items.size() != 1) return json::invalid_length(node.items.size() - 1, "no elements beside the tag", node);
      out = unit_stage(tag);
      return {};
    }
    return read_install_pending_elements(node, out);
  }
  return json::invalid_type(node, "a stage object or array");
}

Status read_json(const Node& node, EnrollmentRecord& out) {
  return json::RecordReader("EnrollmentRecord")
      .required("schema", out.schema)
      .required("policy", out.policy)
      .field("checkpoint_directory", json::Presence::Required,
             [&out](const Node& n) { return read_path(n, out.checkpoint_directory); })
      .required("initial", out.initial)
      .required("installed_head", out.installed_head)
      .optional("installed_receipt", out.installed_receipt)
      .required("stage", out.stage)
      .deny_unknown_fields()
      .read(node);
}

Result<BuildManifest> parse_build_manifest(std::string_view text) { return read_record<BuildManifest>(text); }

Result<PolicyBaseline> parse_policy_baseline(std::string_view bytes) { return read_record<PolicyBaseline>(bytes); }

Result<EnrollmentRecord> parse_enrollment_record(std::string_view bytes) {
  return read_record<EnrollmentRecord>(bytes);
}

Result<json::Value> parse_json_value(std::string_view bytes) { return json::parse_value(bytes, record_parse_options()); }

void write_head(const Head& head, json::Writer& w) {
  w.begin_object().member("version", head.version).member("sequence", head.sequence).member("commit", head.commit);
  w.end_object();
}

void write_target(const Target& target, json::Writer& w) {
  w.begin_object().key("head");
  write_head(target.head, w);
  w.member("payload_digest", target.payload_digest)
      .member("artifact_sha256", target.artifact_sha256)
      .member("artifact_size", target.artifact_size)
      .member("artifact_key_id", target.artifact_key_id)
      .end_object();
}

void write_floor(const Floor& floor, json::Writer& w) {
  w.begin_object().member("sequence", floor.sequence).member("version", floor.version).member("digest", floor.digest);
  w.end_object();
}

void write_stage(const Stage& stage, json::Writer& w) {
  w.begin_object();
  if (std::holds_alternative<BootstrapPending>(stage.value)) {
    w.member("state", "bootstrapPending");
  } else if (std::holds_alternative<Established>(stage.value)) {
    w.member("state", "established");
  } else {
    const auto& pending = std::get<InstallPending>(stage.value);
    w.member("state", "installPending").key("from");
    write_head(pending.from, w);
    w.key("target");
    write_target(pending.target, w);
  }
  w.end_object();
}

std::string write_policy_baseline(const PolicyBaseline& baseline) {
  json::Writer w;
  w.begin_object()
      .member("schema", baseline.schema)
      .member("policy", baseline.policy)
      .member("baseline_version", baseline.baseline_version)
      .member("baseline_sequence", baseline.baseline_sequence)
      .key("floor");
  if (baseline.floor) write_floor(*baseline.floor, w);
  else w.null();
  w.end_object();
  return w.take();
}

Result<std::string> write_enrollment_record(const EnrollmentRecord& record) {
  const std::string& directory = record.checkpoint_directory.native();
  if (!is_valid_utf8(directory)) return make_error(kRecordUnwritable, kInvalidPathText);
  json::Writer w;
  w.begin_object()
      .member("schema", record.schema)
      .member("policy", record.policy)
      .member("checkpoint_directory", directory)
      .key("initial");
  write_head(record.initial, w);
  w.key("installed_head");
  write_head(record.installed_head, w);
  w.key("installed_receipt");
  if (record.installed_receipt) write_target(*record.installed_receipt, w);
  else w.null();
  w.key("stage");
  write_stage(record.stage, w);
  w.end_object();
  return w.take();
}

}  // namespace vexlo::updater
