#pragma once
// What a refusal names beyond its message for the callers that tell a person
// why: each reason is a code a caller decides on (a page picks its sentence
// from it) beside the refuser's own line. A refusal that carries this detail
// reaches a page as a record (its code, its message, these reasons) instead
// of a line of text.

#include <string>
#include <vector>

namespace vexlo {

struct RefusalReason {
  std::string code;  // lower-case, one word: "text", "transition", "other"
  std::string text;  // the refuser's own line, for Details
  bool operator==(const RefusalReason&) const = default;
};

struct RefusalReasons {
  std::vector<RefusalReason> reasons;
  bool operator==(const RefusalReasons&) const = default;
};

}  // namespace vexlo
