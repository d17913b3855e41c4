// Text → Node through nlohmann's SAX interface. The SAX events carry no
// positions, so the input runs through an iterator that publishes how far the
// lexer has read; every node records where it ended, for " at line L column C".
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::json {
namespace {

class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** published) : p_(p), published_(published) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    *published_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_;
  const char** published_;
};

// Turns byte offsets into line and column, moving forward only.
class PositionTracker {
 public:
  explicit PositionTracker(std::string_view text) : text_(text) {}

  // Position of the byte just before `offset` (the last byte read).
  Position at(std::size_t offset) {
    if (offset == 0) return Position{1, 0};
    const std::size_t target = offset - 1;
    if (target < scanned_) rewind();
    // Count the newlines strictly before the target byte; a newline belongs
    // to the line it ends.
    for (; scanned_ < target && scanned_ < text_.size(); ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    return Position{line_, static_cast<std::uint32_t>(target - line_start_ + 1)};
  }

 private:
  void rewind() {
    scanned_ = 0;
    line_ = 1;
    line_start_ = 0;
  }
  std::string_view text_;
  std::size_t scanned_ = 0;
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
};

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

class NodeBuilder {
 public:
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using string_t = Value::string_t;
  using binary_t = Value::binary_t;

  NodeBuilder(std::string_view text, const char* begin, std::size_t max_depth)
      : text_(text), begin_(begin), read_(begin), tracker_(text), max_depth_(max_depth) {}

  const char** published() { return &read_; }

  bool null() { return put(Node{}, false); }
  bool boolean(bool v) {
    Node n;
    n.kind = Kind::Bool;
    n.boolean = v;
    return put(std::move(n), false);
  }
  bool number_integer(number_integer_t v) {
    Node n;
    if (v >= 0) {
      // Only a literal with a minus sign arrives here, so this is "-0": like
      // "1.0" it is no integer, and a reader of one must refuse it.
      n.kind = Kind::Float;
      n.float_value = -0.0;
    } else {
      n.kind = Kind::Integer;
      n.integer_value = v;
    }
    return put(std::move(n), true);
  }
  bool number_unsigned(number_unsigned_t v) {
    Node n;
    n.kind = Kind::Unsigned;
    n.unsigned_value = v;
    return put(std::move(n), true);
  }
  bool number_float(number_float_t v, const string_t&) {
    Node n;
    n.kind = Kind::Float;
    n.float_value = v;
    return put(std::move(n), true);
  }
  bool string(string_t& v) {
    Node n;
    n.kind = Kind::String;
    n.string_value = std::move(v);
    return put(std::move(n), false);
  }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Kind::Object); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool key(string_t& k) {
    pending_keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    std::string message;
    if (what.find("unexpected end of input") != std::string::npos) {
      message = "EOF while parsing a value";
    } else if (what.find("expected end of input") != std::string::npos) {
      message = "trailing characters";
    } else if (what.find("control character") != std::string::npos) {
      message = "control character (\\u0000-\\u001F) found while parsing a string";
    } else if (what.find("UTF-8") != std::string::npos || what.find("surrogate") != std::string::npos ||
               what.find("\\u") != std::string::npos) {
      message = "invalid unicode code point";
    } else if (what.find("number") != std::string::npos) {
      message = "invalid number";
    } else {
      message = "expected value";
    }
    (void)last_token;
    return fail(message);
  }

  Result<Node> finish(bool parsed) {
    if (!error_.empty()) return make_error(kJsonErrorCode, error_);
    if (!parsed || !root_) return make_error(kJsonErrorCode, "EOF while parsing a value at line 1 column 0");
    return std::move(*root_);
  }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(read_ - begin_); }

  Position here(bool number) {
    std::size_t off = offset();
    // The lexer reads one byte past a number before it knows the number has
    // ended; the number itself ended at its last digit.
    if (number)
      while (off > 0 && !is_number_byte(text_[off - 1])) --off;
    return tracker_.at(off);
  }

  bool put(Node n, bool number) {
    n.pos = here(number);
    if (stack_.empty()) {
      root_ = std::move(n);
      return true;
    }
    Node& parent = *stack_.back();
    if (parent.kind == Kind::Object) {
      parent.members.emplace_back(std::move(pending_keys_.back()), std::move(n));
      pending_keys_.pop_back();
    } else {
      parent.items.push_back(std::move(n));
    }
    return true;
  }

  bool open(Kind kind) {
    if (stack_.size() + 1 > max_depth_) return fail("recursion limit exceeded");
    Node n;
    n.kind = kind;
    Node* slot;
    if (stack_.empty()) {
      root_ = std::move(n);
      slot = &*root_;
    } else {
      Node& parent = *stack_.back();
      if (parent.kind == Kind::Object) {
        parent.members.emplace_back(std::move(pending_keys_.back()), std::move(n));
        pending_keys_.pop_back();
        slot = &parent.members.back().second;
      } else {
        parent.items.push_back(std::move(n));
        slot = &parent.items.back();
      }
    }
    stack_.push_back(slot);
    return true;
  }

  bool close() {
    stack_.back()->pos = here(false);
    stack_.pop_back();
    return true;
  }

  bool fail(const std::string& message) {
    Position p = here(false);
    error_ = message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
    return false;
  }

  std::string_view text_;
  const char* begin_;
  const char* read_;
  PositionTracker tracker_;
  std::size_t max_depth_;
  std::optional<Node> root_;
  // Pointers into parents' vectors stay valid: a parent never gains a new
  // child while a deeper child is still open.
  std::vector<Node*> stack_;
  std::vector<std::string> pending_keys_;
  std::string error_;
};

Error trailing_characters(std::string_view text, std::size_t offset) {
  const Position p = PositionTracker(text).at(offset + 1);
  return make_error(kJsonErrorCode, "trailing characters at line " + std::to_string(p.line) + " column " +
                                        std::to_string(p.column));
}

}  // namespace

Result<Node> parse_document(std::string_view text, const ParseOptions& options) {
  static constexpr char kBom[] = "\xEF\xBB\xBF";
  std::size_t skip = 0;
  if (text.size() >= 3 && std::memcmp(text.data(), kBom, 3) == 0) {
    if (!options.allow_bom) return make_error(kJsonErrorCode, "expected value at line 1 column 1");
    skip = 3;
  }
  NodeBuilder builder(text, text.data(), options.max_depth);
  const char* begin = text.data() + skip;
  const char* end = text.data() + text.size();
  *builder.published() = begin;
  TrackingIterator first(begin, builder.published());
  TrackingIterator last(end, builder.published());
  bool parsed = false;
  try {
    parsed = Value::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return make_error(kJsonErrorCode, e.what());
  }
  if (parsed) {
    // The library's lexer takes a NUL byte for the end of input, so a value
    // followed by NUL and anything at all would pass. A NUL anywhere else
    // already fails (inside a string it is a control character, between
    // tokens an early end), so in a parsed text the first NUL is where the
    // trailing bytes begin.
    const std::size_t nul = text.find('\0', skip);
    if (nul != std::string_view::npos) return trailing_characters(text, nul);
  }
  return builder.finish(parsed);
}

Result<Value> parse_value(std::string_view text, const ParseOptions& options) {
  VX_ASSIGN_OR_RETURN(Node node, parse_document(text, options));
  return value_from_node(node);
}

}  // namespace vexlo::json
