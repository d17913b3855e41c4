/*
 * Turns one transcript candidate into a list of text flags, using its diagnostics, its tokens and
 * one pass over its UTF-8 text. The checks do not exclude one another, so several flags can come
 * back together, in the fixed order of the checks. The text pass decodes one code point at a time
 * and tallies Latin and Cyrillic for the script checks.
 */
#include "vexlo/nle/speech/mixed/review_flags.h"

#include <algorithm>

namespace vexlo::nle::speech::mixed {
namespace {

char32_t next_code_point(const std::string& s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
  // A byte that cannot start a sequence, or a sequence cut off by the end of the text, uses up one
  // byte, so the caller's loop still moves on.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The shifted mask keeps the payload of the lead byte. For 0xD1 0x97, extra is 1, 0xD1 & 0x1F is
  // 0x11, and (0x11 << 6) | 0x17 gives 0x457.
  char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool ukrainian_letter(char32_t c) {
  return c == 0x457 || c == 0x454 || c == 0x491 || c == 0x456 || c == 0x407 || c == 0x404 || c == 0x490 || c == 0x406;
}

}  // namespace

std::vector<std::string> compute_review_flags(const MixedTranscriptCandidate& c,
                                              const std::optional<std::string>& previous, bool requested) {
  std::vector<std::string> flags;
  const auto& d = c.diagnostics;
  const double a = d.audioActivityRatio;
  const std::size_t t = c.tokens.size();
  if (requested) flags.emplace_back("requested-review");
  if (t == 0 && a > 0.1) flags.emplace_back("audio-without-text");
  // The bound scales with activity: at 0.8 activity, coverage below 0.28 is flagged.
  if (t > 0 && a > 0.45 && d.textCoverageRatio < 0.35 * a) flags.emplace_back("sparse-text-over-audio");
  if (d.tokenProbabilityMean && *d.tokenProbabilityMean < 0.55) flags.emplace_back("low-token-probability");
  if (d.repeatRatio > 0.2) flags.emplace_back("repetition");
  if (t > 0 && std::any_of(c.tokens.begin(), c.tokens.end(), [](const auto& token) {
        return token.precision == TokenPrecision::Segment;
      }))
    flags.emplace_back(kApproximateTiming);
  std::size_t latin = 0, cyrillic = 0;
  bool ukrainian = false;
  for (std::size_t i = 0; i < c.text.size();) {
    const char32_t cp = next_code_point(c.text, i);
    latin += (cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z');
    cyrillic += cp >= 0x400 && cp <= 0x4FF;
    ukrainian = ukrainian || ukrainian_letter(cp);
  }
  // Two of each are needed, so a single letter from the other script raises nothing.
  if (latin >= 2 && cyrillic >= 2) flags.emplace_back("mixed-script");
  if (c.language != "uk" && ukrainian) flags.emplace_back("ukrainian-script");
  if (t > 0 && c.language != "ru" && c.language != "uk" && c.language != "en") flags.emplace_back("language-outside-policy");
  if (previous && t > 0 && c.language != *previous) flags.emplace_back("language-change");
  return flags;
}

}  // namespace vexlo::nle::speech::mixed
