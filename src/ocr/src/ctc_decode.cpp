#include <cmath>
#include <limits>

#include "text_format.h"
#include "vexlo/ocr/ocr.h"
#include "recognition.h"

namespace vexlo::ocr {
namespace {

// Characters (Unicode scalar values) of a valid UTF-8 key.
std::size_t character_count(const std::string& key) {
  std::size_t count = 0;
  for (unsigned char c : key) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

LineRecognition ctc_greedy_decode(const ClassRows& rows, const std::vector<std::string>& keys) {
  LineRecognition out;
  std::vector<float> probabilities;
  std::size_t previous = 0;
  std::size_t out_of_range = 0;
  // Highest probability of the whole output and its class, for the warning.
  float overall_best = -std::numeric_limits<float>::infinity();
  std::size_t overall_index = 0;
  const std::size_t steps = rows.steps;
  // The class of the space key, when the dictionary has one.
  std::size_t space_class = 0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == " ") space_class = k + 1;
  }
  float space_peak = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    if (rows.classes < 2) {
      previous = 0;
      continue;
    }
    const float* row = rows.values.data() + t * rows.classes;
    if (space_class != 0 && space_class < rows.classes && row[space_class] > space_peak) {
      space_peak = row[space_class];
    }
    // A probability that is not a number never wins; a row of them is blank.
    std::size_t index = 0;
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t c = 0; c < rows.classes; ++c) {
      if (!std::isnan(row[c]) && row[c] >= best) {
        best = row[c];
        index = c;
      }
    }
    if (best >= overall_best && !std::isinf(best)) {
      overall_best = best;
      overall_index = index;
    }
    if (index == 0) {
      previous = 0;
      continue;
    }
    if (index == previous) continue;
    if (index - 1 < keys.size()) {
      const std::string& key = keys[index - 1];
      out.text += key;
      const float position = (static_cast<float>(t) + 0.5f) / static_cast<float>(steps);
      for (std::size_t k = character_count(key); k > 0; --k) {
        probabilities.push_back(best);
        out.positions.push_back(position);
        out.space_evidence.push_back(space_peak);
        space_peak = 0;
      }
    } else {
      ++out_of_range;
    }
    previous = index;
  }
  if (out_of_range != 0) {
    ocr_log(OcrLogLevel::Warning,
            cat("[ctc_decode] dropped ", out_of_range, " out-of-range indices (keys: ", keys.size(),
                ", max max_idx seen: ", overall_index, ")."));
  }
  if (!probabilities.empty()) {
    float sum = 0;
    for (float p : probabilities) sum += p;
    out.confidence = sum / static_cast<float>(probabilities.size());
  }
  return out;
}

}  // namespace vexlo::ocr
