/*
 * Prepares what the speech tests need and drives the worker as a child process. A test takes a
 * scratch folder, lets make_runtime fill it with the worker, its libraries and a detector model,
 * joins request lines into one input and passes both to run_worker, which returns the output, its
 * lines and the exit code. Models and audio are made by outside programs started through
 * run_command, and a failing one ends in an exception. The build, source and scratch folders come
 * from environment variables that must be set.
 */
#include "../core/child_output.h"
#include "worker_harness.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace speech_test {
namespace fs = std::filesystem;

namespace {

// An empty value counts as not set: an empty path would otherwise silently lead to files relative
// to the current folder.
std::string env_or_throw(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return v;
}

// Returns the exit code, or -1 when the program cannot be started or is ended by a signal. The
// program is looked up in PATH and shares this process's environment and standard streams.
int run_command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // These pointers refer to the strings in argv, which outlive the call. The list must end with a
  // null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal handled in this process can interrupt the wait; it is then simply repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(int code, const std::string& what) {
  if (code != 0) throw std::runtime_error(what + " failed");
}

// A pipe may accept only part of the data per call, so the pointer and the remaining count move on
// by what was taken. An error other than an interruption ends the writing without an exception.
void write_all(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the worker has gone; what it said so far is the answer
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}


}  // namespace

void run_tool(const std::vector<std::string>& argv) { must(run_command(argv), argv.at(0)); }

fs::path build_dir() { return env_or_throw("VEXLO_BUILD_DIR"); }
fs::path source_dir() { return env_or_throw("VEXLO_SOURCE_DIR"); }

// Deletes whatever an earlier use of the same name left behind, so two tests must not share a name
// while one still needs its files.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::path(env_or_throw("VEXLO_TEST_TMP")) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void make_model(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"python3",
                                (source_dir() / "tools/make-test-models/make_test_models.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  must(run_command(argv), "make_test_models.py");
}

// The model is generated on the first call and the path is reused afterwards. If the generator
// throws, call_once does not count as done and the next call tries again.
fs::path test_model() {
  static std::once_flag once;
  static fs::path path;
  std::call_once(once, [] {
    path = scratch("model") / "ggml-test.bin";
    make_model({"whisper", path.string(), "--dims", "test"});
  });
  return path;
}

// The worker expects its detector under one fixed file name, so the shipped model and the
// generated ones are all stored as that. With kMissing nothing is added, and a model already in
// the folder is not removed either.
fs::path make_runtime(const fs::path& dir, Vad vad) {
  fs::create_directories(dir);
  const fs::path build = build_dir();
  for (const auto& entry : fs::directory_iterator(build)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 matches at the start of the name only, so this is a prefix test that
    // also takes versioned names such as libwhisper.so.1.
    const bool runtime_file = name == "vexlo-whisper-worker" || name.rfind("libwhisper.so", 0) == 0 ||
                              name.rfind("libggml", 0) == 0 ||
                              name.rfind("libvexlo_speech_ext.so", 0) == 0;
    if (!runtime_file) continue;
    // Library links stay links, as an installed runtime has them: two
    // copies of one library would be loaded twice when the worker loads the
    // backends of its folder.
    fs::remove(dir / name);
    // Links have to be tested first: is_regular_file follows a link and would be true for one that
    // points to a library.
    if (entry.is_symlink()) {
      fs::copy_symlink(entry.path(), dir / name);
    } else if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), dir / name);
    }
  }
  if (vad == Vad::kShipped) {
    // copy_file fails when the target exists, so a model from an earlier call is removed first.
    fs::remove(dir / "ggml-silero-v6.2.0.bin");
    fs::copy_file(shipped_vad_model(), dir / "ggml-silero-v6.2.0.bin");
  } else if (vad != Vad::kMissing) {
    make_model({"vad", (dir / "ggml-silero-v6.2.0.bin").string(), "--speech",
                vad == Vad::kAlways ? "always" : "never"});
  }
  return dir / "vexlo-whisper-worker";
}

fs::path shipped_vad_model() { return build_dir() / "whisper-runtime/cpu/ggml-silero-v6.2.0.bin"; }

// The script writes both the audio and a JSON file with the spoken spans, so the expected times
// come from how the audio was put together and not from a detector.
PausedSpeech paused_speech(const fs::path& dir) {
  PausedSpeech out{dir / "paused.wav", {}};
  const fs::path spans = dir / "paused-spans.json";
  run_tool({"python3", (source_dir() / "tools/make-test-models/paused_speech.py").string(), out.wav.string(),
            spans.string()});
  std::ifstream in(spans);
  const nlohmann::json doc = nlohmann::json::parse(in);
  for (const auto& span : doc.at("spans")) {
    out.spans.emplace_back(span.at("from").get<std::int64_t>(), span.at("to").get<std::int64_t>());
  }
  return out;
}

// apad adds silence without end and -t then cuts at the wanted length, so the same command serves
// for shorter and longer results. Metadata is dropped and bitexact output requested, which keeps
// encoder details out of the file.
fs::path speech_wav(const fs::path& dir, double seconds) {
  const fs::path raw = dir / "speech-raw.wav";
  const fs::path out = dir / "speech.wav";
  must(run_command({"espeak-ng", "-w", raw.string(),
                    "Hello world. This is a short test of the speech worker."}),
       "espeak-ng");
  must(run_command({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", raw.string(), "-af",
                    "apad", "-t", std::to_string(seconds), "-ar", "16000", "-ac", "1", "-c:a",
                    "pcm_s16le", "-map_metadata", "-1", "-fflags", "+bitexact", out.string()}),
       "ffmpeg");
  return out;
}

WorkerRun run_worker(const fs::path& worker, const std::string& input) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  // With O_CLOEXEC the child keeps only the three ends duplicated onto 0, 1 and 2. If it inherited
  // the write end of its own input as well, it would never see that input end.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  const std::string path = worker.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // The library's own leak on a refused model is known (whisper_lsan.supp);
  // every other leak in a sanitizer build still fails the run.
  std::vector<std::string> env_text;
  std::string lsan = "LSAN_OPTIONS=suppressions=" +
                     (source_dir() / "tests/speech_worker/whisper_lsan.supp").string();
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LSAN_OPTIONS=", 13) == 0) {
      // Options already set by the caller are kept after a colon, the separator of sanitizer
      // options; 13 is the length of "LSAN_OPTIONS=". A value of verbosity=1 becomes
      // "suppressions=<path>:verbosity=1".
      lsan += std::string(":") + (*e + 13);
    } else {
      env_text.emplace_back(*e);
    }
  }
  env_text.push_back(lsan);
  // The pointers are collected only now that env_text is complete, since adding a string could
  // move the earlier ones and leave pointers to freed memory.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  // The parent also gives up its copies of the child's pipe ends. Reading the worker's output
  // reaches the end only when no write end is open any more, including one held here.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + path);

  // The worker may exit before it has read everything; a write to a closed
  // pipe must then fail quietly instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  // Closing the pipe after the last byte is what tells the worker that no more requests follow.
  std::thread writer([&] {
    write_all(in_pipe[1], input);
    ::close(in_pipe[1]);
  });
  WorkerRun run;
  // Standard error needs a reader of its own: a worker blocked on a full error pipe would stop
  // writing to standard output, and both sides would wait forever.
  std::thread err_reader([&] { run.err = vexlo::testing::read_to_end(err_pipe[0]); });
  run.out = vexlo::testing::read_to_end(out_pipe[0]);
  writer.join();
  err_reader.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is reported as a shell does it, as 128 plus the signal number: signal 11
  // gives 139.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Empty lines are kept, a final LF adds no extra entry, and text after the last LF becomes a
  // line too: "a\n\nb" gives "a", "" and "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    if (run.out[i] == '\n') {
      run.lines.push_back(run.out.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < run.out.size()) run.lines.push_back(run.out.substr(start));
  return run;
}

// params is a copy, so the caller's object is unchanged. The three fields are set last and replace
// entries of the same name.
nlohmann::json request(const std::string& id, const std::string& command, nlohmann::json params) {
  params["protocolVersion"] = 1;
  params["id"] = id;
  params["command"] = command;
  return params;
}

// dump() without indentation escapes line breaks inside strings, so a request takes exactly one
// line.
std::string line(const nlohmann::json& request) { return request.dump() + "\n"; }

std::string initialize_line(const std::string& id, const fs::path& model, int threads) {
  return line(request(id, "initialize",
                      {{"backend", "cpu"}, {"threads", threads}, {"modelPath", model.string()}}));
}

// Decodes each character to its code point. An independent check matters here, as the tests use it
// to judge the bytes the reply writer produces.
bool is_valid_utf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte is at i + n and must lie inside the text; a character cut off at
    // the end is invalid.
    if (i + n >= text.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for D0 B6, 0x10 << 6 | 0x36 gives 0x436, which is
      // "ж".
      cp = cp << 6 | (cc & 0x3F);
    }
    // Smallest code point allowed for each number of continuation bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as an overlong form; the next line also refuses surrogates and values
    // above 0x10FFFF.
    const std::uint32_t min[] = {0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace speech_test
