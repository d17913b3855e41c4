/*
 * Turns the JSON text of a grant record into a MediaGrantRecord and back. One field list per
 * record type serves both directions, so a field added to a list is both read and written. Parsing
 * first scans the raw text for minus signs, then builds the node tree, then fills the record while
 * a NumberSource over the same text supplies digits that a float would have lost. Writing walks
 * the same lists with a null NumberSource.
 */
#include "vexlo/media/grant_record.h"

#include <vector>

#include "vexlo/core/json_fields.h"

namespace vexlo::media {
namespace {

using json::Absent;
using json::Kind;
using json::Node;
using json::Unknown;

// Numbers past 64 bits reach the tree as floats; their digits are taken
// again from the text at the number's recorded end.
class NumberSource {
 public:
  explicit NumberSource(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }

  std::string_view token_at(const json::Position& pos) const {
    if (!pos.known() || pos.line > line_starts_.size() || pos.column == 0) return {};
    std::size_t end = line_starts_[pos.line - 1] + pos.column;  // one past the last byte
    if (end > text_.size()) return {};
    std::size_t begin = end;
    while (begin > 0) {
      char c = text_[begin - 1];
      if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) break;
      --begin;
    }
    return text_.substr(begin, end - begin);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

Status read_u128(const Node& n, const NumberSource& numbers, UnixNanos& out) {
  if (n.kind == Kind::Unsigned) {
    out = n.unsigned_value;
    return {};
  }
  // From 18446744073709551616, which is 2^64, a whole number no longer fits unsigned_value. The
  // double may have rounded it, so the digits are parsed again.
  if (n.kind == Kind::Float) {
    if (auto value = parse_nanos(numbers.token_at(n.pos))) {
      out = *value;
      return {};
    }
    return json::invalid_value(n, "u128");
  }
  return json::invalid_type(n, "u128");
}

void write_nanos(const UnixNanos& value, json::Writer& w) { w.number_text(nanos_text(value)); }

// Reading a grant takes the numbers of the text it came from; writing needs
// none.
auto grant_fields(const NumberSource* numbers) {
  return [numbers](auto& g, auto&& field) {
    const auto read_modified = [numbers](const Node& n, UnixNanos& out) { return read_u128(n, *numbers, out); };
    field("project", g.project, Absent::Fails);
    field("project_identity", g.project_identity, Absent::Fails);
    field("path", g.path, Absent::Fails);
    field("role", g.role, Absent::Fails);
    field("file_identity", g.file_identity, Absent::Fails);
    field("length", g.length, Absent::Fails);
    field("modified", json::custom(g.modified, read_modified, write_nanos), Absent::Fails);
    field("producedHash", g.produced_hash, Absent::Omitted);
  };
}

void write_grants(const std::map<std::string, Grant>& grants, json::Writer& w) {
  w.begin_object();
  for (const auto& [key, grant] : grants) {
    w.key(key);
    json::write_record(grant, w, grant_fields(nullptr));
  }
  w.end_object();
}

// A keyed collection as the JSON layer reads one, each grant with the text's
// numbers.
Status read_grants(const Node& n, const NumberSource& numbers, std::map<std::string, Grant>& out) {
  if (n.kind != Kind::Object) return json::invalid_type(n, "a map");
  // Filled apart from out, so a grant that fails to read leaves the caller's map as it was.
  std::map<std::string, Grant> items;
  for (const auto& [key, child] : n.members) {
    Grant grant;
    VX_TRY(json::read_record("Grant", child, grant, grant_fields(&numbers), Unknown::Fails));
    items.insert_or_assign(key, std::move(grant));  // a repeated key keeps its last value
  }
  out = std::move(items);
  return {};
}

auto record_fields(const NumberSource* numbers) {
  return [numbers](auto& r, auto&& field) {
    const auto read_each_grant = [numbers](const Node& n, std::map<std::string, Grant>& out) {
      return read_grants(n, *numbers, out);
    };
    field("schema", r.schema, Absent::Fails);
    field("projects", r.projects, Absent::Fails);
    field("grants", json::custom(r.grants, read_each_grant, write_grants), Absent::Fails);
    field("presentation", r.presentation);
    field("saved_presentation", r.saved_presentation);
    field("saved_nle_selection", r.saved_nle_selection);
  };
}

constexpr auto kAnchorFields = [](auto& a, auto&& field) {
  field("parent_identity", a.parent_identity, Absent::Fails);
  field("leaf", a.leaf, Absent::Fails);
  field("anchor_identity", a.anchor_identity, Absent::Fails);
  field("project_binding", a.project_binding, Absent::Fails);
};

constexpr auto kSelectionFields = [](auto& s, auto&& field) {
  field("root", s.root, Absent::Fails);
  field("root_identity", s.root_identity, Absent::Fails);
  field("document_id", s.document_id, Absent::Fails);
  field("manifest_binding", s.manifest_binding, Absent::Fails);
};

// Every number of the record is unsigned; the parser reads a bare -0 as the
// integer 0, so it is refused on the text.
bool has_negative_number(std::string_view text) {
  // Minus signs inside strings, as in {"a-b":1}, do not count, so string state is tracked. Outside
  // strings a minus in an exponent, as in 1e-5, is refused as well as a sign.
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '-') {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<MediaGrantRecord> parse_media_grant_record(std::string_view plaintext) {
  if (has_negative_number(plaintext)) return make_error(json::kJsonErrorCode, "negative number in the grant record");
  VX_ASSIGN_OR_RETURN(Node root, json::parse_document(plaintext));
  // Has to view the very text that was parsed, as node positions are line and column numbers in
  // it.
  NumberSource numbers(plaintext);
  MediaGrantRecord record;
  record.schema = 0;
  VX_TRY(json::read_record("MediaGrantRecord", root, record, record_fields(&numbers), Unknown::Fails));
  return record;
}

Status read_json(const Node& n, PresentationAnchor& a) {
  return json::read_record("PresentationAnchor", n, a, kAnchorFields, Unknown::Fails);
}

void write_json(const PresentationAnchor& a, json::Writer& w) { json::write_record(a, w, kAnchorFields); }

Status read_json(const Node& n, SavedNleSelection& s) {
  return json::read_record("SavedNleSelection", n, s, kSelectionFields, Unknown::Fails);
}

void write_json(const SavedNleSelection& s, json::Writer& w) { json::write_record(s, w, kSelectionFields); }

std::string write_media_grant_record(const MediaGrantRecord& r) {
  json::Writer w;
  json::write_record(r, w, record_fields(nullptr));
  return w.take();
}

}  // namespace vexlo::media
