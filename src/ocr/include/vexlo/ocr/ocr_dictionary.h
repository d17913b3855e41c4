#pragma once
// The recognition dictionary: one key per line.

#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::ocr {

// The keys of a dictionary text, or the UTF-8 conversion error. Lines end at
// LF (a CR before it is dropped); a final LF does not start an empty key.
Result<std::vector<std::string>> dictionary_keys(std::string_view bytes);

// The dictionary text with a last line holding one space, so that the
// recogniser's space class has a key.
std::string ocr_dictionary_with_space(std::string_view text);

}  // namespace vexlo::ocr
