#pragma once
// How many threads the engine gives ONNX Runtime and how many recognition
// sessions it keeps, from the processor count and the environment
// (VEXLO_OCR_CPU_THREADS, VEXLO_OCR_UNBOUNDED_THREADS, each also read as
// MORVANIK_... when the VEXLO_ one is not set).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vexlo::ocr {

// Looks an environment variable up by its full name.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// The value of VEXLO_OCR_{suffix}, else of MORVANIK_OCR_{suffix}.
std::optional<std::string> ocr_env(const EnvLookup& env, std::string_view suffix);

// Logical processors available to the process; 2 when unknown.
std::uint32_t available_cores();

// An unsigned decimal number: digits only, one optional leading '+', no
// spaces, fitting 64 bits.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

struct OcrThreading {
  bool unbounded = false;           // ONNX Runtime keeps its own threading
  std::uint32_t intra_threads = 1;  // global intra-op pool (inter-op is 1)
};

std::uint32_t default_ocr_thread_count(std::uint32_t cores);
OcrThreading plan_ocr_threading(std::uint32_t cores, const EnvLookup& env);
std::uint32_t recognition_pool_size_for(std::uint32_t cores);

}  // namespace vexlo::ocr
