/*
 * Reads and writes the updater's JSON records. A record's members are listed once in a field
 * lambda, which the reader and, where there is one, the writer both walk, so names and order
 * cannot drift apart. The stage is a tagged union and has its own code: the tag is read first,
 * then the members that belong to it. Reading checks shape and types only; relations between
 * values are left to the record checks.
 */
#include "vexlo/updater/update_records.h"

#include "vexlo/core/json_fields.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/strict_json.h"

namespace vexlo::updater {
namespace {

using json::Absent;
using json::Kind;
using json::Node;

// Mirrors the alternatives of Stage without their data, so the tag can be known before the data is
// read.
enum class StageTag { BootstrapPending, Established, InstallPending };

Status read_stage_tag(const Node& n, StageTag& out) {
  if (n.kind != Kind::String) return json::invalid_type(n, "a stage name");
  // These spellings must match those in write_stage, or a written record could not be read back.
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
  // Anything but BootstrapPending becomes Established, so callers must rule out InstallPending
  // first.
  if (tag == StageTag::BootstrapPending) return Stage{BootstrapPending{}};
  return Stage{Established{}};
}

// The members beside the tag were taken up whole before any is interpreted,
// so the tag may come last.
Status read_install_pending_members(const Node& object, const std::vector<const std::pair<std::string, Node>*>& members,
                                    Stage& out) {
  // The optionals record which members have been seen, which catches both a repeated member and an
  // absent one.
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
      // Strict for this stage only; the stages without data never get here.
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
  // Element 0 is the tag, so from is element 1 and target element 2. Present elements are read
  // before the length is checked, so a bad head in a two-element array is reported as such and not
  // as a wrong length.
  if (array.items.size() > 1) VX_TRY(read_json(array.items[1], pending.from));
  if (array.items.size() > 2) VX_TRY(read_json(array.items[2], pending.target));
  if (array.items.size() != 3)
    return json::invalid_length(array.items.size() - 1, "two elements beside the tag", array);
  out = Stage{std::move(pending)};
  return {};
}

// Every member of an updater record is named (optional ones as null), and
// nothing else is accepted.
constexpr auto kHeadFields = [](auto& s, auto&& field) {
  // The parameter s is const when writing and mutable when reading, which is why the lambda is
  // generic.
  field("version", s.version, Absent::Fails);
  field("sequence", s.sequence, Absent::Fails);
  field("commit", s.commit, Absent::Fails);
};

constexpr auto kTargetFields = [](auto& s, auto&& field) {
  // The head is a nested object, read and written through its own overloads.
  field("head", s.head, Absent::Fails);
  field("payload_digest", s.payload_digest, Absent::Fails);
  field("artifact_sha256", s.artifact_sha256, Absent::Fails);
  field("artifact_size", s.artifact_size, Absent::Fails);
  field("artifact_key_id", s.artifact_key_id, Absent::Fails);
};

constexpr auto kFloorFields = [](auto& s, auto&& field) {
  field("sequence", s.sequence, Absent::Fails);
  field("version", s.version, Absent::Fails);
  field("digest", s.digest, Absent::Fails);
};

constexpr auto kBuildManifestFields = [](auto& s, auto&& field) {
  // This list serves reading only; no writer for the build manifest is defined beside it.
  field("schema", s.schema, Absent::Fails);
  field("app_id", s.app_id, Absent::Fails);
  field("channel", s.channel, Absent::Fails);
  field("platform", s.platform, Absent::Fails);
  field("version", s.version, Absent::Fails);
  field("release_sequence", s.release_sequence, Absent::Fails);
  field("source_commit", s.source_commit, Absent::Fails);
};

constexpr auto kPolicyBaselineFields = [](auto& s, auto&& field) {
  field("schema", s.schema, Absent::Fails);
  field("policy", s.policy, Absent::Fails);
  field("baseline_version", s.baseline_version, Absent::Fails);
  field("baseline_sequence", s.baseline_sequence, Absent::Fails);
  field("floor", s.floor, Absent::Null);
};

// read_json is an overloaded name, so this wrapper gives json::custom one function with a fixed
// signature.
Status read_stage_member(const Node& n, Stage& out) { return read_json(n, out); }

constexpr auto kEnrollmentFields = [](auto& s, auto&& field) {
  field("schema", s.schema, Absent::Fails);
  field("policy", s.policy, Absent::Fails);
  // A path goes through read_path, which refuses anything but a string, and write_path, which
  // emits the native bytes. write_enrollment_record checks those bytes beforehand.
  field("checkpoint_directory", json::custom(s.checkpoint_directory, read_path, write_path), Absent::Fails);
  field("initial", s.initial, Absent::Fails);
  field("installed_head", s.installed_head, Absent::Fails);
  field("installed_receipt", s.installed_receipt, Absent::Null);
  field("stage", json::custom(s.stage, read_stage_member, write_stage), Absent::Fails);
};

}  // namespace

Status read_json(const Node& node, Head& out) {
  return json::read_record("Head", node, out, kHeadFields, json::Unknown::Fails);
}

Status read_json(const Node& node, Target& out) {
  return json::read_record("Target", node, out, kTargetFields, json::Unknown::Fails);
}

Status read_json(const Node& node, Floor& out) {
  return json::read_record("Floor", node, out, kFloorFields, json::Unknown::Fails);
}

Status read_json(const Node& node, BuildManifest& out) {
  return json::read_record("BuildManifest", node, out, kBuildManifestFields, json::Unknown::Fails);
}

Status read_json(const Node& node, PolicyBaseline& out) {
  return json::read_record("PolicyBaseline", node, out, kPolicyBaselineFields, json::Unknown::Fails);
}

// Accepts two forms: an object with a "state" member, or an array whose first element is the tag.
// {"state":"established"} and ["established"] give the same stage. write_stage produces the object
// form.
Status read_json(const Node& node, Stage& out) {
  StageTag tag{};
  if (node.kind == Kind::Object) {
    // Doubles as the mark that a tag was seen, so a second "state" is refused even if it repeats
    // the same name.
    const Node* tag_node = nullptr;
    std::vector<const std::pair<std::string, Node>*> others;
    for (const auto& member : node.members) {
      if (member.first == "state") {
        if (tag_node) return json::duplicate_field("state", member.second);
        VX_TRY(read_stage_tag(member.second, tag));
        tag_node = &member.second;
      } else {
        // Pointers into node.members avoid copying subtrees and stay valid because node is not
        // changed during the call.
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
      // Unlike the object form, the array form refuses extra elements: ["established", 1] fails
      // with length 1.
      if (node.items.size() != 1) return json::invalid_length(node.items.size() - 1, "no elements beside the tag", node);
      out = unit_stage(tag);
      return {};
    }
    return read_install_pending_elements(node, out);
  }
  return json::invalid_type(node, "a stage object or array");
}

Status read_json(const Node& node, EnrollmentRecord& out) {
  return json::read_record("EnrollmentRecord", node, out, kEnrollmentFields, json::Unknown::Fails);
}

// Success means the text has the right shape. read_identity still has to compare its values with
// this build.
Result<BuildManifest> parse_build_manifest(std::string_view text) { return read_record<BuildManifest>(text); }

Result<PolicyBaseline> parse_policy_baseline(std::string_view bytes) { return read_record<PolicyBaseline>(bytes); }

Result<EnrollmentRecord> parse_enrollment_record(std::string_view bytes) {
  return read_record<EnrollmentRecord>(bytes);
}

// Uses the parse options meant for records, but yields a plain tree without binding it to a
// struct.
Result<json::Value> parse_json_value(std::string_view bytes) { return json::parse_value(bytes, record_parse_options()); }

void write_json(const Head& head, json::Writer& w) { json::write_record(head, w, kHeadFields); }

void write_json(const Target& target, json::Writer& w) { json::write_record(target, w, kTargetFields); }

void write_json(const Floor& floor, json::Writer& w) { json::write_record(floor, w, kFloorFields); }

// Writes the tag first and then the data of that alternative. The last branch takes whatever is
// left as InstallPending, so a new alternative needs its own branch here, or std::get throws.
void write_stage(const Stage& stage, json::Writer& w) {
  w.begin_object();
  if (std::holds_alternative<BootstrapPending>(stage.value)) {
    w.member("state", "bootstrapPending");
  } else if (std::holds_alternative<Established>(stage.value)) {
    w.member("state", "established");
  } else {
    const auto& pending = std::get<InstallPending>(stage.value);
    // key writes the member name alone; the write_json call that follows must supply its value.
    w.member("state", "installPending").key("from");
    write_json(pending.from, w);
    w.key("target");
    write_json(pending.target, w);
  }
  w.end_object();
}

std::string write_policy_baseline(const PolicyBaseline& baseline) {
  json::Writer w;
  json::write_record(baseline, w, kPolicyBaselineFields);
  return w.take();
}

Result<std::string> write_enrollment_record(const EnrollmentRecord& record) {
  // File names on POSIX systems can hold arbitrary bytes, while JSON text must be valid UTF-8.
  // Checking before the writer starts means an unwritable path gives an error and no partial text.
  if (!is_valid_utf8(record.checkpoint_directory.native())) return make_error(kRecordUnwritable, kInvalidPathText);
  json::Writer w;
  json::write_record(record, w, kEnrollmentFields);
  return w.take();
}

}  // namespace vexlo::updater
