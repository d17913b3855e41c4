// A clip's transition and keyframe checks, the table of edge cases.
#include <gtest/gtest.h>

#include "vexlo/nle/packages/document_validation.h"

namespace vexlo::nle {

using vexlo::nle::packages::check_clip_transitions_and_keyframes;

namespace {

// Parses one clip from JSON text, runs the transition and keyframe checks on it and compares the
// outcome as plain text. The helper passes the fixed id c1, which the clip messages then quote,
// and 1000 as the upper bound for a transition. Success becomes "ok", so one string column of the
// table holds passes and failures alike.
std::string check(const char* clip) {
  Status status = check_clip_transitions_and_keyframes(json::Value::parse(clip), "c1", 1000);
  return status.ok() ? "ok" : status.error().message;
}

TEST(ClipChecks, TransitionsAndKeyframeTimes) {
  const std::string type = "NLE transition duration must be a non-negative integer number of microseconds";
  const std::string time_type = "NLE keyframe time must be a non-negative integer number of microseconds";
  struct Case {
    const char* clip;
    std::string result;
  };
  // A transition may last from 1 up to and including 1000: 1001 and 0 get the clip's message,
  // while a missing or negative durationUs gets the type message, which has no clip id. A null
  // transition counts as absent, but missing effects are an error. An empty keyframe list passes.
  const Case cases[] = {
      {R"({"effects":[]})", "ok"},
      {R"({"transitionIn":null,"effects":[]})", "ok"},
      {R"({"transitionIn":{"durationUs":1000},"transitionOut":{"durationUs":1},"effects":[]})", "ok"},
      {R"({"transitionIn":{"durationUs":1001},"effects":[]})", "NLE clip c1 transition duration is invalid"},
      {R"({"transitionOut":{"durationUs":0},"effects":[]})", "NLE clip c1 transition duration is invalid"},
      {R"({"transitionIn":{},"effects":[]})", type},
      {R"({"transitionOut":{"durationUs":-5},"effects":[]})", type},
      {R"({})", "NLE clip c1 effects are invalid"},
      {R"({"effects":{}})", "NLE clip c1 effects are invalid"},
      {R"({"effects":[{}]})", "NLE clip c1 keyframe tracks are invalid"},
      {R"({"effects":[{"keyframes":[{"property":"scale"}]}]})", "NLE clip c1 keyframes are invalid"},
      {R"({"effects":[{"keyframes":[{"keyframes":[]}]}]})", "ok"},
      {R"({"effects":[{"keyframes":[{"keyframes":[{"timeUs":9007199254740991}]}]}]})", "ok"},
      {R"({"effects":[{"keyframes":[{"keyframes":[{"timeUs":9007199254740992}]}]}]})",
       "NLE clip c1 keyframe time is out of range"},
      {R"({"effects":[{"keyframes":[{"keyframes":[{"timeUs":-1}]}]}]})", time_type},
      {R"({"effects":[{"keyframes":[{"keyframes":[{"timeUs":1.5}]}]}]})", time_type},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.clip), c.result) << c.clip;
}

}  // namespace
}  // namespace vexlo::nle
