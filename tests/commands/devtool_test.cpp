// vexlo-devtool runs the real table headless: its output and exit codes are
// what later checks rely on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  std::string out;
  int exit_code = -1;
};

Outcome run(const std::string& args) {
  Outcome r;
  FILE* pipe = popen((std::string(VEXLO_DEVTOOL) + " " + args + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buf[512];
  while (fgets(buf, sizeof(buf), pipe)) r.out += buf;
  int status = pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Devtool, UnknownCommandIsRejectedWithTheHostsText) {
  Outcome r = run("call no_such_command '{}'");
  EXPECT_EQ(r.out, "Command no_such_command not found\n");
  EXPECT_EQ(r.exit_code, 1);
  Outcome labelled = run("call no_such_command '{}' --window overlay-1");
  EXPECT_EQ(labelled.out, "Command no_such_command not found\n");
  EXPECT_EQ(labelled.exit_code, 1);
}

TEST(Devtool, UsageAndPayloadErrorsAreNotReplies) {
  EXPECT_EQ(run("call get_settings").exit_code, 2);
  EXPECT_EQ(run("call get_settings '{}' --window").exit_code, 2);
  EXPECT_EQ(run("list").exit_code, 2);
  Outcome bad = run("call get_settings '{\"a\":'");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.out.find("the arguments are not JSON"), std::string::npos) << bad.out;
}

TEST(Devtool, PreparationCommandsRefuseBadArguments) {
  Outcome missing = run("call update_preparation_ack '{\"revision\":-1}'");
  EXPECT_EQ(missing.out,
            "invalid args `operationId` for command `update_preparation_ack`: command update_preparation_ack missing "
            "required key operationId\n");
  EXPECT_EQ(missing.exit_code, 1);
  Outcome negative = run("call update_preparation_ack '{\"operationId\":1,\"revision\":-1}'");
  EXPECT_EQ(negative.out.rfind("invalid args `", 0), 0u) << negative.out;
  EXPECT_EQ(negative.exit_code, 1);
}

}  // namespace
