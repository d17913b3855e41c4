// Number texts shared by the writers and the error messages. The layout
// follows the usual shortest-round-trip convention: plain decimals in a middle
// range, an exponent outside it, and ".0" on integral values so that a float
// never reads back as an integer.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "vexlo/core/json.h"

namespace vexlo::json {
namespace {

struct Digits {
  bool negative = false;
  std::string digits;  // no leading zeros except for the value zero itself
  int exponent = 0;    // value = 0.digits... no: value = digits × 10^exponent
};

template <class F>
Digits shortest_digits(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
  std::string text(buf, res.ptr);
  Digits d;
  std::size_t pos = 0;
  if (text[0] == '-') {
    d.negative = true;
    pos = 1;
  }
  std::size_t e = text.find('e');
  for (std::size_t i = pos; i < e; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  int exp10 = std::atoi(text.c_str() + e + 1);
  // Scientific form is d.ddd × 10^exp10; as an integer mantissa the exponent
  // drops by the count of fractional digits.
  d.exponent = exp10 - static_cast<int>(d.digits.size() - 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

std::string layout(const Digits& d, int plain_limit, int small_limit) {
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(d.digits.size());
  const int k = d.exponent;
  const int kk = length + k;  // 10^(kk-1) <= |v| < 10^kk
  if (0 <= k && kk <= plain_limit) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= plain_limit) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else if (small_limit < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else if (length == 1) {
    out += d.digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += d.digits[0];
    out += '.';
    out += d.digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  return layout(shortest_digits(value), 16, -5);
}

std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  return layout(shortest_digits(value), 13, -6);
}

// The plain form used when a floating-point value is named in an error text:
// never an exponent, always a decimal point.
std::string describe_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  Digits d = shortest_digits(value);
  std::string out = d.negative ? "-" : "";
  const int length = static_cast<int>(d.digits.size());
  const int kk = length + d.exponent;
  if (d.exponent >= 0) {
    out += d.digits;
    out.append(static_cast<std::size_t>(d.exponent), '0');
    out += ".0";
  } else if (kk > 0) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  }
  return out;
}

}  // namespace vexlo::json
