// The screenshot's data URL, its encodings and the files it becomes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vexlo/capture/screenshot_files.h"
#include "vexlo/core/base64.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::capture {
namespace {

namespace fs = std::filesystem;

// Follows a finished capture from the page's data URL through decoding, re-encoding, the clipboard
// and the saved file to the JSON reply. Inputs are computed rather than loaded: a generated image
// is encoded, wrapped as a data URL and passed in, so the tests can compare exact bytes and pixels
// afterwards. Tests that write to disk work in a folder named after the running test, emptied
// whenever it is asked for. The clipboard is a callback supplied by each test, so its success or
// failure is chosen there and no window system is involved.
RgbaImage gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  // Widening to size_t first keeps the product from wrapping in 32 bits; each pixel takes four
  // bytes, in the order red, green, blue, alpha.
  img.pixels.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      // The casts wrap at 256: x = 86 gives 258, stored as 2. Each channel follows a different
      // formula, so swapped channels or shifted rows would show up in a comparison.
      p[0] = static_cast<std::uint8_t>(x * 3);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = alpha;
    }
  return img;
}

// The type is not checked against the bytes, which lets a test announce one format and carry
// another.
std::string data_url(std::string_view type, std::string_view bytes) {
  return "data:" + std::string(type) + ";base64," + encode_base64(bytes);
}

// The encoder's result is dereferenced directly, so encoding must succeed; callers pass small,
// non-empty images.
std::string png_of(const RgbaImage& img) { return *encode_png(img.pixels.data(), img.width, img.height); }

// Empties the test's folder but does not create it: a test that writes there itself calls
// create_directories first. A second call within the same test deletes what was saved since the
// first. It needs a running test, whose name it takes.
fs::path scratch() {
  const char* t = std::getenv("VEXLO_TEST_TMP");
  fs::path p = fs::path(t ? t : "/tmp") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::remove_all(p);
  return p;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CaptureDataUrl, RefusalsAndMessages) {
  const std::string png = png_of(gradient(100, 50));
  std::string jpeg = encode_capture_image(gradient(100, 50), "jpeg", 90)->bytes;
  // The same PNG as text with its trailing '=' signs cut off. The case using it expects the base64
  // message, not the one for an image that cannot be opened.
  std::string b64 = encode_base64(png);
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  // The width and height are what the page claims, not what the image holds: the case with 101
  // carries a valid PNG 100 wide and is refused for that difference alone.
  struct Case {
    std::string url;
    std::uint32_t w, h;
    Language language;
    std::string expect;  // empty: accepted
  } cases[] = {
      {"no comma here", 100, 50, Language::English, "Invalid capture data"},
      {data_url("image/gif", png), 100, 50, Language::English, "Unsupported capture format"},
      {data_url("image/gif", png), 100, 50, Language::Russian, "Неподдерживаемый формат снимка"},
      {"data:image/png;base64," + b64, 100, 50, Language::English, "Could not decode the capture: "},
      {"data:image/png;base64,AAAA AAAA", 100, 50, Language::English, "Could not decode the capture: "},
      {data_url("image/png", "not an image at all"), 100, 50, Language::Ukrainian, "Не вдалося відкрити готовий знімок: "},
      {data_url("image/png", png), 101, 50, Language::English,
       "The finished capture size does not match the selected area"},
      {data_url("image/png", png), 100, 50, Language::English, ""},
      {data_url("image/jpeg", jpeg), 100, 50, Language::English, ""},
  };
  for (const Case& c : cases) {
    auto r = decode_capture_data_url(ScreenshotSubmission{c.url, c.w, c.h}, c.language);
    if (c.expect.empty()) {
      EXPECT_TRUE(r.ok()) << c.url.substr(0, 40) << ": " << (r.ok() ? "" : r.error().message);
    } else {
      // A refusal is required before error() is read; a wrongly accepted case ends the whole test
      // here.
      ASSERT_FALSE(r.ok()) << c.expect;
      // Only the start is compared, because some messages go on after the colon with the decoder's
      // own detail.
      EXPECT_EQ(r.error().message.substr(0, c.expect.size()), c.expect);
    }
  }
}

TEST(CaptureDataUrl, TheFilesOwnBytesNameItsExtension) {
  // The content settles both the name and the decoder; the announced type only has to be one that
  // is supported.
  const std::string jpeg = encode_capture_image(gradient(8, 8), "jpeg", 90)->bytes;
  // Announced as PNG, carries a JPEG: decoded as JPEG and named .jpg.
  auto r = decode_capture_data_url(ScreenshotSubmission{data_url("image/png", jpeg), 8, 8}, Language::English);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->extension, "jpg");
  EXPECT_EQ(r->file_bytes, jpeg);
  // A header naming both counts as JPEG; the PNG content still decides the name.
  const std::string png = png_of(gradient(1, 1));
  auto both = decode_capture_data_url(ScreenshotSubmission{"data:image/png;image/jpeg;base64," + encode_base64(png), 1, 1},
                                      Language::English);
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->extension, "png");
}

TEST(CaptureEncoding, JpegCompositesOntoWhiteOthersKeepAlpha) {
  RgbaImage img = gradient(16, 16);
  // Only the alpha byte of each pixel is cleared. The colours stay, so white in the JPEG can come
  // only from compositing.
  for (std::size_t i = 0; i < 8 * 4; i += 4) img.pixels[i + 3] = 0;  // first 8 pixels transparent
  auto jpeg = encode_capture_image(img, "jpeg", 100);
  ASSERT_TRUE(jpeg.ok());
  EXPECT_EQ(jpeg->extension, "jpg");
  auto back = decode_image(jpeg->bytes);
  ASSERT_TRUE(back.ok());
  // Offset 4 is the second pixel, stored as (3, 0, 1): almost black if alpha were simply dropped.
  // The bound is 245 rather than 255 because JPEG is lossy even at quality 100.
  for (int c = 0; c < 3; ++c) EXPECT_GE(back->pixels[4 + c], 245) << "transparent turns white";
  // An unknown format name falls back to PNG. The quality of 50 must not change the pixels of
  // either lossless format.
  for (const char* format : {"png", "webp", "anything"}) {
    auto encoded = encode_capture_image(img, format, 50);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded->extension, std::string(format) == "webp" ? "webp" : "png");
    auto decoded = decode_image(encoded->bytes);
    ASSERT_TRUE(decoded.ok());
    // The comparison includes the transparent pixels, so an encoder that discards colour under
    // zero alpha would fail here.
    EXPECT_EQ(decoded->pixels, img.pixels) << format << " is lossless and keeps alpha";
  }
}

TEST(Base64, StrictDecodingRoundTrips) {
  // Lengths 0 to 6 cover every remainder of division by three, and so no padding, one '=' and two.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    auto d = decode_base64_strict(encode_base64(s));
    ASSERT_TRUE(d.ok()) << s;
    EXPECT_EQ(*d, s);
  }
  // With one '=' the three characters carry 18 bits for two bytes. '9' stands for 61, binary
  // 111101, so the two spare bits are 01 where strict decoding wants zeros.
  EXPECT_FALSE(decode_base64_strict("Zm9=").ok()) << "bits left over under padding";
  EXPECT_FALSE(decode_base64_strict("Zg=a").ok());
  // A line break is refused, not skipped as lenient decoders do.
  EXPECT_FALSE(decode_base64_strict("Zm9v\n").ok());
}

TEST(ScreenshotFile, NeverReplacesAndCreatesTheFolder) {
  // Neither level exists yet, so the save has to create the parents too.
  const fs::path folder = scratch() / "a" / "b";
  auto first = save_screenshot_file(folder, "Vexlo_2025-03-02_09-05-03-042", "png", "one", Language::English);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->filename(), "Vexlo_2025-03-02_09-05-03-042.png");
  // The stem and extension are the same as before, so the second file takes a numbered name and
  // the first keeps its content.
  auto second = save_screenshot_file(folder, "Vexlo_2025-03-02_09-05-03-042", "png", "two", Language::English);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->filename(), "Vexlo_2025-03-02_09-05-03-042 (2).png");
  EXPECT_EQ(read_file(*first), "one");
  EXPECT_EQ(read_file(*second), "two");
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

// A saved picture, and a folder made for it, get the mode the user's umask
// leaves, as any other program's saved file would.
TEST(ScreenshotFile, ModesFollowTheUmask) {
  struct Case {
    mode_t umask;
    mode_t file;
    mode_t folder;
  };
  // The values are octal: a file gets 0666 and a folder 0777, less the umask's bits. For 002 that
  // leaves 0664 and 0775.
  for (const Case& c : {Case{022, 0644, 0755}, Case{002, 0664, 0775}, Case{077, 0600, 0700}}) {
    const fs::path folder = scratch() / ("u" + std::to_string(c.umask)) / "Vexlo";
    // The first save creates the folder and the second finds it there; both files must get the
    // same mode.
    for (const char* extension : {"png", "jpg"}) {
      // The umask belongs to the whole process, so it is put back straight after the save, before
      // an assertion can leave the test.
      const mode_t before = ::umask(c.umask);
      auto saved = save_screenshot_file(folder, "shot", extension, "bytes", Language::English);
      ::umask(before);
      ASSERT_TRUE(saved.ok()) << saved.error().message;
      struct stat st {};
      ASSERT_EQ(::stat(saved->c_str(), &st), 0);
      // The mask drops the file type bits that stat returns with the permissions.
      EXPECT_EQ(st.st_mode & 0777, c.file) << *saved;
    }
    struct stat dir {};
    ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, c.folder) << folder;
  }
}

TEST(ScreenshotFile, AFolderThatCannotBeCreatedIsReported) {
  const fs::path base = scratch();
  fs::create_directories(base);
  // The temporary stream closes at the end of the statement, so a regular file is in place before
  // the save. A path below it cannot become a folder, whatever the user's rights.
  std::ofstream(base / "file") << "x";
  auto r = save_screenshot_file(base / "file" / "sub", "s", "png", "x", Language::English);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("Could not create folder " + (base / "file" / "sub").string() + ": ", 0), 0u)
      << r.error().message;
}

TEST(ScreenshotFile, StemIsTheLocalTimeToTheMillisecond) {
  // The current time cannot be predicted, so only the shape is checked: the length, the prefix and
  // two separators. The year fills positions 6 to 9, which puts a hyphen at 10 and the underscore
  // after the date at 16.
  const std::string stem = screenshot_file_stem(std::chrono::system_clock::now());
  ASSERT_EQ(stem.size(), std::string("Vexlo_2025-03-02_09-05-03-042").size());
  EXPECT_EQ(stem.substr(0, 6), "Vexlo_");
  EXPECT_EQ(stem[10], '-');
  EXPECT_EQ(stem[16], '_');
}

// The first line holds the settings and the clipboard's behaviour, the second what must come out.
// copy_failure marks a call that succeeds as a whole but reports that the copy did not.
struct SaveCase {
  bool copy, save, clipboard_ok;
  bool ok, saved, copy_failure;
};

TEST(SaveOrCopy, SettingsAndClipboardOutcomes) {
  const RgbaImage img = gradient(20, 10);
  const std::string png = png_of(img);
  const SaveCase cases[] = {
      {true, true, true, true, true, false},   {true, false, true, true, false, false},
      {false, true, true, true, true, false},  {false, false, true, true, false, false},
      // A failed copy keeps the capture: the file is written all the same.
      {true, true, false, true, true, true},   {true, false, false, false, false, false},
  };
  for (const SaveCase& c : cases) {
    settings::Settings s;
    s.interfaceLanguage = "en";
    s.screenshotCopy = c.copy;
    s.screenshotSave = c.save;
    // Each row calls scratch() again, so no file from an earlier row can push the new one to a
    // numbered name.
    s.screenshotDirectory = "  " + (scratch() / "shots").string() + " ";
    int copies = 0;
    // The callback receives decoded pixels, not the PNG bytes. It counts its calls so that a row
    // with copying off can prove it was left alone.
    auto clipboard = [&](const RgbaImage& copied) -> Status {
      ++copies;
      EXPECT_EQ(copied.pixels, img.pixels);
      if (!c.clipboard_ok) return make_error("CLIPBOARD", "no owner");
      return {};
    };
    auto r = save_or_copy_screenshot(s, ScreenshotSubmission{data_url("image/png", png), 20, 10}, clipboard,
                                     std::chrono::system_clock::now());
    // Checked before the outcome, so the row that ends in an error is covered too.
    EXPECT_EQ(copies, c.copy ? 1 : 0);
    ASSERT_EQ(r.ok(), c.ok) << c.copy << c.save << c.clipboard_ok;
    if (!r.ok()) {
      // One row alone fails: copying on, saving off, clipboard refusing. Nothing would keep the
      // capture then, so the copy's failure becomes the call's error.
      EXPECT_EQ(r.error().message, "Could not copy the capture: no owner");
      continue;
    }
    // The size reported is that of the submitted PNG, also in rows where no file is written.
    EXPECT_EQ(r->bytes, png.size());
    EXPECT_EQ(r->width, 20u);
    EXPECT_EQ(r->groupItems, 0u);
    EXPECT_EQ(r->savedPath.has_value(), c.saved);
    EXPECT_EQ(r->copyFailure.has_value(), c.copy_failure);
    if (r->savedPath) {
  EXPECT_EQ(read_file(*r->savedPath), png) << "the page's bytes, unchanged";
    }
    if (r->copyFailure) {
  EXPECT_EQ(*r->copyFailure, "Could not copy the capture: no owner");
    }
  }
}

// A save that fails says whether the capture is still on the clipboard.
TEST(SaveOrCopy, AFailedSaveSaysTheCaptureIsOnTheClipboard) {
  const RgbaImage img = gradient(20, 10);
  const std::string png = png_of(img);
  const fs::path base = scratch();
  fs::create_directories(base);
  const fs::path blocked = base / "not-a-folder";  // a file where the folder would go
  std::ofstream(blocked) << "x";
  struct Case {
    bool copy;
    const char* language;
    const char* ending;  // empty: no clipboard note
  };
  const Case cases[] = {
      {true, "en", ". The capture is on the clipboard"},
      {true, "ru", ". Снимок скопирован в буфер обмена"},
      {false, "en", ""},
  };
  for (const Case& c : cases) {
    settings::Settings s;
    s.interfaceLanguage = c.language;
    s.screenshotCopy = c.copy;
    s.screenshotSave = true;
    s.screenshotDirectory = (blocked / "shots").string();
    // The clipboard succeeds whenever it is called, so the blocked folder is the one cause of
    // failure in each row.
    auto r = save_or_copy_screenshot(s, ScreenshotSubmission{data_url("image/png", png), 20, 10},
                                     [](const RgbaImage&) -> Status { return {}; }, std::chrono::system_clock::now());
    ASSERT_FALSE(r.ok());
    const std::string& m = r.error().message;
    const std::string ending = c.ending;
    // The system's reason sits in the middle of the message, so the note is looked for at the end.
    // With copying off no note may appear, and the search for the English word works because that
    // row is in English.
    if (ending.empty()) EXPECT_EQ(m.find("clipboard"), std::string::npos) << m;
    else EXPECT_TRUE(m.size() > ending.size() && m.compare(m.size() - ending.size(), ending.size(), ending) == 0) << m;
  }
}

TEST(ScreenshotResultJson, KeysInOrder) {
  ScreenshotResult r;
  r.width = 3;
  r.height = 4;
  r.bytes = 5;
  // The whole text is compared, which fixes the order of the keys and requires an absent path to
  // be written as null rather than left out.
  EXPECT_EQ(write_screenshot_result_json(r), R"({"savedPath":null,"width":3,"height":4,"bytes":5,"groupItems":0})");
  r.savedPath = "/x/y.png";
  EXPECT_EQ(write_screenshot_result_json(r), R"({"savedPath":"/x/y.png","width":3,"height":4,"bytes":5,"groupItems":0})");
}

}  // namespace
}  // namespace vexlo::capture
