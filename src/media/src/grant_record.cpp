#include "vexlo/media/grant_record.h"

#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::media {
namespace {

using json::Kind;
using json::Node;
using json::Presence;
using json::RecordReader;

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
  if (n.kind == Kind::Float) {
    if (auto value = parse_nanos(numbers.token_at(n.pos))) {
      out = *value;
      return {};
    }
    return json::invalid_value(n, "u128");
  }
  return json::invalid_type(n, "u128");
}

template <class T, class F>
Status read_map(const Node& n, std::map<std::string, T>& out, F read_value) {
  if (n.kind != Kind::Object) return json::invalid_type(n, "a map");
  std::map<std::string, T> items;
  for (const auto& [key, child] : n.members) {
    T value{};
    VX_TRY(read_value(child, value));
    items.insert_or_assign(key, std::move(value));  // a repeated key keeps its last value
  }
  out = std::move(items);
  return {};
}

Status read_text_field(const Node& n, std::string& out) { return json::read_field(n, out); }

Status read_grant(const Node& n, const NumberSource& numbers, Grant& g) {
  return RecordReader("Grant")
      .required("project", g.project)
      .required("project_identity", g.project_identity)
      .required("path", g.path)
      .required("role", g.role)
      .required("file_identity", g.file_identity)
      .required("length", g.length)
      .field("modified", Presence::Required, [&](const Node& v) { return read_u128(v, numbers, g.modified); })
      .field("producedHash", Presence::Defaulted, [&](const Node& v) { return json::read_field(v, g.produced_hash); })
      .deny_unknown_fields()
      .read(n);
}

Status read_presentation_anchor(const Node& n, PresentationAnchor& a) {
  return RecordReader("PresentationAnchor")
      .required("parent_identity", a.parent_identity)
      .required("leaf", a.leaf)
      .required("anchor_identity", a.anchor_identity)
      .required("project_binding", a.project_binding)
      .deny_unknown_fields()
      .read(n);
}

Status read_saved_nle_selection(const Node& n, SavedNleSelection& s) {
  return RecordReader("SavedNleSelection")
      .required("root", s.root)
      .required("root_identity", s.root_identity)
      .required("document_id", s.document_id)
      .required("manifest_binding", s.manifest_binding)
      .deny_unknown_fields()
      .read(n);
}

Status read_optional_saved_nle_selection(const Node& n, std::optional<SavedNleSelection>& out) {
  if (n.kind == Kind::Null) {
    out.reset();
    return {};
  }
  SavedNleSelection selection;
  VX_TRY(read_saved_nle_selection(n, selection));
  out = std::move(selection);
  return {};
}

Status read_media_grant_record(const Node& n, const NumberSource& numbers, MediaGrantRecord& r) {
  return RecordReader("MediaGrantRecord")
      .required("schema", r.schema)
      .field("projects", Presence::Required, [&](const Node& v) { return read_map(v, r.projects, read_text_field); })
      .field("grants", Presence::Required,
             [&](const Node& v) {
               return read_map(v, r.grants, [&](const Node& g, Grant& out) { return read_grant(g, numbers, out); });
             })
      .field("presentation", Presence::Defaulted,
             [&](const Node& v) { return read_map(v, r.presentation, read_presentation_anchor); })
      .field("saved_presentation", Presence::Defaulted,
             [&](const Node& v) { return read_map(v, r.saved_presentation, read_text_field); })
      .field("saved_nle_selection", Presence::Defaulted,
             [&](const Node& v) { return read_optional_saved_nle_selection(v, r.saved_nle_selection); })
      .deny_unknown_fields()
      .read(n);
}

// Every number of the record is unsigned; the parser reads a bare -0 as the
// integer 0, so it is refused on the text.
bool has_negative_number(std::string_view text) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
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

void write_string_map(std::string& out, const std::map<std::string, std::string>& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    out += json::quote(key) + ":" + json::quote(value);
  }
  out += '}';
}

}  // namespace

Result<MediaGrantRecord> parse_media_grant_record(std::string_view plaintext) {
  if (has_negative_number(plaintext)) return make_error(json::kJsonErrorCode, "negative number in the grant record");
  VX_ASSIGN_OR_RETURN(Node root, json::parse_document(plaintext));
  NumberSource numbers(plaintext);
  MediaGrantRecord record;
  record.schema = 0;
  VX_TRY(read_media_grant_record(root, numbers, record));
  return record;
}

std::string write_media_grant_record(const MediaGrantRecord& r) {
  std::string out = "{\"schema\":" + std::to_string(r.schema) + ",\"projects\":";
  write_string_map(out, r.projects);
  out += ",\"grants\":{";
  bool first = true;
  for (const auto& [key, g] : r.grants) {
    if (!first) out += ',';
    first = false;
    out += json::quote(key) + ":{\"project\":" + json::quote(g.project) +
           ",\"project_identity\":" + json::quote(g.project_identity) + ",\"path\":" + json::quote(g.path) +
           ",\"role\":" + json::quote(g.role) + ",\"file_identity\":" + json::quote(g.file_identity) +
           ",\"length\":" + std::to_string(g.length) + ",\"modified\":" + nanos_text(g.modified);
    if (g.produced_hash) out += ",\"producedHash\":" + json::quote(*g.produced_hash);
    out += '}';
  }
  out += "},\"presentation\":{";
  first = true;
  for (const auto& [key, a] : r.presentation) {
    if (!first) out += ',';
    first = false;
    out += json::quote(key) + ":{\"parent_identity\":" + json::quote(a.parent_identity) +
           ",\"leaf\":" + json::quote(a.leaf) + ",\"anchor_identity\":" + json::quote(a.anchor_identity) +
           ",\"project_binding\":" + json::quote(a.project_binding) + "}";
  }
  out += "},\"saved_presentation\":";
  write_string_map(out, r.saved_presentation);
  out += ",\"saved_nle_selection\":";
  if (const auto& s = r.saved_nle_selection) {
    out += "{\"root\":" + json::quote(s->root) + ",\"root_identity\":" + json::quote(s->root_identity) +
           ",\"document_id\":" + json::quote(s->document_id) +
           ",\"manifest_binding\":" + json::quote(s->manifest_binding) + "}";
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

}  // namespace vexlo::media
