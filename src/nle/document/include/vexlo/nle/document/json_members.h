#pragma once
// The member lookups of core/json_members.h as the editor's rooms name them.

#include "vexlo/core/json_members.h"

namespace vexlo::nle::detail {

using json_members::member;
using json_members::text_member;
using json_members::text_or_empty;

}  // namespace vexlo::nle::detail
