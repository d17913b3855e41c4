// The quick-access panel's actions through the program's real command table
// (the developer's tool, headless): the recorder's buttons answer with the
// recorder's own refusal when there is nothing to stop or pause, so the page
// has a text to show instead of a button that silently does nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  std::string out;
  int exit_code = -1;
};

Outcome call_from_quick_overlay(const std::string& action) {
  Outcome r;
  const std::string command = std::string(VEXLO_DEVTOOL) + " call run_quick_overlay_action '{\"action\":\"" + action +
                              "\"}' --window quick-overlay 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[512];
  while (fgets(buf, sizeof(buf), pipe)) r.out += buf;
  const int status = pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(QuickOverlayActions, RecorderButtonsAndUnknownNamesAnswerTheirRefusal) {
  struct Case {
    const char* action;
    const char* reply;
  };
  const Case cases[] = {
      {"recordStop", "video recording is not active\n"},
      {"recordPause", "video recording is not active\n"},
      {"Screenshot", "Unknown quick overlay action\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = call_from_quick_overlay(c.action);
    EXPECT_EQ(r.out, c.reply) << c.action;
    EXPECT_EQ(r.exit_code, 1) << c.action;
  }
}

}  // namespace
