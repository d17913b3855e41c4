// The program's own command table and start-up, through the developer tool:
// a build without release keys reports the updater not configured.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the developer tool through the shell and returns its standard output without trailing
// newlines; error output is dropped, and a tool that cannot be started gives an empty string.
// VEXLO_BUILD_DIR must be set.
std::string run(const std::string& args) {
  const std::string command = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-devtool " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Even without keys, status answers normally while check and cancel are refused. The last call
// shows that a forbidden window is reported ahead of the missing configuration.
TEST(UpdateDevtool, KeylessBuildIsNotConfigured) {
  EXPECT_EQ(run("call official_update_download_status '{}'"),
            R"({"state":"notConfigured","generation":0,"version":null,"bytes":null,"installationAllowed":false,"receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(run("call official_update_download_check '{}'"), "UPDATE_DOWNLOAD_NOT_CONFIGURED");
  EXPECT_EQ(run("call official_update_download_cancel '{\"generation\":1}'"), "UPDATE_DOWNLOAD_NOT_CONFIGURED");
  EXPECT_EQ(run("call official_update_download_check '{}' --window quick-overlay"), "UPDATE_DOWNLOAD_FORBIDDEN");
}

}  // namespace
