// The media scheme's answers: ranges and caps, paths, methods, windows,
// headers and origins, and the binding that hands requests to it.
#include <gtest/gtest.h>

#include "media_test_support.h"
#include "no_host.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/app/program_states.h"

namespace vexlo::media {
namespace {

using testing::NoHost;
using testing::Scratch;
using testing::write_file;

// Sends requests to the media scheme and checks the status, headers and body that come back. SetUp
// opens an owner epoch for the window "main" and admits a ten-byte, an empty and a
// 100,000,000-byte file. The ids it receives go through media_url into requests, and
// handle_media_scheme_request looks them up in the same registry on behalf of a named window. The
// last test takes the longer way, through the handler that the program states provide, with a
// registry of its own.
class SchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = *registry.begin_media_owner_epoch("main", "settings-recent");
    write_file(dir / "ten.txt", "0123456789");
    ten = *registry.admit_media_file(owner, dir / "ten.txt", MediaKind::Text);
    write_file(dir / "empty.txt", "");
    empty = *registry.admit_media_file(owner, dir / "empty.txt", MediaKind::Text);
    testing::make_sized_file(dir / "big.mp4", 100'000'000);
    big = *registry.admit_media_file(owner, dir / "big.mp4", MediaKind::Video);
  }

  // The defaults describe a plain GET from the owning window, so a test names only what it
  // changes. Without a range no Range header is sent at all, which is not the same as sending an
  // empty one.
  MediaSchemeResponse get(std::uint64_t id, std::optional<std::string> range = std::nullopt,
                          std::string method = "GET", std::string window = "main") {
    MediaSchemeRequest request{std::move(method), media_url(id), {}};
    if (range) request.headers.emplace_back("Range", *range);
    return handle_media_scheme_request(registry, window, request);
  }

  Scratch dir;
  LocalMediaRegistry registry;
  MediaOwnerToken owner;
  std::uint64_t ten = 0, empty = 0, big = 0;
};

std::string header(const MediaSchemeResponse& r, std::string_view name) {
  const std::string* v = r.header(name);
  return v ? *v : "<none>";
}

TEST_F(SchemeTest, RangesOfATenByteFile) {
  struct Case {
    std::optional<std::string> range;
    int status;
    std::string content_range;
    std::string body;
  };
  // Ends are inclusive and cut to the file. For ten bytes, "bytes=-4" starts at 10 - 4 = 6 and
  // gives 6-9, "bytes=-40" starts at 0, and an end of 99999999999 becomes 9. A start at 10 is past
  // the last byte and fails. The unit must be lower-case "bytes" with one range of plain digits.
  // 18446744073709551616 is two to the 64th, one more than 64 bits can hold, so it fails and is
  // not cut.
  for (const Case& c : std::vector<Case>{
           {std::nullopt, 200, "<none>", "0123456789"},
           {"bytes=0-", 206, "bytes 0-9/10", "0123456789"},
           {"bytes=-4", 206, "bytes 6-9/10", "6789"},
           {"bytes=-40", 206, "bytes 0-9/10", "0123456789"},
           {"bytes=2-4", 206, "bytes 2-4/10", "234"},
           {"bytes=0-99999999999", 206, "bytes 0-9/10", "0123456789"},
           {"bytes=9-9", 206, "bytes 9-9/10", "9"},
           {"bytes=-0", 416, "<none>", ""},
           {"bytes=5-2", 416, "<none>", ""},
           {"bytes=10-", 416, "<none>", ""},
           {"bytes=0-1,4-5", 416, "<none>", ""},
           {"bytes= 0-1", 416, "<none>", ""},
           {"Bytes=0-1", 416, "<none>", ""},
           {"bytes=+1-2", 416, "<none>", ""},
           {"items=0-1", 416, "<none>", ""},
           {"bytes=0-18446744073709551616", 416, "<none>", ""},
           {"bytes=\x01-2", 416, "<none>", ""},
           {"bytes=0-\xc3\xa9", 416, "<none>", ""},
       }) {
    SCOPED_TRACE(c.range.value_or("(no range)"));
    MediaSchemeResponse r = get(ten, c.range);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Range"), c.content_range);
    EXPECT_EQ(r.body, c.body);
    if (c.status < 400) {
      EXPECT_EQ(header(r, "Content-Length"), std::to_string(c.body.size()));
      EXPECT_EQ(header(r, "Content-Type"), "text/plain; charset=utf-8");
    } else {
      // A refusal carries two headers only, so it reveals neither the length nor the type of the
      // file.
      EXPECT_EQ(r.headers.size(), 2u);
    }
  }
}

TEST_F(SchemeTest, LargeFilesAreReadByRangesOnly) {
  MediaSchemeResponse ranged = get(big, "bytes=0-");
  EXPECT_EQ(ranged.status, 206);
  // One answer carries at most 8 MiB, or 8,388,608 bytes. The range was left open, so
  // Content-Range ends at 8388607, and the player has to ask again from the next byte.
  EXPECT_EQ(ranged.body.size(), 8'388'608u);
  EXPECT_EQ(header(ranged, "Content-Range"), "bytes 0-8388607/100000000");
  EXPECT_EQ(header(ranged, "Content-Length"), "8388608");
  // Without a range the large file is refused and not cut short, since a 200 with part of the
  // content would pass for the whole.
  EXPECT_EQ(get(big).status, 416);
  MediaSchemeResponse head = get(big, std::nullopt, "HEAD");
  EXPECT_EQ(head.status, 200);
  // HEAD is not bound by that limit because it sends no body. It gives the full length, from which
  // a page can plan its ranges.
  EXPECT_EQ(header(head, "Content-Length"), "100000000");
  EXPECT_TRUE(head.body.empty());
}

TEST_F(SchemeTest, EmptyFile) {
  // An empty file has no byte 0, so even the widest range cannot be met, while a request for the
  // whole file succeeds with length 0.
  EXPECT_EQ(get(empty, "bytes=0-").status, 416);
  MediaSchemeResponse whole = get(empty);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "Content-Length"), "0");
  EXPECT_TRUE(whole.body.empty());
}

// A source deleted after its admission still reads through the held
// descriptor, but HEAD, which the editor asks to learn whether a source is
// still on disk, answers 404 at once; moved back, it answers again.
TEST_F(SchemeTest, HeadTellsAPageItsSourceIsGone) {
  ASSERT_EQ(get(ten, std::nullopt, "HEAD").status, 200);
  // The file is moved and not deleted, so that the very same file can be put back under its path
  // at the end.
  std::filesystem::rename(dir / "ten.txt", dir / "moved.txt");
  EXPECT_EQ(get(ten, std::nullopt, "HEAD").status, 404);
  // The page reads that answer across origins.
  MediaSchemeRequest asked{"HEAD", media_url(ten), {{"Origin", "vexlo://localhost"}}};
  const MediaSchemeResponse gone = handle_media_scheme_request(registry, "main", asked);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(header(gone, "Access-Control-Allow-Origin"), "vexlo://localhost");
  // The GET still gives bytes 2 to 4 although the path is gone, so the 404 above belongs to HEAD
  // alone and the id is still valid.
  EXPECT_EQ(get(ten, "bytes=2-4").body, "234");
  std::filesystem::rename(dir / "moved.txt", dir / "ten.txt");
  EXPECT_EQ(get(ten, std::nullopt, "HEAD").status, 200);
}

TEST_F(SchemeTest, PathsMethodsAndWindows) {
  auto status_of = [&](std::string url, std::string method = "GET", std::string window = "main") {
    return handle_media_scheme_request(registry, window, MediaSchemeRequest{std::move(method), std::move(url), {}})
        .status;
  };
  std::string base = "vexlo-media://localhost";
  // An address that is not a plain decimal id answers 400, and a readable id that this window
  // cannot use answers 404.
  EXPECT_EQ(status_of(base + "/"), 400);
  EXPECT_EQ(status_of(base), 400);
  EXPECT_EQ(status_of(base + "/12a"), 400);
  EXPECT_EQ(status_of(base + "/1?x=1"), 400);
  // The largest 64-bit number has 20 digits, so 21 are too many. The next case has 20 digits but
  // is one above that number, so counting digits is not enough.
  EXPECT_EQ(status_of(base + "/" + std::string(21, '1')), 400);
  EXPECT_EQ(status_of(base + "/18446744073709551616"), 400);
  EXPECT_EQ(status_of(base + "/0"), 404);
  // Zeros in front do not change the number, so this reaches the same file.
  EXPECT_EQ(status_of(base + "/00" + std::to_string(ten)), 200);
  // Another window gets the same 404 as for an id that does not exist, so the answer does not tell
  // it that the file is there.
  EXPECT_EQ(status_of(media_url(ten), "GET", "nle-editor"), 404);
  EXPECT_EQ(status_of(media_url(ten), "GET", ""), 404);
  MediaSchemeResponse post = get(ten, std::nullopt, "POST");
  EXPECT_EQ(post.status, 405);
  ASSERT_EQ(post.headers.size(), 2u);
  EXPECT_EQ(header(post, "Content-Security-Policy"), "default-src 'none'; sandbox");
  EXPECT_EQ(header(post, "X-Content-Type-Options"), "nosniff");
  EXPECT_TRUE(post.body.empty());
  // The owner's next epoch retires the URL for good.
  ASSERT_TRUE(registry.begin_media_owner_epoch("main", "settings-recent").ok());
  // The file is still on disk and the window is the same; only the epoch under which the id was
  // admitted has ended.
  EXPECT_EQ(get(ten).status, 404);
}

TEST_F(SchemeTest, SuccessHeadersAndOrigins) {
  // The header names are written in lower and upper case on purpose: both have to be found
  // whatever their case.
  MediaSchemeRequest request{"GET", media_url(ten), {{"origin", "vexlo://localhost"}, {"RANGE", "bytes=0-1"}}};
  MediaSchemeResponse r = handle_media_scheme_request(registry, "main", request);
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  // The list fixes the order too. Content-Range is there because a range was asked for, and
  // Access-Control-Allow-Origin and Vary because the origin is a known one.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Content-Length", "Accept-Ranges", "Cache-Control",
                                             "X-Content-Type-Options", "Content-Security-Policy", "Content-Range",
                                             "Access-Control-Allow-Origin", "Vary", "Access-Control-Expose-Headers"}));
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vexlo://localhost");
  EXPECT_EQ(header(r, "Cache-Control"), "no-store");
  for (std::string origin : {"https://vexlo.localhost", "http://vexlo.localhost"}) {
    request.headers = {{"Origin", origin}};
    EXPECT_EQ(header(handle_media_scheme_request(registry, "main", request), "Access-Control-Allow-Origin"), origin);
  }
  // Origins are compared as exact text, so a slash at the end or upper-case letters make a known
  // origin unknown. The request is still answered, but without the header that lets the page read
  // it across origins.
  for (std::string origin : {"https://example.com", "vexlo://localhost/", "VEXLO://localhost"}) {
    request.headers = {{"Origin", origin}};
    MediaSchemeResponse other = handle_media_scheme_request(registry, "main", request);
    EXPECT_EQ(header(other, "Access-Control-Allow-Origin"), "<none>");
    EXPECT_EQ(header(other, "Vary"), "<none>");
    EXPECT_EQ(header(other, "Access-Control-Expose-Headers"), "Content-Range, Accept-Ranges, Content-Length");
  }
}

TEST(SchemeBinding, EveryRequestGetsExactlyOneAnswerForItsOwnWindow) {
  Scratch dir;
  NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app(host);
  auto registry = std::make_shared<LocalMediaRegistry>();
  states.media_registry = registry;
  auto owner = *registry->begin_media_owner_epoch("main", "k");
  write_file(dir / "a.txt", "hello");
  auto id = *registry->admit_media_file(owner, dir / "a.txt", MediaKind::Text);
  // The registry is placed in the states before the handler is built from them, and the file is
  // admitted through the same shared registry.
  platform::SchemeHandler handler = media_scheme_handler(states);

  // Answers are collected in a vector so that a missing or a second one shows in the count. The
  // count is taken as soon as the handler returns, so the answer has to come during the call.
  auto call = [&](std::string method, std::string label) {
    std::vector<platform::WebResponse> answers;
    platform::WebRequest request;
    request.method = std::move(method);
    request.url = media_url(id);
    request.window_label = std::move(label);
    handler(std::move(request), [&](platform::WebResponse r) { answers.push_back(std::move(r)); });
    EXPECT_EQ(answers.size(), 1u);
    // EXPECT_EQ does not stop the test, so an empty list still gets here, and front() on it would
    // be undefined.
    return answers.empty() ? platform::WebResponse{} : answers.front();
  };
  EXPECT_EQ(call("POST", "main").status, 405);
  EXPECT_EQ(call("GET", "nle-editor").status, 404);
  // The second round shows that answering a request uses up neither the handler nor the id.
  for (int i = 0; i < 2; ++i) {
    platform::WebResponse ok = call("GET", "main");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "hello");
    EXPECT_EQ(ok.content_type, "text/plain; charset=utf-8");
  }
}

}  // namespace
}  // namespace vexlo::media
