#include "graph_expressions.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <regex>
#include <vector>

namespace vexlo::nle::export_render {

namespace {

bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The formula's reader: numbers, the four operations, signs, brackets and
// the calls FFmpeg's evaluator works out the same way C's library does.
// Anything else (a variable, a store, a power sign, a suffix) is not fixed.
class FixedReader {
 public:
  explicit FixedReader(std::string_view text) : text_(text) {}

  std::optional<double> whole() {
    std::optional<double> v = sum();
    if (!v || at_ != text_.size() || !std::isfinite(*v)) return std::nullopt;
    return v;
  }

 private:
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  static std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

  std::optional<double> sum() {
    std::optional<double> v = product();
    while (v && (peek() == '+' || peek() == '-')) {
      const char op = text_[at_++];
      const std::optional<double> w = product();
      if (!w) return std::nullopt;
      // FFmpeg adds the negated term: the same number as the difference.
      v = finite(op == '+' ? *v + *w : *v + -*w);
    }
    return v;
  }

  std::optional<double> product() {
    std::optional<double> v = factor();
    while (v && (peek() == '*' || peek() == '/')) {
      const char op = text_[at_++];
      const std::optional<double> w = factor();
      // A division by zero is FFmpeg's own case (a sign times infinity).
      if (!w || (op == '/' && *w == 0)) return std::nullopt;
      v = finite(op == '*' ? *v * *w : *v / *w);
    }
    return v;
  }

  std::optional<double> factor() {
    if (peek() == '-' || peek() == '+') {
      const bool negative = text_[at_++] == '-';
      const std::optional<double> v = factor();
      if (!v) return std::nullopt;
      return negative ? -*v : *v;
    }
    return primary();
  }

  std::optional<double> number() {
    const std::size_t begin = at_;
    while (is_digit(peek()) || peek() == '.') ++at_;
    if (peek() == 'e' || peek() == 'E') {
      std::size_t exp = at_ + 1;
      if (exp < text_.size() && (text_[exp] == '+' || text_[exp] == '-')) ++exp;
      if (exp < text_.size() && is_digit(text_[exp])) {
        at_ = exp;
        while (is_digit(peek())) ++at_;
      }
    }
    // A letter after a number is one of FFmpeg's unit suffixes.
    if (is_name_char(peek())) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text_.data() + begin, text_.data() + at_, v);
    if (ec != std::errc() || end != text_.data() + at_) return std::nullopt;
    return v;
  }

  std::optional<std::vector<double>> arguments() {
    std::vector<double> values;
    for (;;) {
      const std::optional<double> v = sum();
      if (!v) return std::nullopt;
      values.push_back(*v);
      if (peek() == ',') {
        ++at_;
        continue;
      }
      if (peek() != ')') return std::nullopt;
      ++at_;
      return values;
    }
  }

  // FFmpeg picks the first of two equal numbers for min and max the other
  // way round; two zeros of opposite signs are left to it.
  static bool ambiguous(double a, double b) { return a == b && std::signbit(a) != std::signbit(b); }

  static std::optional<double> call(std::string_view name, const std::vector<double>& a) {
    const std::size_t n = a.size();
    if (n == 1) {
      if (name == "abs") return std::fabs(a[0]);
      if (name == "ceil") return std::ceil(a[0]);
      if (name == "floor") return std::floor(a[0]);
      if (name == "trunc") return std::trunc(a[0]);
      if (name == "round") return std::round(a[0]);
      if (name == "sqrt") return a[0] < 0 ? std::nullopt : finite(std::sqrt(a[0]));
    } else if (n == 2) {
      if (ambiguous(a[0], a[1])) return std::nullopt;
      if (name == "min") return a[0] < a[1] ? a[0] : a[1];
      if (name == "max") return a[0] > a[1] ? a[0] : a[1];
      if (name == "pow") return finite(std::pow(a[0], a[1]));
    } else if (n == 3 && name == "clip") {
      if (a[1] > a[2] || ambiguous(a[0], a[1]) || ambiguous(a[0], a[2])) return std::nullopt;
      return a[0] < a[1] ? a[1] : a[0] > a[2] ? a[2] : a[0];
    }
    return std::nullopt;
  }

  std::optional<double> primary() {
    const char c = peek();
    if (c == '(') {
      ++at_;
      const std::optional<double> v = sum();
      if (!v || peek() != ')') return std::nullopt;
      ++at_;
      return v;
    }
    if (is_digit(c) || c == '.') return number();
    if (!is_name_start(c)) return std::nullopt;
    const std::size_t begin = at_;
    while (is_name_char(peek())) ++at_;
    const std::string_view name = text_.substr(begin, at_ - begin);
    if (peek() != '(') return std::nullopt;
    ++at_;
    const std::optional<std::vector<double>> args = arguments();
    if (!args) return std::nullopt;
    return call(name, *args);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The shortest text FFmpeg reads back as the very same number, in brackets
// so that it stands where the part it replaces stood.
std::string bracketed(double v) {
  std::array<char, 40> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), v);
  return "(" + std::string(buffer.data(), ec == std::errc() ? end : buffer.data()) + ")";
}

// The index just past the bracket closing the one at `open`; npos when it
// is never closed.
std::size_t past_closing(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

// Every fixed bracketed part and call replaced by its value, once over.
std::string fold_once(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_digit(c) || c == '.') {
      // A number whole, so that its exponent is not read as a name.
      std::size_t j = i;
      while (j < text.size() && (is_name_char(text[j]) || text[j] == '.' ||
                                 ((text[j] == '+' || text[j] == '-') && (text[j - 1] == 'e' || text[j - 1] == 'E'))))
        ++j;
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t open = std::string_view::npos;
    std::size_t name_end = i;
    if (is_name_start(c)) {
      while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
      if (name_end < text.size() && text[name_end] == '(') open = name_end;
    } else if (c == '(') {
      open = i;
    }
    if (open == std::string_view::npos) {
      out.append(text.substr(i, std::max(name_end, i + 1) - i));
      i = std::max(name_end, i + 1);
      continue;
    }
    const std::size_t end = past_closing(text, open);
    if (end != std::string_view::npos) {
      if (const std::optional<double> v = fixed_value(text.substr(i, end - i))) {
        out += bracketed(*v);
        i = end;
        continue;
      }
    }
    // Not fixed as a whole: its name and bracket kept, its inside read on.
    out.append(text.substr(i, open + 1 - i));
    i = open + 1;
  }
  return out;
}

// The formula's statements (FFmpeg's `;`), split outside brackets.
std::vector<std::string_view> statements(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
    if (text[i] == ';' && depth == 0) {
      parts.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  parts.push_back(text.substr(begin));
  return parts;
}

// Where a call of `name` starts in the text (not a longer name ending so).
std::vector<std::size_t> calls_of(std::string_view text, std::string_view name) {
  std::vector<std::size_t> at;
  const std::string needle = std::string(name) + "(";
  for (std::size_t i = text.find(needle); i != std::string_view::npos; i = text.find(needle, i + 1))
    if (i == 0 || !is_name_char(text[i - 1])) at.push_back(i);
  return at;
}

// Each `ld(k)` whose variable holds a known value replaced by it.
std::string with_loads(std::string_view text, const std::map<int, double>& known) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at : calls_of(text, "ld")) {
    const std::size_t end = past_closing(text, at + 2);
    if (end == std::string_view::npos || end - at != 5 || !is_digit(text[at + 3])) continue;
    const auto value = known.find(text[at + 3] - '0');
    if (value == known.end()) continue;
    out.append(text.substr(from, at - from));
    out += bracketed(value->second);
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::optional<double> fixed_value(std::string_view expression) { return FixedReader(expression).whole(); }

namespace {

// A rounded-corner mask with its sizes folded: clip((1-(pow(max(0,|x|-a)/r,
// 4.5)+pow(max(0,|y|-b)/r,4.5)))*r/4.5+0.5,0,1), with x and y the pixel's
// place from the centre. Inside |x| <= a and |y| <= b both powers are 0
// (a maximum of 0 and a difference not above it, over a positive radius),
// so the mask there is the one number clip(r/4.5+0.5,0,1): FFmpeg's if()
// works out only the branch it takes, and most of a card's pixels are then
// a comparison or two instead of two powers. Outside, the formula is the
// one written. The same pixels, bit for bit, in some two thirds of the
// time.
const std::regex& rounded_mask() {
  static const std::regex pattern(
      R"(clip\(\(1-\(pow\(max\(0,abs\((X(?:\+0\.5)?-W/2)\)-\(([-+0-9.eE]+)\)\)/\(([-+0-9.eE]+)\),4\.5\)\+)"
      R"(pow\(max\(0,abs\((Y(?:\+0\.5)?-H/2)\)-\(([-+0-9.eE]+)\)\)/\(([-+0-9.eE]+)\),4\.5\)\)\)\*)"
      R"(\(([-+0-9.eE]+)\)/4\.5\+0\.5,0,1\))");
  return pattern;
}

std::optional<double> number_text(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string with_flat_interiors(const std::string& formula) {
  std::string out;
  auto last = formula.cbegin();
  for (std::sregex_iterator it(formula.begin(), formula.end(), rounded_mask()), end; it != end; ++it) {
    const std::smatch& m = *it;
    const std::optional<double> across = number_text(m[3].str()), down = number_text(m[6].str()),
                                radius = number_text(m[7].str());
    out.append(last, m[0].first);
    last = m[0].second;
    if (!across || !down || !radius || !(*across > 0) || !(*down > 0)) {
      out += m[0].str();
      continue;
    }
    // Worked out as FFmpeg works out the formula with both powers 0.
    const double inside = std::clamp((1 + -(0.0 + 0.0)) * *radius / 4.5 + 0.5, 0.0, 1.0);
    out += "if(gt(abs(" + m[1].str() + "),(" + m[2].str() + "))+gt(abs(" + m[4].str() + "),(" + m[5].str() + ")),";
    out += m[0].str() + "," + bracketed(inside) + ")";
  }
  out.append(last, formula.cend());
  return out;
}

}  // namespace

namespace {

std::string folded_parts(std::string_view expression) {
  const std::string folded = fold_once(expression);
  // The statements are those of one bracket (or of the whole formula): the
  // bracket every `;` stands in at its own level.
  std::vector<std::size_t> opens;
  std::optional<std::size_t> group;
  bool one_group = true;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (folded[i] == '(') opens.push_back(i + 1);
    if (folded[i] == ')' && !opens.empty()) opens.pop_back();
    if (folded[i] != ';') continue;
    const std::size_t begin = opens.empty() ? 0 : opens.back();
    if (group && *group != begin) one_group = false;
    group = begin;
  }
  if (!group || !one_group) return folded;
  const std::size_t begin = *group;
  const std::size_t end = begin == 0 ? folded.size() : past_closing(folded, begin - 1) - 1;
  const std::vector<std::string_view> parts = statements(std::string_view(folded).substr(begin, end - begin));
  // A store anywhere but at the head of one of these statements could
  // change a variable in the middle of one: the variables are then left
  // alone.
  std::size_t heads = 0;
  for (std::string_view part : parts) heads += part.starts_with("st(") ? 1 : 0;
  if (calls_of(folded, "st").size() != heads) return folded;
  std::map<int, double> known;
  std::string out = folded.substr(0, begin);
  for (std::size_t n = 0; n < parts.size(); ++n) {
    std::string statement = fold_once(with_loads(parts[n], known));
    // `st(k,value)` alone: the variable holds the value from here on.
    if (statement.starts_with("st(") && statement.size() > 6 && is_digit(statement[3]) && statement[4] == ',' &&
        past_closing(statement, 2) == statement.size()) {
      const int k = statement[3] - '0';
      const std::string_view value = std::string_view(statement).substr(5, statement.size() - 6);
      if (const std::optional<double> v = fixed_value(value)) {
        known[k] = *v;
        statement = "st(" + std::to_string(k) + "," + bracketed(*v) + ")";
      } else {
        known.erase(k);
      }
    }
    if (n > 0) out += ';';
    out += statement;
  }
  out += folded.substr(end);
  return out;
}

}  // namespace

std::string fold_fixed_parts(std::string_view expression) {
  return with_flat_interiors(folded_parts(expression));
}

std::string fold_graph_formulas(std::string_view graph) {
  std::string out;
  out.reserve(graph.size());
  bool in_formula = false;
  for (std::size_t i = 0; i < graph.size(); ++i) {
    const char c = graph[i];
    if (c == '\\' && i + 1 < graph.size()) {
      out.append(graph.substr(i, 2));
      ++i;
      continue;
    }
    if (c == '\'') {
      const std::size_t close = graph.find('\'', i + 1);
      if (close == std::string_view::npos) {
        out.append(graph.substr(i));
        break;
      }
      const std::string_view quoted = graph.substr(i + 1, close - i - 1);
      out += '\'';
      out += in_formula ? fold_fixed_parts(quoted) : std::string(quoted);
      out += '\'';
      i = close;
      continue;
    }
    if (c == ',' || c == ';' || c == '[') in_formula = false;
    const bool boundary = i == 0 || graph[i - 1] == ',' || graph[i - 1] == ']' || graph[i - 1] == ';';
    if (boundary && graph.substr(i).starts_with("geq=")) in_formula = true;
    out += c;
  }
  return out;
}

}  // namespace vexlo::nle::export_render
