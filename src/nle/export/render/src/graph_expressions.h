#pragma once
// The per-pixel formulas of a preview run's filter graph with their fixed
// parts worked out once. The export's plan writes a card's sizes, radius
// and placement as the arithmetic that makes them (a rounded-corner mask is
// some 140 operations a pixel, of which a dozen depend on the pixel), and
// FFmpeg's formula filter works all of it out again for every pixel: a few
// tenths of a second for each one-off mask a run starts with, on every
// frame for a keyed opacity or crop. Each parenthesised part and each call
// whose arguments are numbers alone is replaced by its value in brackets,
// and a variable stored with a fixed value is read as that value after the
// store, so FFmpeg computes the same numbers in the same order from there;
// a card's rounded-corner mask inside its corners, where it is one number,
// is that number: the pixels are the same, bit for bit.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::nle::export_render {

// One formula in FFmpeg's expression language with its fixed parts worked
// out; the text unchanged where none is.
std::string fold_fixed_parts(std::string_view expression);

// The value of a formula of numbers alone (the four operations, signs,
// brackets, abs, ceil, floor, trunc, round, min, max, clip, pow, sqrt),
// worked out as FFmpeg's evaluator does; nothing for anything else, or for a
// value that is not a finite number.
std::optional<double> fixed_value(std::string_view expression);

// A filter graph's text with every formula of its per-pixel filter (geq)
// folded; the rest of the text is kept as it is.
std::string fold_graph_formulas(std::string_view graph);

}  // namespace vexlo::nle::export_render
