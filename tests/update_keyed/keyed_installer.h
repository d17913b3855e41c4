#pragma once
// The signed test installer that carries build "b", and the end of the
// build it restarts, shared by the keyed tests that install.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "keyed_questions.h"
#include "keyed_release.h"

// The includer brings ../app/program_questions.h and
// ../capture/program_fixture.h (after Xlib) first.

namespace vexlo::test {

inline fs::path tmp() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
inline std::string build_dir() { return std::getenv("VEXLO_BUILD_DIR"); }
inline std::string quote(const std::string& text) { return "'" + text + "'"; }

// The signed test installer: a shell header over a gzipped tar payload
// carrying build "b" (its debug information stripped and the whole
// compressed, so the download and every copy of the candidate stay small: a
// sanitizer build's program shrinks from 525 to 80 MB) and its version
// file. Unpacked beside the install folder's program, it takes the
// program's place by a rename and, asked to restart, starts it there (its
// process id kept beside it). What the guardian that ran it has
// mapped and runs is written down first, for the test to read. `carried`:
// the digest of the program it carries.
inline std::string installer_run(const fs::path& install, std::string& carried) {
  const fs::path work = tmp() / "installer-payload";
  const fs::path files = work / "files";
  fs::create_directories(files);
  std::ofstream(files / "vexlo-version") << keyed::kNextVersion << "\n";
  EXPECT_EQ(std::system(("objcopy --strip-debug " + quote(build_dir() + "/vexlo-keyed-test-b") + " " +
                         quote((files / "vexlo").string())).c_str()), 0);
  carried = sha256_hex(keyed::read_file(files / "vexlo"));
  const std::string tar = (work / "payload.tar.gz").string();
  EXPECT_EQ(std::system(("tar -cf - -C " + quote(files.string()) + " vexlo vexlo-version | gzip -1 > " + quote(tar)).c_str()),
            0);
  const std::string payload = keyed::read_file(tar);
  std::error_code ec;
  fs::remove_all(work, ec);
  const std::string dest = install.string();
  return "#!/bin/sh\n"
         "set -e\n"
         "dest=" + quote(dest) + "\n"
         "cat /proc/$PPID/maps > \"$dest/guardian-maps\"\n"
         "readlink /proc/$PPID/exe > \"$dest/guardian-exe\"\n"
         "unpacked=$(mktemp -d \"$dest/.setup.XXXXXX\")\n"
         "line=$(awk '/^__VEXLO_PAYLOAD__$/ { print NR + 1; exit 0 }' \"$0\")\n"
         "tail -n +\"$line\" \"$0\" | tar -xz -C \"$unpacked\"\n"
         "printf '%s\\n' \"$*\" > \"$dest/installer-args\"\n"
         "mv \"$unpacked/vexlo-version\" \"$dest/vexlo-version\"\n"
         "mv \"$unpacked/vexlo\" \"$dest/vexlo\"\n"
         "rmdir \"$unpacked\"\n"
         "case \" $* \" in *' --restart '*)\n"
         "  unset LD_LIBRARY_PATH\n"
         "  \"$dest/vexlo\" > \"$dest/restarted.log\" 2>&1 < /dev/null &\n"
         "  echo $! > \"$dest/restarted.pid\" ;;\n"
         "esac\n"
         "exit 0\n"
         "__VEXLO_PAYLOAD__\n" +
         payload;
}

// Ends the restarted program, which is no child of ours.
inline void end_restarted(const fs::path& pid_file) {
  const std::string text = keyed::read_file(pid_file);
  if (text.empty() || text.find_first_not_of("0123456789\n") != std::string::npos) return;
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  if (pid <= 1) return;
  ::kill(pid, SIGTERM);
  if (!wait_for([&] { return ::kill(pid, 0) != 0; }, 10s)) ::kill(pid, SIGKILL);
  wait_for([&] { return ::kill(pid, 0) != 0; }, 10s);
  // Never signalled twice: the number may name another process later.
  std::error_code ec;
  fs::remove(pid_file, ec);
}

// Whether the window `label` shows after a second start has handed over:
// the running copy maps it a moment after the hand-over is answered, so it
// is looked for a while before another start is tried (a start each poll
// cost a whole program start every 50 ms).
inline bool second_start_shows(const std::string& label) {
  return wait_for([&] {
    return !run("xdotool search --onlyvisible --classname '^" + label + "$' 2>/dev/null").empty();
  }, 5s);
}

// Whether a saved preparation still waits for a window's answer. A page
// that did not listen yet when the preparation began (its window shown,
// its script not run) never answers, and the program waits out the
// preparation's 30 s deadline; the page asks only once it runs, so a
// preparation left waiting a few seconds is cancelled and begun again.
inline bool still_waiting(const nlohmann::json& status) {
  const auto waiting = status.find("waitingFor");
  return waiting != status.end() && waiting->is_array() && !waiting->empty();
}

// The main window, shown by a second start of `program` as the user would
// open it, and a preparation begun and saved as its page would (begun again
// should the program drop one, or one wait on a page that never heard of it).
struct SavedPreparation {
  bool window_shown = false;
  std::string operation;  // empty unless saved
  std::optional<nlohmann::json> status;
};
inline SavedPreparation save_preparation(const fs::path& program) {
  SavedPreparation saved;
  saved.window_shown = wait_for([&] {
    run("timeout 60 " + quote(program.string()) + " 2>/dev/null");
    return second_start_shows("main");
  }, 60s);
  if (!saved.window_shown) return saved;
  std::string operation;
  auto begun_at = std::chrono::steady_clock::now();
  const bool done = wait_for([&] {
    saved.status = keyed_questions::ask("update-status");
    const std::string phase = saved.status && saved.status->is_object() ? saved.status->value("phase", "") : "";
    if (operation.empty() || phase == "aborted" || phase == "idle") {
      auto begun = keyed_questions::ask("update-prepare");
      if (begun && begun->is_string()) operation = begun->get<std::string>();
      begun_at = std::chrono::steady_clock::now();
      return false;
    }
    if (phase == "saved" && still_waiting(*saved.status) && std::chrono::steady_clock::now() - begun_at > 5s) {
      std::cerr << "preparation " << operation << " still waits for " << (*saved.status)["waitingFor"].dump()
                << ": begun again\n";
      (void)keyed_questions::ask("update-cancel:" + operation);
      operation.clear();
      return false;
    }
    return phase == "saved" && (*saved.status)["operationId"] == operation &&
           (*saved.status)["installationAvailable"] == true;
  }, 90s);
  saved.operation = done ? operation : "";
  return saved;
}

// "Install now" for the saved preparation `operation`, asked as the main
// window asks it, and the program's end awaited with `ended(limit)` (true
// once it has ended). Every page load of a window, its start and its end,
// drops a preparation under way, and the main window's page is built only
// once a second start first shows the window: on a loaded machine its load
// can end just after a preparation begun beside it was saved, and the
// program then refuses the install of the dropped one (the status reads
// it aborted) and runs on. A person then asks again; so does the test,
// with a preparation begun afresh, and only for that refusal. Empty when
// the program ended; otherwise what went wrong.
template <class Ended>
std::string install_saved(const fs::path& program, std::string operation, Ended ended) {
  std::string refused;
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto asked = keyed_questions::ask("update-install-ready:" + operation);
    // An install under way may outlast the question's wait (no answer);
    // a refusal that came after it shows in the status, which reads the
    // preparation aborted (or none) while the program runs on.
    std::optional<nlohmann::json> status;
    std::string phase;
    const bool over = wait_for([&] {
      if (ended(std::chrono::milliseconds(0))) return true;
      if (asked && asked->is_object() && asked->contains("error")) return true;
      status = keyed_questions::ask("update-status");
      phase = status && status->is_object() ? status->value("phase", "") : "";
      return phase == "aborted" || phase == "idle";
    }, std::chrono::seconds(120));
    if (ended(std::chrono::milliseconds(0))) return "";
    if (!over)
      return "the program did not end; the install answered " + (asked ? asked->dump() : std::string("nothing in time")) +
             "\n" + refused;
    if (phase.empty()) {
      status = keyed_questions::ask("update-status");
      phase = status && status->is_object() ? status->value("phase", "") : "";
    }
    const std::string why = "preparation " + operation + ": the install answered " +
                            (asked ? asked->dump() : std::string("nothing")) + ", the status " +
                            (status ? status->dump() : std::string("none"));
    refused += why + "\n";
    if (phase != "aborted" && phase != "idle") return "the install was refused: " + refused;
    std::cerr << "the install was refused, its preparation dropped (" << why << "): begun again\n";
    operation = save_preparation(program).operation;
    if (operation.empty()) return "no preparation was saved again: " + refused;
  }
  return "the install was refused three times: " + refused;
}

}  // namespace vexlo::test
