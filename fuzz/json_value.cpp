// The strict JSON reader: whatever it accepts as a generic value writes back,
// compact and indented, to text that reads the same value again; the
// document-order reader accepts exactly the same texts; the two tree forms
// convert into each other without loss.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/core/json.h"

using namespace vexlo;
using vexlo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse_value(text);
  auto node = json::parse_document(text);
  check(value.ok() == node.ok(), "the value and document readers agree on acceptance", text);
  if (!value.ok()) {
    check(value.error().code == json::kJsonErrorCode, "a refusal carries the JSON error code");
    check(value.error().message == node.error().message, "both readers give the same refusal text",
          value.error().message + "\n" + node.error().message);
    return 0;
  }

  const std::string compact = json::to_compact(*value);
  const std::string pretty = json::to_pretty(*value);
  auto from_compact = json::parse_value(compact);
  auto from_pretty = json::parse_value(pretty);
  check(from_compact.ok(), "the compact form reads back", compact);
  check(from_pretty.ok(), "the indented form reads back", pretty);
  check(*from_compact == *value, "the compact form reads the same value", compact);
  check(*from_pretty == *value, "the indented form reads the same value", pretty);
  check(json::to_compact(*from_pretty) == compact, "writing is stable", compact);

  // The document tree holds what the value holds; a key repeated in the text
  // keeps its last value in both.
  check(json::value_from_node(*node) == *value, "the document tree converts to the same value", compact);
  check(json::value_from_node(json::node_from_value(*value)) == *value, "value → tree → value is lossless", compact);
  return 0;
}
