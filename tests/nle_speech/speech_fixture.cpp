#include "speech_fixture.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>

#include "../two_processors.h"
#include "vexlo/runtime/diagnostics.h"

// POSIX leaves it to the program to declare this; it is passed on so that child tools see the same
// environment.
extern char** environ;

namespace speech_fixture {
namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return v;
}

// The pointers in `args` borrow from `argv`, which outlives the call, and the list must end with a
// null. No shell is involved, so arguments with spaces need no quoting.
void run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  // A signal can interrupt the wait, in which case it is simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal has no exit status, so it is checked first and also counts as a
  // failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

}  // namespace

fs::path build_dir() { return env("VEXLO_BUILD_DIR"); }
fs::path source_dir() { return env("VEXLO_SOURCE_DIR"); }

// Anything already under this name is deleted, so two users of one name would wipe each other's
// files. The path is resolved last because `canonical` needs it to exist.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(env("VEXLO_TEST_TMP")) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return fs::canonical(dir);
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened reads as an empty string, not an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void open_diagnostics() {
  vexlo::runtime::init_runtime_diagnostics();
  vexlo::test_support::keep_to_two_processors();
}

std::vector<nlohmann::json> speech_records(const std::string& event) {
  std::vector<nlohmann::json> out;
  auto folder = vexlo::runtime::diagnostics_session_folder();
  if (!folder) return out;
  std::istringstream in(read_file(fs::path(*folder) / "events.jsonl"));
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that isn't valid JSON gives a discarded value. That is not an
    // object, so a half-written last line is skipped.
    auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object() && record.value("component", "") == "speech" && record.value("event", "") == event)
      out.push_back(record["data"]);
  }
  return out;
}

// The body is pasted at the top level of the script, so it must start unindented. It can use
// `send`, which flushes each line so the reader isn't left waiting, and `request`, which gives
// None once the input is closed.
fs::path stand_in(const fs::path& path, const std::string& body) {
  write_file(path,
             "#!/usr/bin/env python3\n"
             "import sys, json, os, time\n"
             "def send(o):\n"
             "    sys.stdout.write(json.dumps(o, separators=(',', ':')) + '\\n'); sys.stdout.flush()\n"
             "def request():\n"
             "    line = sys.stdin.readline()\n"
             "    return json.loads(line) if line else None\n" +
                 body + "\n");
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  return path;
}

fs::path test_model() {
  static std::once_flag once;
  static fs::path path;
  // If the tool fails, the exception leaves the flag unset, so the next caller tries again.
  std::call_once(once, [] {
    path = scratch("model") / "ggml-test.bin";
    run({"python3", (source_dir() / "tools/make-test-models/make_test_models.py").string(), "whisper", path.string(),
         "--dims", "test"});
  });
  return path;
}

fs::path speech_wav(const fs::path& dir, double seconds) {
  const fs::path raw = dir / "speech-raw.wav";
  const fs::path out = dir / "speech.wav";
  run({"espeak-ng", "-w", raw.string(), "Hello world. This is a short test of the speech client."});
  // `apad` adds endless silence and `-t` cuts it, so the file has the asked length whether the
  // spoken text is shorter or longer. At 16000 mono samples of 2 bytes, 2 seconds hold 64000 bytes
  // of audio.
  run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", raw.string(), "-af", "apad", "-t",
       std::to_string(seconds), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags",
       "+bitexact", out.string()});
  return out;
}

fs::path installed_cpu_runtime() { return build_dir() / "whisper-runtime" / "cpu"; }

// The copy goes under "whisper-runtime/cpu", the same layout the session tests use, so the
// returned base can serve as a runtime root.
fs::path speech_everywhere_runtime_base() {
  static std::once_flag once;
  static fs::path base;
  std::call_once(once, [] {
    base = scratch("speech-everywhere");
    run({"python3", (source_dir() / "tools/make-test-models/make_test_models.py").string(), "runtime",
         installed_cpu_runtime().string(), (base / "whisper-runtime" / "cpu").string(), "--speech", "always"});
  });
  return base;
}

}  // namespace speech_fixture
