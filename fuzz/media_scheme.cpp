// The media scheme's URL and range parsing, over a registry holding three
// admitted files of the window "main". Input lines: method, URL, window
// label, then "Name:value" headers. Whatever arrives, the answer is complete:
// a known status, the security headers, and for a read a body that is the
// file's bytes at the place the headers name.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "vexlo/media/local_media_registry.h"
#include "vexlo/media/media_scheme.h"

using vexlo::fuzz::check;

namespace {

using namespace vexlo::media;

// Sends each input as one request to a registry that is built once and kept for the whole process.
// next_line cuts the input into the request's parts, and the answer is checked in stages: status
// and security headers on every answer, an empty body on a refusal, then length, range and bytes
// on a read. The files hold 10, 0 and 100,000,000 bytes, and the last stage uses the total size to
// decide which content to expect.
constexpr std::string_view kTen = "0123456789";

struct Fixture {
  std::filesystem::path dir;
  LocalMediaRegistry registry;
  MediaOwnerToken owner;

  Fixture() {
    // mkdtemp replaces the six X characters in place, so the string must be writable, and dir is
    // set only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexlo-fuzz-media-XXXXXX").string();
    check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    dir = tmpl;
    write(dir / "ten.txt", kTen);
    write(dir / "empty.txt", "");
    // Sparse: reads of it are zeros, and its size passes every cap.
    { std::ofstream(dir / "big.mp4"); }
    std::filesystem::resize_file(dir / "big.mp4", 100'000'000);
    // The files belong to the window "main"; the ownership check in the fuzz entry relies on this
    // label.
    owner = *registry.begin_media_owner_epoch("main", "settings-recent");
    // The ids follow the order of admission, so moving one of these lines breaks the checks.
    check(*registry.admit_media_file(owner, (dir / "ten.txt").string(), MediaKind::Text) == 1, "id 1");
    check(*registry.admit_media_file(owner, (dir / "empty.txt").string(), MediaKind::Text) == 2, "id 2");
    check(*registry.admit_media_file(owner, (dir / "big.mp4").string(), MediaKind::Video) == 3, "id 3");
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static void write(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Cuts the first line off rest and returns it without its LF. "GET\nabc" gives "GET" and leaves
// "abc"; the next call gives "abc" and leaves nothing, and later calls return empty lines. Both
// views point into the fuzz input, so nothing is copied.
std::string_view next_line(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  return line;
}

// An absent header reads as an empty string, so the checks below fail for a missing header just as
// for an empty one.
std::string header(const MediaSchemeResponse& r, std::string_view name) {
  const std::string* v = r.header(name);
  return v ? *v : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  MediaSchemeRequest request;
  request.method = std::string(next_line(rest));
  request.url = std::string(next_line(rest));
  const std::string window(next_line(rest));
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    // The split is at the first colon and nothing is trimmed: "Range:bytes=2-5" gives "Range" and
    // "bytes=2-5", while a blank after the colon stays in the value. A line without a colon is
    // dropped.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
  }

  const MediaSchemeResponse r = handle_media_scheme_request(f.registry, window, request);
  static const std::set<int> kStatuses{200, 206, 400, 404, 405, 416};
  check(kStatuses.count(r.status) == 1, "a known status");
  check(header(r, "X-Content-Type-Options") == "nosniff", "every answer says nosniff");
  check(!header(r, "Content-Security-Policy").empty(), "every answer carries the content policy");
  if (r.status >= 400) {
    check(r.body.empty(), "a refusal has no body");
    return 0;
  }
  // Only 200 and 206 get this far, so any other window label must have been refused above.
  check(window == "main", "only the owning window is served", window);
  const bool head = request.method == "HEAD";
  // stoull throws when there is no number, so a read without a usable Content-Length also stops
  // the run.
  const std::uint64_t length = std::stoull(header(r, "Content-Length"));
  check(head ? r.body.empty() : r.body.size() == length, "the body is as long as Content-Length says");

  // A 200 answer covers the whole file, so it starts at 0 and its length is the total.
  std::uint64_t first = 0;
  std::uint64_t total = length;
  if (r.status == 206) {
    unsigned long long a = 0, b = 0, t = 0;
    const std::string range = header(r, "Content-Range");
    check(std::sscanf(range.c_str(), "bytes %llu-%llu/%llu", &a, &b, &t) == 3, "Content-Range reads", range);
    // For "bytes 2-5/10" the length must be 5 - 2 + 1 = 4 and the body "2345". Testing a <= b
    // first keeps the unsigned subtraction from wrapping.
    check(a <= b && b < t && b - a + 1 == length, "Content-Range fits Content-Length", range);
    first = a;
    total = t;
  }
  if (head) return 0;
  // A total of 10 can only be ten.txt. The other branch takes the empty file too, since an empty
  // body has no byte other than zero.
  if (total == kTen.size()) {
    check(r.body == kTen.substr(first, length), "the body is the file's bytes at the range");
  } else {
    check(r.body.find_first_not_of('\0') == std::string::npos, "the sparse file reads as zeros");
  }
  return 0;
}
