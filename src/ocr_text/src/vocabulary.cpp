/*
 * Holds the built-in word list and answers whether a word is in it. The text is parsed once, on
 * first use, into a set that all lookups share and that is never changed afterwards. Lookups are
 * exact, so callers lower-case a word first if case should not matter.
 */
#include "vexlo/ocr/text/vocabulary.h"

#include <string>

#include "vexlo/core/text.h"
#include "vexlo/ocr/text/text_chars.h"

namespace vexlo::ocr {
namespace {

constexpr std::string_view kVocabulary =
    "# Common English game UI vocabulary used only to rank competing OCR candidates.\r\n"
    "# Never replace arbitrary words from this list; a term is a weak scoring signal.\r\n"
    "advisor\r\naccess\r\narmor\r\napplies\r\nattacks\r\nboss\r\nchance\r\ncontinue\r\ncooldown\r\n"
    "critical\r\ncrystal\r\ndamage\r\ndistance\r\nenhance\r\nexit\r\nfreeze\r\ngame\r\nhold\r\nitem\r\n"
    "key\r\nlevel\r\nlegendary\r\nmagic\r\nmana\r\nmy\r\nobjective\r\nopen\r\noptions\r\npaused\r\n"
    "penetration\r\npoint\r\nquality\r\nrelic\r\nrequired\r\nresume\r\nrestore\r\nreturn\r\nseconds\r\n"
    "settings\r\nstack\r\nstacks\r\nstuff\r\nsword\r\nupgrade\r\nunstable\r\nwhip\r\n";

}  // namespace

void read_vocabulary_word_list(std::string_view text, VocabularySet& set) {
  for (std::string_view line : split_text_lines(text)) {
    line = trim_unicode_whitespace(line);
    // Trimming comes first, so an indented '#' line is still a comment and a line holding only
    // white space counts as empty.
    if (!line.empty() && line.front() != '#') set.insert(line);
  }
}

std::string_view ocr_vocabulary_text() { return kVocabulary; }

const VocabularySet& ocr_vocabulary() {
  static const VocabularySet set = [] {
    VocabularySet s;
    read_vocabulary_word_list(kVocabulary, s);
    return s;
  }();
  return set;
}

bool is_vocabulary_word(std::string_view word) { return ocr_vocabulary().contains(word); }

bool is_vocabulary_word(std::u32string_view word) {
  for (char32_t c : word) {
    if (c >= 0x80) return false;  // every entry is ASCII
  }
  // The loop above makes this narrowing lossless; without it U+0461 would typically shrink to 0x61
  // and pass for 'a'.
  std::string ascii(word.begin(), word.end());
  return is_vocabulary_word(std::string_view(ascii));
}

}  // namespace vexlo::ocr
