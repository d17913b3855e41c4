// JSON text output: the generic value writers and the streaming record writer.
#include <cmath>
#include <cstdint>

#include "json_internal.h"
#include "vexlo/core/json.h"

namespace vexlo::json {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  std::uint32_t min;
  if (b0 < 0x80) return 1;
  // `min` is the smallest code point that needs this many bytes; it exposes overlong forms, such
  // as C0 80 for zero, in the final test.
  if ((b0 & 0xE0) == 0xC0) { len = 2; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
  std::uint32_t cp = b0 & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past the Unicode range and surrogate halves are invalid even when the
  // bit patterns of the bytes fit.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void write_value(std::string& out, const Value& v, bool pretty, int depth);

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Kinds without a case of their own come out as null, and so does a float that is NaN or infinite,
// through format_f64.
void write_number_or_scalar(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_float: out += format_f64(v.get<double>()); break;
    case Value::value_t::string: append_quoted(out, v.get_ref<const std::string&>()); break;
    default: out += "null"; break;
  }
}

// `depth` is the level of the line this value starts on: children are indented one level deeper
// and the closing bracket returns to it. Empty containers stay on one line even in pretty form.
// Each nesting level costs one recursive call.
void write_value(std::string& out, const Value& v, bool pretty, int depth) {
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out += ',';
      first = false;
      if (pretty) newline(out, depth + 1);
      append_quoted(out, it.key());
      out += pretty ? ": " : ":";
      write_value(out, it.value(), pretty, depth + 1);
    }
    if (pretty) newline(out, depth);
    out += '}';
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const Value& item : v) {
      if (!first) out += ',';
      first = false;
      if (pretty) newline(out, depth + 1);
      write_value(out, item, pretty, depth + 1);
    }
    if (pretty) newline(out, depth);
    out += ']';
  } else {
    write_number_or_scalar(out, v);
  }
}

}  // namespace

// Appends to `out` without clearing it. The quoted text is valid UTF-8 whatever the input bytes
// are, since non-ASCII sequences are checked before they are copied.
void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Runs that need no escape (long ones in base64 previews) go in one copy.
    std::size_t plain = i;
    while (plain < text.size()) {
      const auto p = static_cast<unsigned char>(text[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text.data() + i, plain - i);
      i = plain;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A bad sequence costs one byte only, so the next byte is examined afresh: C3 followed by "("
    // gives U+FFFD and then "(".
    std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

std::string to_compact(const Value& value) {
  std::string out;
  write_value(out, value, false, 0);
  return out;
}

std::string to_pretty(const Value& value) {
  std::string out;
  write_value(out, value, true, 0);
  return out;
}

// ---- Writer ---------------------------------------------------------------

void Writer::newline_indent() {
  out_ += '\n';
  // Depth comes from the stack as it stands, so the end methods pop their frame first to line the
  // closing bracket up with the line that opened it.
  out_.append(stack_.size() * 2, ' ');
}

// Every value passes through here before its text is written. After a key the separator and
// indentation are already out, so only the flag is cleared. At top level nothing is written
// between values.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  if (pretty_) newline_indent();
}

Writer& Writer::begin_object() {
  // Must precede the push: the comma belongs to the enclosing frame, not to the new one.
  before_value();
  out_ += '{';
  stack_.push_back(Frame{true, true});
  return *this;
}

Writer& Writer::end_object() {
  // Read before the pop discards it; an empty object is closed directly as {}. A frame must be
  // open, and the caller pairs begin and end calls.
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent();
  out_ += '}';
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back(Frame{false, true});
  return *this;
}

Writer& Writer::end_array() {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent();
  out_ += ']';
  return *this;
}

// Needs an open object and must be followed by one value. It writes the comma itself and sets
// after_key_ so that before_value adds no second one.
Writer& Writer::key(std::string_view name) {
  Frame& top = stack_.back();
  if (!top.empty) out_ += ',';
  top.empty = false;
  if (pretty_) newline_indent();
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::f64(double v) {
  before_value();
  out_ += format_f64(v);
  return *this;
}

// Keeps the float's own shortest digits: 0.1f is written as 0.1, whereas widened to double it
// would read 0.10000000149011612.
Writer& Writer::f32(float v) {
  before_value();
  out_ += format_f32(v);
  return *this;
}

Writer& Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
  return *this;
}

// The text goes out unquoted and unchecked, so the caller must pass a complete JSON number.
Writer& Writer::number_text(std::string_view digits) {
  before_value();
  out_ += digits;
  return *this;
}

Writer& Writer::value(const Value& v) {
  before_value();
  // The stack size continues the writer's indentation: inside one open object the depth is 1, so
  // members of `v` are indented by four spaces and its closing brace by two.
  write_value(out_, v, pretty_, static_cast<int>(stack_.size()));
  return *this;
}

}  // namespace vexlo::json
