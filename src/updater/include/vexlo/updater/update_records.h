#pragma once
// The updater's durable records and the build's own identity record:
// `BuildManifest`, `PolicyBaseline`, `Floor`, `Head`, `Target`,
// `EnrollmentRecord` and its `Stage`.
//
// Reading is strict (see strict_json.h): object form with members in any
// order or the positional array form with every member in declaration order,
// optional members given as null there. Writing is compact, object form,
// members in declaration order, optional members written as null. Readers
// check form and types only; the owners of the records check the values
// (record_checks.h). A reader's failure text is never shown or stored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::updater {

struct Head {
  std::string version;
  std::uint64_t sequence = 0;
  std::string commit;

  bool operator==(const Head&) const = default;
};

struct Target {
  Head head;
  std::string payload_digest;
  std::string artifact_sha256;
  std::uint64_t artifact_size = 0;
  std::string artifact_key_id;

  bool operator==(const Target&) const = default;
};

struct Floor {
  std::uint64_t sequence = 0;
  std::string version;
  std::string digest;

  bool operator==(const Floor&) const = default;
};

struct BuildManifest {
  std::uint32_t schema = 0;
  std::string app_id;
  std::string channel;
  std::string platform;
  std::string version;
  std::uint64_t release_sequence = 0;
  std::string source_commit;

  bool operator==(const BuildManifest&) const = default;
};

struct PolicyBaseline {
  std::uint32_t schema = 0;
  std::string policy;
  std::string baseline_version;
  std::uint64_t baseline_sequence = 0;
  std::optional<Floor> floor;

  bool operator==(const PolicyBaseline&) const = default;
};

struct BootstrapPending {
  bool operator==(const BootstrapPending&) const = default;
};
struct Established {
  bool operator==(const Established&) const = default;
};
struct InstallPending {
  Head from;
  Target target;

  bool operator==(const InstallPending&) const = default;
};

// Tagged by the member "state"; the alternative is the tag.
struct Stage {
  std::variant<BootstrapPending, Established, InstallPending> value;

  bool operator==(const Stage&) const = default;
};

struct EnrollmentRecord {
  std::uint32_t schema = 0;
  std::string policy;
  std::filesystem::path checkpoint_directory;
  Head initial;
  Head installed_head;
  std::optional<Target> installed_receipt;
  Stage stage;

  bool operator==(const EnrollmentRecord&) const = default;
};

// Record readers over a parsed document (found by the JSON layer through
// argument-dependent lookup).
Status read_json(const json::Node& node, Head& out);
Status read_json(const json::Node& node, Target& out);
Status read_json(const json::Node& node, Floor& out);
Status read_json(const json::Node& node, BuildManifest& out);
Status read_json(const json::Node& node, PolicyBaseline& out);
Status read_json(const json::Node& node, Stage& out);
Status read_json(const json::Node& node, EnrollmentRecord& out);

// Entry points: exactly one value from the whole buffer.
Result<BuildManifest> parse_build_manifest(std::string_view text);
Result<PolicyBaseline> parse_policy_baseline(std::string_view bytes);
Result<EnrollmentRecord> parse_enrollment_record(std::string_view bytes);
// A dynamic value; in an object a repeated name keeps the value read last.
Result<json::Value> parse_json_value(std::string_view bytes);

// Writers: compact, object form, declaration order (the records' writers are
// found by the JSON layer the same way as their readers).
void write_json(const Head& head, json::Writer& w);
void write_json(const Target& target, json::Writer& w);
void write_json(const Floor& floor, json::Writer& w);
void write_stage(const Stage& stage, json::Writer& w);
std::string write_policy_baseline(const PolicyBaseline& baseline);
// Fails when the checkpoint directory's text is not UTF-8, before anything
// is produced.
Result<std::string> write_enrollment_record(const EnrollmentRecord& record);

// Error code of a record that cannot be written.
inline constexpr const char* kRecordUnwritable = "UPDATE_RECORD_UNWRITABLE";
inline constexpr const char* kInvalidPathText = "path contains invalid UTF-8 characters";

}  // namespace vexlo::updater
