// Protocol numbers and frames, the runtime catalogue, checkpoint folders and
// files, progress mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/error_text.h"
#include "vexlo/nle/speech/catalog.h"
#include "vexlo/nle/speech/checkpoint.h"
#include "vexlo/nle/speech/progress.h"
#include "vexlo/nle/speech/protocol.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vexlo::nle::speech;

// Gives an empty folder under VEXLO_TEST_TMP, or under /tmp when that is unset. Leftovers of an
// earlier run are removed first, so a name asked for twice wipes the first folder: every caller
// needs its own. The path comes back canonical because tests compare it with paths from the code
// under test, and a linked temporary folder would otherwise make equal places look different.
fs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  const fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("speech-units-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return fs::canonical(dir);
}

// Replaces the whole file. The stream closes on return, so a reader opened by the next statement
// sees all the bytes.
void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The rows fix both ends of each rule. Inputs of 200000000 and 600000000 share the deadline 3600,
// so it stops growing, while 5900000 gives 300. Threads run from 1 on a two-thread machine to 8 on
// sixteen, and an unknown count gives 2.
TEST(SpeechProtocol, DeadlinesAndThreads) {
  EXPECT_EQ(recognize_deadline_seconds(5900000), 300u);
  EXPECT_EQ(recognize_deadline_seconds(10000000), 420u);
  EXPECT_EQ(recognize_deadline_seconds(200000000), 3600u);
  EXPECT_EQ(recognize_deadline_seconds(600000000), 3600u);
  EXPECT_EQ(default_speech_threads(2u), 1u);
  EXPECT_EQ(default_speech_threads(6u), 4u);
  EXPECT_EQ(default_speech_threads(16u), 8u);
  EXPECT_EQ(default_speech_threads(std::nullopt), 2u);
}

// The bytes written into a pipe from another thread, read back as frames.
std::vector<std::string> frames_of(const std::string& bytes, std::string* error) {
  // A pipe holds far less than the 8 MiB frames sent here, so writing and reading on one thread
  // would block forever. The second thread writes while this one reads.
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    // The reader stops at a frame over the limit and closes its end: the
    // rest of the write then fails with EPIPE instead of ending the test.
    sigset_t pipe_signal;
    // The mask applies to the writer thread alone. SIGPIPE from a write goes to the thread that
    // wrote, so blocking it here is enough.
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::size_t at = 0;
    while (at < bytes.size()) {
      // A pipe write may take just part of the bytes, so the loop goes on from where the last one
      // stopped. Closing the write end afterwards is what lets the reader see the end of the
      // stream.
      const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  FrameReader reader(fds[0]);
  std::vector<std::string> out;
  for (;;) {
    // Three outcomes are told apart: an error ends the loop with its text stored, an empty
    // optional is a clean end of stream, and a value is one frame. The error string is left
    // untouched on a clean end, so callers must clear it between runs.
    auto frame = reader.next(kMaxFrameBytes);
    if (!frame) {
      *error = frame.error().code + ": " + frame.error().message;
      break;
    }
    if (!*frame) break;
    out.push_back(**frame);
  }
  ::close(fds[0]);
  // The read end has to be closed before this join. After an early stop the writer may still be
  // blocked on a full pipe, and the close is what wakes it with EPIPE.
  writer.join();
  return out;
}

// With 8388607 letters and the line feed the frame is 8388608 bytes and passes; one letter more
// makes 8388609 and is refused. The line feed is counted in the limit and also stays in the
// returned frame.
TEST(SpeechProtocol, FrameLimitCountsTheLineFeed) {
  std::string error;
  auto frames = frames_of(std::string(8388607, 'x') + "\n", &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 8388608u);
  frames_of(std::string(8388608, 'x') + "\n", &error);
  EXPECT_EQ(error, "protocol-error: Worker frame exceeds size limit");
  error.clear();
  // The first line is complete and is still delivered. The stream then ends inside the second one,
  // which is reported as truncated instead of being returned as a frame or dropped silently.
  frames = frames_of("{}\n{\"a\"", &error);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(error, "protocol-error: Truncated worker frame");
}

TEST(SpeechProtocol, EventsAndHandshake) {
  // The two literals join into one line ending in a carriage return and a line feed, so the parser
  // has to accept that ending as well.
  auto progress = parse_event(R"({"id":"a","progress":5,"stage":"transcribing","type":"progress"})" "\r\n");
  ASSERT_TRUE(progress);
  EXPECT_TRUE(valid_progress(*progress));
  // These lines decode without error, and it is valid_progress that turns them down: 100.5 is
  // above the range and "loading" is not an accepted stage. Decoding and judging are separate
  // steps, so a caller needs both.
  for (const char* bad : {R"({"id":"a","progress":100.5,"stage":"transcribing","type":"progress"})",
                          R"({"id":"a","progress":5,"stage":"loading","type":"progress"})"})
    EXPECT_FALSE(valid_progress(*parse_event(bad))) << bad;
  // A result event without its result fails while decoding and gives an error naming the field,
  // not an event with an empty result.
  auto missing = parse_event(R"({"id":"a","type":"result"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `result`");
  EXPECT_EQ(parse_event("nope").error().code, "protocol-error");
  // A key given twice makes the line undecodable, whichever value comes last.
  for (const auto& [line, key] : std::vector<std::pair<std::string, std::string>>{
           {R"({"id":"a","id":"b","progress":5,"stage":"transcribing","type":"progress"})", "id"},
           {R"({"id":"a","progress":5,"progress":6,"stage":"transcribing","type":"progress"})", "progress"},
           {R"({"id":"a","result":{},"type":"result","type":"result"})", "type"},
           {R"({"id":"a","result":{},"result":null,"type":"result"})", "result"},
           {R"({"code":"x","id":"a","message":"m","retryable":true,"retryable":false,"type":"error"})",
            "retryable"},
           {R"({"id":"a","result":{"backend":"cpu","device":"CPU","gpuOffload":false,"protocolVersion":1,)"
            R"("runtimeVersion":"whisper.cpp-v1.9.2","backend":"vulkan"},"type":"result"})",
            "backend"}}) {
    // The last row repeats a key inside the nested result object, so the check has to reach below
    // the top level. An ordinary JSON object keeps one value per key, which means repeats must be
    // caught while the text is being read.
    auto twice = parse_event(line);
    ASSERT_FALSE(twice) << line;
    EXPECT_EQ(twice.error().code, "protocol-error") << line;
    EXPECT_EQ(twice.error().message, "duplicate field `" + key + "`") << line;
  }
  // Keys the record does not list are ignored, given twice or not.
  EXPECT_TRUE(parse_event(R"({"id":"a","result":{},"type":"result","x":1,"x":2})"));

  // The base handshake is accepted as it stands, and each variant below starts from a fresh copy
  // with one field altered, so a refusal can have just one cause.
  const json ready{{"backend", "cpu"}, {"protocolVersion", 1}, {"runtimeVersion", "whisper.cpp-v1.9.2"},
                   {"gpuOffload", false}, {"device", "CPU"}};
  EXPECT_TRUE(check_ready_handshake(ready, false));
  json other = ready;
  other["runtimeVersion"] = "whisper.cpp-v1.9.3";
  EXPECT_EQ(check_ready_handshake(other, false).error().message, "Unsupported speech worker handshake");
  other = ready;
  // The device text is bounded: 513 characters are refused with the same message as a wrong
  // runtime version.
  other["device"] = std::string(513, 'd');
  EXPECT_EQ(check_ready_handshake(other, false).error().message, "Unsupported speech worker handshake");
  // The same record that passed with false fails with true, because the caller now asks for GPU
  // offload and the record says gpuOffload is false. This has its own code, apart from protocol
  // errors.
  auto gpu = check_ready_handshake(ready, true);
  ASSERT_FALSE(gpu);
  EXPECT_EQ(speech_runtime_text(gpu.error()), "gpu-unavailable: Worker did not confirm requested GPU offload");
}

// The record may come as an object or as an array in the order protocol version, runtime version,
// backend, device, GPU offload. Shape and types are judged before content: 1.0 and -1 fail as not
// being u64, while 18446744073709551615, the largest u64, decodes and fails later as an
// unsupported handshake.
TEST(SpeechProtocol, ReadyReadsByTheRecordRules) {
  struct Row {
    const char* result;
    const char* told;  // empty: accepted
  };
  const Row rows[] = {
      {R"([1,"whisper.cpp-v1.9.2","cpu","CPU",false])", ""},
      {R"({"backend":"cpu","device":"CPU","gpuOffload":false,"protocolVersion":1,"runtimeVersion":"whisper.cpp-v1.9.2","x":0})", ""},
      {R"([1,"whisper.cpp-v1.9.2","cpu","CPU"])", "protocol-error: invalid length 4, expected struct Ready with 5 elements"},
      {R"([1,"whisper.cpp-v1.9.2","cpu","CPU",false,0])", "protocol-error: invalid length 6, expected fewer elements in array"},
      {R"({"backend":"cpu","device":"CPU","gpuOffload":false,"protocolVersion":-1,"runtimeVersion":"whisper.cpp-v1.9.2"})",
       "protocol-error: invalid value: integer `-1`, expected u64"},
      {R"({"backend":"cpu","device":"CPU","gpuOffload":false,"protocolVersion":1.0,"runtimeVersion":"whisper.cpp-v1.9.2"})",
       "protocol-error: invalid type: floating point `1.0`, expected u64"},
      {R"({"backend":"cpu","device":"CPU","gpuOffload":false,"protocolVersion":18446744073709551615,"runtimeVersion":"whisper.cpp-v1.9.2"})",
       "protocol-error: Unsupported speech worker handshake"},
      {R"({"backend":"cpu","gpuOffload":false,"protocolVersion":1,"runtimeVersion":"whisper.cpp-v1.9.2"})",
       "protocol-error: missing field `device`"},
      {R"([1,"whisper.cpp-v1.9.2","metal","CPU",false])", "protocol-error: unknown variant `metal`, expected `cpu` or `vulkan`"},
      {R"("ready")", "protocol-error: invalid type: string \"ready\", expected struct Ready"},
  };
  for (const Row& row : rows) {
    auto outcome = check_ready_handshake(json::parse(row.result), false);
    // Success is turned into an empty string, so one comparison covers accepted and refused rows
    // alike, and a failure shows the row's text.
    EXPECT_EQ(outcome ? std::string() : speech_runtime_text(outcome.error()), row.told) << row.result;
  }
}

// A runtime folder with the given files (name -> bytes) and a manifest
// listing `listed` of them; `edit` changes the manifest before it is written.
struct RuntimeFolder {
  fs::path dir;
  json manifest;
  // Writing is kept apart from building, so that a test can change the manifest in memory first.
  // Until this is called again, the file on disk holds the earlier content.
  void write() { write_file(dir / "manifest.json", manifest.dump()); }
};

// Builds a package that passes verification. It sits in a "cpu" folder below the scratch folder,
// which leaves room beside it for files outside the package. The order of the entries matters to
// the cases that edit by index: 0 is the worker, 1 the speech activity model, 2 the library.
RuntimeFolder runtime_folder(const std::string& name) {
  RuntimeFolder r;
  r.dir = scratch(name) / "cpu";
  fs::create_directories(r.dir);
  json files = json::array();
  for (const char* file : {"vexlo-whisper-worker", "ggml-silero-v6.2.0.bin", "libwhisper.so.1"}) {
    const std::string bytes = std::string("bytes of ") + file;
    write_file(r.dir / file, bytes);
    // Size and digest are taken from the same bytes that were written, so they agree until a test
    // changes one side. For the library that is 9 + 15 = 24 bytes.
    files.push_back({{"path", file}, {"byteLength", bytes.size()}, {"sha256", vexlo::sha256_hex(bytes)}});
  }
  // The add option keeps the existing permission bits; without it the file would be left with the
  // execute bit alone and could not be read for its checksum.
  fs::permissions(r.dir / "vexlo-whisper-worker", fs::perms::owner_exec, fs::perm_options::add);
  r.manifest = {{"backend", "cpu"}, {"protocolVersion", 1}, {"runtimeVersion", "whisper.cpp-v1.9.2"},
                {"runtimeBuild", "b"}, {"timingPolicy", "vad-source-v1"}, {"files", files}};
  r.write();
  return r;
}

TEST(SpeechCatalog, VerifiesEveryListedFile) {
  RuntimeFolder good = runtime_folder("good");
  auto ok = verify_speech_runtime(good.dir, Backend::Cpu);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->worker_path, good.dir / "vexlo-whisper-worker");
  std::ifstream in(good.dir / "manifest.json");
  // The fingerprint is the digest of the manifest's bytes on disk, not of its parsed content, so a
  // change of spacing alone gives another fingerprint.
  EXPECT_EQ(ok->fingerprint, vexlo::sha256_hex(std::string(std::istreambuf_iterator<char>(in), {})));
  // Upper-case digests and an unlisted text file are accepted.
  good.manifest["files"][0]["sha256"] = vexlo::sha256_hex("bytes of vexlo-whisper-worker");
  // get_ref yields a reference to the string inside the manifest, so changing the letters here
  // changes the manifest itself. A copy would leave the digest in lower case and the check would
  // prove nothing.
  for (auto& c : good.manifest["files"][0]["sha256"].get_ref<std::string&>()) c = static_cast<char>(std::toupper(c));
  good.write();
  write_file(good.dir / "readme.txt", "notes");
  EXPECT_TRUE(verify_speech_runtime(good.dir, Backend::Cpu));

  struct Case {
    const char* name;
    // The edit receives the whole folder, not just the manifest, because some cases alter files on
    // disk. Setting the manifest to null tells the loop below to leave the file as the edit made
    // it.
    std::function<void(RuntimeFolder&)> edit;
    const char* error;
  };
  // Several rows also fix the order of the checks. The 65 files are 3 + 62 copies of one entry,
  // yet the answer is the unsupported manifest, so the count is judged before repeated names. With
  // neither model nor worker listed, the missing model is reported first. Erasing index 0 twice
  // removes the worker and then the model, since entries move up.
  const Case cases[] = {
      {"no policy", [](RuntimeFolder& r) { r.manifest.erase("timingPolicy"); },
       "Speech runtime requires an updated package with source-aligned word timing"},
      {"empty files", [](RuntimeFolder& r) { r.manifest["files"] = json::array(); }, "Unsupported speech runtime manifest"},
      {"65 files", [](RuntimeFolder& r) { for (int i = 0; i < 62; ++i) r.manifest["files"].push_back(r.manifest["files"][2]); },
       "Unsupported speech runtime manifest"},
      {"other backend", [](RuntimeFolder& r) { r.manifest["backend"] = "vulkan"; }, "Unsupported speech runtime manifest"},
      {"case duplicate", [](RuntimeFolder& r) { auto f = r.manifest["files"][2]; f["path"] = "LIBWHISPER.so.1"; r.manifest["files"].push_back(f); },
       "Invalid speech runtime file entry"},
      {"folder part", [](RuntimeFolder& r) { r.manifest["files"][2]["path"] = "sub/a.so"; }, "Invalid speech runtime file entry"},
      {"drive part", [](RuntimeFolder& r) { r.manifest["files"][2]["path"] = "C:a.so"; }, "Invalid speech runtime file entry"},
      {"dot dot", [](RuntimeFolder& r) { r.manifest["files"][2]["path"] = ".."; }, "Invalid speech runtime file entry"},
      {"short digest", [](RuntimeFolder& r) { r.manifest["files"][2]["sha256"] = std::string(63, 'a'); },
       "Invalid speech runtime file entry"},
      {"size", [](RuntimeFolder& r) { r.manifest["files"][2]["byteLength"] = 1; }, "Speech runtime file size mismatch"},
      {"digest", [](RuntimeFolder& r) { r.manifest["files"][2]["sha256"] = std::string(64, 'a'); }, "Speech runtime checksum mismatch"},
      {"link out", [](RuntimeFolder& r) {
         // The outside file has the same bytes as the library, so size and digest would both match
         // through the link. The place the link leads to is the one thing left to refuse.
         write_file(r.dir.parent_path() / "outside.so", "bytes of libwhisper.so.1");
         fs::remove(r.dir / "libwhisper.so.1");
         fs::create_symlink(r.dir.parent_path() / "outside.so", r.dir / "libwhisper.so.1");
       }, "Speech runtime file leaves package"},
      {"second model", [](RuntimeFolder& r) { auto f = r.manifest["files"][2]; write_file(r.dir / "ggml-silero-v5.bin", "bytes of libwhisper.so.1"); f["path"] = "ggml-silero-v5.bin"; r.manifest["files"].push_back(f); },
       "Unsupported speech activity model"},
      {"no model no worker", [](RuntimeFolder& r) { r.manifest["files"].erase(0); r.manifest["files"].erase(0); },
       "Verified speech activity model is missing from runtime manifest"},
      {"no worker", [](RuntimeFolder& r) { r.manifest["files"].erase(0); }, "Speech worker missing from manifest"},
      {"unlisted library", [](RuntimeFolder& r) { write_file(r.dir / "extra.SO", "x"); }, "Unlisted speech runtime binary"},
      {"unlisted executable", [](RuntimeFolder& r) { write_file(r.dir / "tool", "x"); fs::permissions(r.dir / "tool", fs::perms::owner_exec, fs::perm_options::add); },
       "Unlisted speech runtime binary"},
      {"repeated key", [](RuntimeFolder& r) { r.write(); std::string t; { std::ifstream i(r.dir / "manifest.json"); t.assign(std::istreambuf_iterator<char>(i), {}); }
         // A JSON object in memory cannot hold one key twice, so the repeat is put into the text,
         // right after the opening brace. The inner block closes the reading stream before the
         // file is rewritten, and the null manifest stops the loop from writing over it.
         t.insert(1, "\"runtimeBuild\":\"x\","); write_file(r.dir / "manifest.json", t); r.manifest = nullptr; },
       "duplicate field `runtimeBuild`"},
      {"too long", [](RuntimeFolder& r) { write_file(r.dir / "manifest.json", std::string(65537, ' ')); r.manifest = nullptr; },
       "Speech runtime manifest exceeds limit"},
      {"missing", [](RuntimeFolder& r) { fs::remove(r.dir / "manifest.json"); r.manifest = nullptr; }, "Speech runtime manifest is missing"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A numbered folder for each case keeps the files added by one edit from reaching the next.
    RuntimeFolder r = runtime_folder("case" + std::to_string(n++));
    c.edit(r);
    if (!r.manifest.is_null()) r.write();
    auto verified = verify_speech_runtime(r.dir, Backend::Cpu);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().code, "runtime-invalid") << c.name;
    // The expected text is looked for inside the message, so a message may carry further detail
    // around it, as a decoding error can. The code has to match exactly.
    EXPECT_NE(verified.error().message.find(c.error), std::string::npos) << c.name << ": " << verified.error().message;
  }
  // A manifest of exactly 65,536 bytes is read (and then judged on its content).
  RuntimeFolder padded = runtime_folder("padded");
  std::string text = padded.manifest.dump();
  // Spaces after the closing brace are valid JSON, so the padding changes the length and nothing
  // else. The text must be shorter than 65536 bytes to start with, or the subtraction would wrap.
  // One byte more is the "too long" case above.
  text.append(65536 - text.size(), ' ');
  write_file(padded.dir / "manifest.json", text);
  EXPECT_TRUE(verify_speech_runtime(padded.dir, Backend::Cpu));
  // A file inside a sub-folder is not examined.
  fs::create_directories(padded.dir / "sub");
  // The same kind of file directly in the package folder would be refused as an unlisted binary,
  // as the "extra.SO" case shows.
  write_file(padded.dir / "sub" / "x.so", "x");
  EXPECT_TRUE(verify_speech_runtime(padded.dir, Backend::Cpu));
}

TEST(SpeechCatalog, RootsInOrderAndLegacyTool) {
  const fs::path base = scratch("roots");
  const auto roots = speech_runtime_roots(base / "res", base / "exe");
  // Finding no runtime folder in any root is a success holding an empty optional. A folder that
  // exists but does not verify is an error, so callers must look at both levels.
  auto none = resolve_speech_runtime(roots, Backend::Vulkan);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // An invalid first folder is the answer even with a valid one later.
  fs::create_directories(base / "res" / "whisper-runtime" / "cpu");
  RuntimeFolder good = runtime_folder("roots-good");
  fs::create_directories(base / "exe" / "resources" / "whisper-runtime");
  // The verified package is moved whole into the second root. A rename works within one file
  // system, which holds here because both scratch folders share a base; good.dir no longer exists
  // afterwards.
  fs::rename(good.dir, base / "exe" / "resources" / "whisper-runtime" / "cpu");
  auto first = resolve_speech_runtime(roots, Backend::Cpu);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "Speech runtime manifest is missing");
  // With the invalid folder gone, the same roots give the second package. It is the presence of
  // the folder, not a valid manifest, that ends the search.
  fs::remove_all(base / "res" / "whisper-runtime");
  auto second = resolve_speech_runtime(roots, Backend::Cpu);
  ASSERT_TRUE(second);
  ASSERT_TRUE(*second);
  EXPECT_EQ((*second)->worker_path, base / "exe" / "resources" / "whisper-runtime" / "cpu" / "vexlo-whisper-worker");

  // Here nothing found is an error with its own code, unlike resolve_speech_runtime, which reports
  // it as an empty success.
  auto missing = resolve_legacy_cpu_runtime(roots);
  ASSERT_FALSE(missing);
  EXPECT_EQ(speech_runtime_text(missing.error()), "runtime-missing: Installed CPU speech runtime is unavailable");
  fs::create_directories(base / "exe" / "resources" / "whisper");
  write_file(base / "exe" / "resources" / "whisper" / "whisper-cli", "x");
  auto legacy = resolve_legacy_cpu_runtime(roots);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(*legacy, base / "exe" / "resources" / "whisper" / "whisper-cli");
}

TEST(SpeechCheckpointFolders, EachLevelStaysInsideItsParent) {
  const fs::path root = scratch("folders");
  auto cache = create_speech_checkpoint_dir(root, "cache");
  ASSERT_TRUE(cache);
  EXPECT_EQ(*cache, root / "cache");
  EXPECT_TRUE(create_speech_checkpoint_dir(root, "cache"));  // existing: accepted
  fs::create_directories(root / "elsewhere");
  // The link leads to a folder that is still inside the root but outside "cache". It is refused
  // all the same, because each level is held to its direct parent and not to the project as a
  // whole.
  fs::create_directory_symlink(root / "elsewhere", root / "cache" / "speech");
  auto linked = create_speech_checkpoint_dir(*cache, "speech");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code, "SPEECH_CHECKPOINT_ESCAPE");
  EXPECT_EQ(text_of_error(linked.error()), "Speech checkpoint leaves project cache");
  // A plain file in the place of the folder gets the same answer as a link that leads out.
  write_file(root / "cache" / "file", "x");
  EXPECT_EQ(text_of_error(create_speech_checkpoint_dir(*cache, "file").error()), "Speech checkpoint leaves project cache");
  // Just the last level is created. A missing parent is a failure with a different code, which
  // keeps a failed creation apart from an escape.
  auto missing = create_speech_checkpoint_dir(root / "absent", "cache");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "SPEECH_CHECKPOINT_FOLDER");
  // Finding the prefix at position 0 is a starts-with test; what follows the prefix is left open.
  EXPECT_EQ(text_of_error(missing.error()).rfind("Create speech checkpoint directory: ", 0), 0u);
  // The full path passes through "cache" and "speech", so it meets the link made above and has to
  // hand on that step's error unchanged.
  auto chained = speech_checkpoint_directory(root, json{{"a", 1}}, true);
  ASSERT_FALSE(chained);
  EXPECT_EQ(chained.error().code, "SPEECH_CHECKPOINT_ESCAPE");
  EXPECT_EQ(text_of_error(chained.error()), "Speech checkpoint leaves project cache");
}

// The smallest answer the store accepts: one segment with one token, both from 0 to end_ms
// milliseconds. json::array is written out so that a list with one element stays an array.
json good_raw(std::uint64_t end_ms) {
  return {{"transcription", json::array({{{"text", " a"}, {"offsets", {{"from", 0}, {"to", end_ms}}},
                                          {"tokens", json::array({{{"id", 1}, {"text", " a"}, {"offsets", {{"from", 0}, {"to", end_ms}}}}})}}})},
          {"result", {{"language", "en"}}}};
}

TEST(SpeechCheckpoints, StoredAnswersFoundOnlyByTheSameIdentityAndKey) {
  const fs::path root = scratch("store");
  // The first two identities differ just in the order of their keys and must share a folder; the
  // third changes one nested value from 2 to 3 and must not.
  auto a = speech_checkpoint_directory(root, json::parse(R"({"x":1,"y":{"b":2,"a":1}})"), true);
  auto b = speech_checkpoint_directory(root, json::parse(R"({"y":{"a":1,"b":2},"x":1})"), true);
  auto c = speech_checkpoint_directory(root, json::parse(R"({"y":{"a":1,"b":3},"x":1})"), true);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->dir, b->dir);
  EXPECT_NE(a->dir, c->dir);
  EXPECT_EQ(a->dir.parent_path(), root / "cache" / "speech");

  ASSERT_TRUE(save_speech_checkpoint(*a, "ordinary-0", good_raw(1000)));
  // The last argument is the window length in microseconds, while the answer's offsets are in
  // milliseconds: the token ends at 1000 ms, exactly at the end of a 1000000 us window.
  EXPECT_EQ(load_speech_checkpoint(*a, "ordinary-0", 1000000), good_raw(1000));
  EXPECT_FALSE(load_speech_checkpoint(*a, "ordinary-1", 1000000));
  EXPECT_FALSE(load_speech_checkpoint(*c, "ordinary-0", 1000000));
  // A word ending more than 250 ms after the window now asked for: recognised again.
  EXPECT_FALSE(load_speech_checkpoint(*a, "ordinary-0", 749999));

  // The file is named by the digest of the key, so the test can reach the stored document
  // directly.
  const fs::path file = a->dir / (vexlo::sha256_hex("ordinary-0") + ".json");
  const json stored = json::parse(std::ifstream(file));
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
  };
  // The file stays where the loader looks, so each refusal comes from the content. Key and
  // identity are kept inside the document and compared again, beyond the file and folder names.
  // Version 1.0 equals 1 as a number and is still refused for its type.
  const Case cases[] = {
      {"version 2", [](json& d) { d["version"] = 2; }},
      {"version 1.0", [](json& d) { d["version"] = 1.0; }},
      {"other key", [](json& d) { d["key"] = "ordinary-9"; }},
      {"other identity", [](json& d) { d["identity"]["settings"]["x"] = 2; }},
      {"no raw", [](json& d) { d.erase("raw"); }},
  };
  for (const auto& cs : cases) {
    // Each case edits a new copy of the stored document, so the changes do not add up.
    json d = stored;
    cs.edit(d);
    write_file(file, d.dump());
    EXPECT_FALSE(load_speech_checkpoint(*a, "ordinary-0", 1000000)) << cs.name;
  }
  // Exactly the size limit is read; one byte more is ignored.
  std::string text = stored.dump();
  text.append(kMaxCheckpointBytes - text.size(), ' ');
  write_file(file, text);
  EXPECT_TRUE(load_speech_checkpoint(*a, "ordinary-0", 1000000));
  write_file(file, text + " ");
  EXPECT_FALSE(load_speech_checkpoint(*a, "ordinary-0", 1000000));

  json big = good_raw(1000);
  // The padding alone is as long as the limit, so the whole document is certain to exceed it. A
  // save that is too large is an error, not a silent skip.
  big["pad"] = std::string(kMaxCheckpointBytes, 'p');
  auto too_big = save_speech_checkpoint(*a, "big", big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().code, "SPEECH_CHECKPOINT_TOO_LARGE");
  EXPECT_EQ(text_of_error(too_big.error()), "Speech checkpoint response exceeds size limit");

  // Without reuse the folder exists but nothing is read or written.
  auto off = speech_checkpoint_directory(root, json{{"off", true}}, false);
  ASSERT_TRUE(off);
  EXPECT_TRUE(fs::is_directory(off->dir));
  // The save reports success although nothing is stored, so callers need no separate path for work
  // without reuse.
  ASSERT_TRUE(save_speech_checkpoint(*off, "k", good_raw(1000)));
  EXPECT_TRUE(fs::is_empty(off->dir));
}

TEST(SpeechCheckpoints, AFullFolderTakesNothingNewButReportsSuccess) {
  const fs::path root = scratch("full");
  auto store = speech_checkpoint_directory(root, json{{"full", true}}, true);
  ASSERT_TRUE(store);
  {
    std::ofstream filler(store->dir / "filler", std::ios::binary);
    // Seeking to 134216999 and writing one byte gives a length of 134217000 without writing all
    // that data. The enclosing block closes the stream, so the length is final before the save
    // measures the folder.
    filler.seekp(134217000 - 1);
    filler.put('\0');
  }
  json raw = good_raw(1000);
  // The padding makes the answer more than 1000 bytes long, which no longer fits beside the
  // filler. The save must still succeed, so a full store costs a later recognition and not the
  // running job.
  raw["pad"] = std::string(1000, 'p');
  ASSERT_TRUE(save_speech_checkpoint(*store, "k", raw));
  EXPECT_FALSE(fs::exists(store->dir / (vexlo::sha256_hex("k") + ".json")));
}

TEST(SpeechPreferences, ComputePreferenceReading) {
  // The first dereference opens the outcome and the second the optional. A null pointer and a JSON
  // null both read as success without a preference, while an unknown word and a value of another
  // type are errors with different texts.
  EXPECT_FALSE(*read_compute_preference(nullptr));
  const json null_value = nullptr, cpu = "cpu", autov = "auto", gpu = "gpu", number = 1;
  EXPECT_FALSE(*read_compute_preference(&null_value));
  EXPECT_EQ(**read_compute_preference(&cpu), ComputePreference::Cpu);
  EXPECT_EQ(**read_compute_preference(&autov), ComputePreference::Auto);
  EXPECT_EQ(read_compute_preference(&gpu).error().code, "SPEECH_COMPUTE_PREFERENCE_INVALID");
  EXPECT_EQ(text_of_error(read_compute_preference(&gpu).error()), "unknown variant `gpu`, expected `auto` or `cpu`");
  ASSERT_FALSE(read_compute_preference(&number));
  EXPECT_EQ(text_of_error(read_compute_preference(&number).error()), "invalid type: expected one of `auto`, `cpu`");
}

}  // namespace
