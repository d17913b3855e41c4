// The sweep of temporaries left by killed durable writes: only our own
// names, only regular files, only of processes that are gone.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "scratch_dir.h"
#include "vexlo/core/durable_temp_sweep.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/ids.h"

namespace vexlo {
namespace {

using vexlo::testing::names_in;
using vexlo::testing::ScratchDir;
using vexlo::testing::write_text;

// The pid of a child that has exited and been reaped: no process has it
// until the system hands it out again.
std::uint64_t gone_pid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<std::uint64_t>(pid);
}

TEST(DurableTempSweep, RemovesOnlyOurLeftoversOfGoneProcesses) {
  ScratchDir dir;
  const std::uint64_t gone = gone_pid();
  const std::uint64_t alive = static_cast<std::uint64_t>(::getppid());
  struct Case {
    std::string name;
    enum { File, Folder, Link } kind;
    bool removed;
  };
  const Case cases[] = {
      {durable_temp_name(gone, 0), Case::File, true},
      {durable_temp_name(gone, 17), Case::File, true},
      {".vexlo-save-99999999999999999999-1.tmp", Case::File, true},  // no process can have that pid
      {durable_temp_name(current_pid(), 3), Case::File, false},       // this process may be writing it
      {durable_temp_name(alive, 0), Case::File, false},
      {durable_temp_name(gone, 1), Case::Folder, false},
      {durable_temp_name(gone, 2), Case::Link, false},
      {".vexlo-save-" + std::to_string(gone) + ".tmp", Case::File, false},
      {".vexlo-save-" + std::to_string(gone) + "-1.tmp~", Case::File, false},
      {"settings.json", Case::File, false},
  };
  for (const Case& c : cases) {
    switch (c.kind) {
      case Case::File: write_text(dir / c.name, "x"); break;
      case Case::Folder: std::filesystem::create_directory(dir / c.name); break;
      case Case::Link: std::filesystem::create_symlink("settings.json", dir / c.name); break;
    }
  }
  auto removed = sweep_durable_temporaries(dir.path());
  ASSERT_TRUE(removed.ok()) << removed.error().message;
  EXPECT_EQ(*removed, 3u);
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / c.name)), !c.removed) << c.name;

  auto missing = sweep_durable_temporaries(dir / "absent");
  EXPECT_FALSE(missing.ok());
}

TEST(DurableTempSweep, AWriteSweepsItsFolderFirst) {
  ScratchDir dir;
  const std::string leftover = durable_temp_name(gone_pid(), 5);
  write_text(dir / leftover, "half a settings file");
  ASSERT_TRUE(durable_write_file(dir / "settings.json", "{}").ok());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace vexlo
