// The per-user folders follow the environment of the moment, and an unusable
// HOME is an error, not a folder somewhere unexpected.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "vexlo/core/app_paths.h"

namespace vexlo {
namespace {

// Runs the four folder functions under prepared environments and compares the path or error code
// each gives. The environment belongs to the whole process, so the fixture saves these variables
// before a test and restores them afterwards. The same list is cleared before each row, which
// makes a row's map its complete setting. A further variable that the folder functions depend on
// has to be added here, or the value on the machine running the tests would leak into the results.
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

class AppPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      // An unset variable gets no entry, which keeps it distinct from one set to an empty text.
      // The value is copied because later setenv calls may invalidate the pointer from getenv.
      if (value) saved_[name] = value;
    }
  }
  void TearDown() override {
    for (const char* name : kVariables) {
      auto it = saved_.find(name);
      if (it != saved_.end()) setenv(name, it->second.c_str(), 1);
      else unsetenv(name);
    }
  }
  // Sets each variable; nullopt removes it.
  void environment(std::map<std::string, std::optional<std::string>> values) {
    // Without this, the row that sets only HOME would still see an XDG folder from the caller or
    // from the row before.
    for (const char* name : kVariables) unsetenv(name);
    for (const auto& [name, value] : values) {
      // An empty text is set as such, not removed; the "empty HOME" row needs that difference.
      if (value) setenv(name.c_str(), value->c_str(), 1);
    }
  }
  std::map<std::string, std::string> saved_;
};

// Folds path and error into one text, so a table column can expect either.
std::string text(const Result<std::filesystem::path>& r) { return r.ok() ? r->string() : "error " + r.error().code; }

TEST_F(AppPaths, Table) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    // The last four columns follow the order of the calls below. With no XDG_RUNTIME_DIR the
    // runtime folder is "run" inside the cache folder, so it fails whenever the cache folder does;
    // with "/r" set it is /r/vexlo even though a relative HOME fails the other three.
    std::string local, roaming, cache, runtime;
  } const cases[] = {
      {"defaults under HOME", {{"HOME", "/home/u"}},
       "/home/u/.local/share/vexlo", "/home/u/.config/vexlo", "/home/u/.cache/vexlo", "/home/u/.cache/vexlo/run"},
      {"XDG folders win", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"},
                           {"XDG_CACHE_HOME", "/k"}, {"XDG_RUNTIME_DIR", "/run/user/7"}},
       "/d/vexlo", "/c/vexlo", "/k/vexlo", "/run/user/7/vexlo"},
      {"relative or empty XDG values are ignored", {{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"XDG_CONFIG_HOME", ""}},
       "/h/.local/share/vexlo", "/h/.config/vexlo", "/h/.cache/vexlo", "/h/.cache/vexlo/run"},
      {"no HOME but XDG set", {{"XDG_DATA_HOME", "/d"}},
       "/d/vexlo", "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE"},
      {"empty HOME", {{"HOME", ""}},
       "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE",
       "error APP_DATA_UNAVAILABLE"},
      {"relative HOME", {{"HOME", "home"}, {"XDG_RUNTIME_DIR", "/r"}},
       "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE", "error APP_DATA_UNAVAILABLE", "/r/vexlo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    environment(c.env);
    EXPECT_EQ(text(local_app_data_dir()), c.local);
    EXPECT_EQ(text(roaming_app_data_dir()), c.roaming);
    EXPECT_EQ(text(cache_dir()), c.cache);
    EXPECT_EQ(text(runtime_dir()), c.runtime);
  }
}

}  // namespace
}  // namespace vexlo
