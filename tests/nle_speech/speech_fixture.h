#pragma once
// Shared pieces of the speech client's process tests: scratch folders, the
// diagnostics records of this run, stand-in workers written as scripts, the
// small generated model and a spoken WAV.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace speech_fixture {

std::filesystem::path build_dir();
std::filesystem::path source_dir();
std::filesystem::path scratch(const std::string& name);
void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// Opens this process's diagnostics session (once) and keeps the calling
// thread, and the workers it starts, on two processors.
void open_diagnostics();
// Records of component "speech" with the given event, in order.
std::vector<nlohmann::json> speech_records(const std::string& event);

// A python3 script at `path`, made executable; `body` runs after
//   import sys, json, os
//   def send(o): sys.stdout.write(json.dumps(o, separators=(",", ":")) + "\n"); sys.stdout.flush()
//   def request(): line = sys.stdin.readline(); return json.loads(line) if line else None
std::filesystem::path stand_in(const std::filesystem::path& path, const std::string& body);

std::filesystem::path test_model();
// espeak-ng speech, 16 kHz mono PCM16, padded or cut to `seconds`.
std::filesystem::path speech_wav(const std::filesystem::path& dir, double seconds);
// The program's assembled CPU runtime folder.
std::filesystem::path installed_cpu_runtime();
// A folder whose whisper-runtime/cpu is a copy of that runtime with a
// generated detector that takes every frame as speech (made once per test
// program), for tests whose audio is silence but must still be recognised.
std::filesystem::path speech_everywhere_runtime_base();

}  // namespace speech_fixture
