#pragma once
// The ways premultiplied ARGB32 becomes straight RGBA: by table, four
// pixels at a time with SSE2, eight at a time with AVX2. Each converts the
// longest prefix it handles and returns its length; the public conversion
// takes the widest the processor has and hands the rest down. All give the
// table's values exactly.
#include <cstddef>
#include <cstdint>

namespace vexlo::lottie::unpremultiply {

enum class Path { table, sse2, avx2 };

// Whether this processor and build have the path.
bool available(Path path);
// Converts all `count` pixels through `path` (which must be available) and
// the narrower ones for what it leaves; `in` and `out` may be the same memory.
void convert_with(Path path, const std::uint32_t* in, std::uint8_t* out, std::size_t count);

std::size_t convert_sse2(const std::uint32_t* in, std::uint8_t* out, std::size_t count);
std::size_t convert_avx2(const std::uint32_t* in, std::uint8_t* out, std::size_t count);
bool avx2_supported();

}  // namespace vexlo::lottie::unpremultiply
