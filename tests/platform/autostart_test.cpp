#include "vexlo/platform/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vexlo::platform {
namespace {

TEST(Autostart, EntryFollowsEnableDisableAndTheUsersSwitch) {
  auto root = std::filesystem::path(std::getenv("VEXLO_TEST_TMP")) / "autostart-config";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  Autostart autostart("vexlo", "/opt/Vexlo Apps/vexlo");
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable().ok());
  auto path = root / "autostart/vexlo.desktop";
  ASSERT_TRUE(std::filesystem::exists(path));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("Exec=\"/opt/Vexlo Apps/vexlo\"\n"), std::string::npos);
  EXPECT_TRUE(autostart.is_enabled().value());
  std::ofstream(path, std::ios::app) << "Hidden=true\n";
  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(autostart.disable().ok());

  std::ofstream(root / "autostart/morvanik.desktop") << "[Desktop Entry]\n";
  remove_autostart_entry("morvanik");
  EXPECT_FALSE(std::filesystem::exists(root / "autostart/morvanik.desktop"));
  remove_autostart_entry("morvanik");
}

}  // namespace
}  // namespace vexlo::platform
