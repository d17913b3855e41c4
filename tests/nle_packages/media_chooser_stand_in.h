#pragma once
// The user at the media chooser, as a test scripts it: what each showing
// offered, and the test's answer (empty: cancelled).

#include <string>
#include <vector>

#include "vexlo/nle/packages/media_chooser.h"

namespace vexlo::nle::testing {

using vexlo::nle::packages::NleMediaChooser;

class MediaChooserStandIn final : public NleMediaChooser {
 public:
  std::vector<std::string> choose(const std::vector<std::string>& offered_types, bool several_asked) override {
    ++shown;
    offered.push_back(offered_types);
    extensions = offered_types;
    several = several_asked;
    return answer;
  }

  std::vector<std::string> answer;
  std::vector<std::vector<std::string>> offered;  // every showing's types, in order
  std::vector<std::string> extensions;            // the last showing's
  bool several = false;
  int shown = 0;
};

}  // namespace vexlo::nle::testing
