// Template file names, plain-file opening, local paths and image files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "motion_fixture.h"
#include "vexlo/core/local_path.h"
#include "vexlo/nle/motion/image_check.h"
#include "vexlo/nle/motion/template_files.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

TEST(MotionTemplateFiles, SafeNames) {
  const std::vector<std::string_view> fonts = {".ttf", ".otf"};
  // The allowed endings are given in lower case, so this name passes only if case is ignored when
  // they are compared.
  EXPECT_TRUE(is_safe_template_file_name("Inter.TTF", fonts));
  EXPECT_TRUE(is_safe_template_file_name("a.b_c-d.otf", fonts));
  // 124 letters plus the four of ".ttf" make 128 characters, the longest name accepted; the next
  // line's 129 are refused.
  EXPECT_TRUE(is_safe_template_file_name(std::string(124, 'a') + ".ttf", fonts));
  EXPECT_FALSE(is_safe_template_file_name(std::string(125, 'a') + ".ttf", fonts));
  // Each name breaks a rule: empty, a space after the ending, either kind of slash, a parent step,
  // a leading dot, an ending not in the list, a space inside.
  for (const char* bad : {"", "Inter.ttf ", "a/b.ttf", "a\\b.ttf", "../a.ttf", ".hidden.ttf", "Inter.woff", "My Font.ttf"})
    EXPECT_FALSE(is_safe_template_file_name(bad, fonts)) << bad;
  EXPECT_TRUE(is_safe_template_file_name("anim.json", {".json"}));
}

TEST(MotionTemplateFiles, OpensPlainFilesOnly) {
  const stdfs::path dir = scratch("plain");
  write_file(dir / "file.json", "{}");
  // Both links point at things that exist, so their refusal below comes from being links and not
  // from a missing target.
  stdfs::create_directory_symlink(dir, dir / "folder-link");
  stdfs::create_symlink(dir / "file.json", dir / "link.json");
  // Nothing ever opens the writing end, so a plain blocking open for reading would hang the test
  // here instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto opened = open_plain_file_no_follow(dir / "file.json");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(opened->stat.size, 2u);
  // The link's target is never opened; a FIFO never blocks the open.
  for (const char* refused : {"link.json", "fifo", "folder-link"}) {
    auto r = open_plain_file_no_follow(dir / refused);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error().message, "not a regular file") << refused;
  }
  auto folder = open_plain_file_no_follow(dir);
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message, "not a regular file");
  // Only the failure is checked for a missing file, not its text.
  EXPECT_FALSE(open_plain_file_no_follow(dir / "missing").ok());
}

TEST(MotionTemplateFiles, AbsoluteLocalPaths) {
  const stdfs::path dir = scratch("paths");
  // The path need not exist, and doubled or trailing slashes do not count against it.
  EXPECT_TRUE(vexlo::fs::is_absolute_local_path(dir.string() + "//not-yet/there.png/"));
  // The explicit length 12 keeps the NUL inside the string; without it the text would end at
  // "/tmp/a", a path with nothing wrong in it. The last entry is 4097 bytes long.
  for (const std::string& bad : std::vector<std::string>{"", "logo.png", "./logo.png", "/tmp/../logo.png", "/tmp/./logo.png", "/proc/self/environ",
                          "/sys/kernel/x.png", "/dev/zero", "/tmp/\xff.png", std::string("/tmp/a\0b.png", 12),
                          "/" + std::string(4096, 'a')})
    EXPECT_FALSE(vexlo::fs::is_absolute_local_path(bad)) << bad;
  EXPECT_EQ(vexlo::fs::normalize_absolute_path("//tmp///pics/logo.png/"), "/tmp/pics/logo.png");
}

struct ImageCase {
  std::string name;       // file name in the folder ("" for the value itself)
  std::string bytes;      // file content; none when empty and `make` is false
  json::Value constraints;
  std::string expected;   // error text, or "ok:<kind>"
};

// Just the signature and zero padding, 32 bytes with no image data, so a pass shows that the check
// does not decode the picture. The size limits in the table count on these 32 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
const std::string kJpeg = "\xFF\xD8\xFF\xE0" + std::string(16, '\0');
// The length 16 is needed because the header holds NULs; a plain literal would stop after five
// bytes. The size field says 16, the bytes that follow it: eight of header text and eight of
// padding.
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(8, '\0');

TEST(MotionImageCheck, Table) {
  const stdfs::path dir = scratch("images");
  const json::Value none = json::Value::object();
  // "photo.jpeg" is reported as kind jpg, yet an accept list of "jpg" refuses a .jpeg name: the
  // list is matched against the ending as written. An empty list refuses every ending. The ending
  // also picks the format the bytes must have. maxBytes is inclusive: 32 + 68 = 100 passes, 32 +
  // 69 = 101 does not.
  const std::vector<ImageCase> cases = {
      {"logo.PNG", kPng, none, "ok:png"},
      {"photo.jpeg", kJpeg, none, "ok:jpg"},
      {"pic.webp", kWebp, none, "ok:webp"},
      {"photo2.jpeg", kJpeg, {{"accept", {"jpg"}}}, "MOTION_INVALID_PARAMS: image has an unsupported image extension"},
      {"any.png", kPng, {{"accept", json::Value::array()}}, "MOTION_INVALID_PARAMS: image has an unsupported image extension"},
      {"any2.png", kPng, {{"accept", "png"}}, "ok:png"},
      {"anim.gif", "GIF89a", none, "MOTION_INVALID_PARAMS: image has an unsupported image extension"},
      {".png", kPng, none, "MOTION_INVALID_PARAMS: image has an unsupported image extension"},
      {"png-as.webp", kPng, none, "MOTION_INVALID_PARAMS: image is not a valid WEBP image"},
      {"short.jpg", "\xFF\xD8", none, "MOTION_INVALID_PARAMS: image is not a valid JPG image"},
      {"exact.png", kPng + std::string(68, 'x'), {{"maxBytes", 100}}, "ok:png"},
      {"over.png", kPng + std::string(69, 'x'), {{"maxBytes", 100}}, "MOTION_INVALID_PARAMS: image is larger than 100 bytes"},
      {"capped.png", kPng, {{"maxBytes", 100000000}}, "ok:png"},
  };
  for (const ImageCase& c : cases) {
    write_file(dir / c.name, c.bytes);
    auto r = check_motion_image_file("image", (dir / c.name).string(), c.constraints);
    if (c.expected.starts_with("ok:")) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message;
      // Success alone is not enough, since an empty path also succeeds but carries no image.
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->kind, c.expected.substr(3)) << c.name;
      EXPECT_EQ((*r)->path, (dir / c.name).string());
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message, c.expected) << c.name;
    }
  }
}

TEST(MotionImageCheck, PathsLinksAndLimits) {
  const stdfs::path dir = scratch("image-paths");
  write_file(dir / "logo.png", kPng);
  stdfs::create_symlink(dir / "logo.png", dir / "link.png");
  // The name has a good ending, so only the file type can cause the refusal.
  stdfs::create_directory(dir / "folder.png");
  const json::Value none = json::Value::object();
  auto empty = check_motion_image_file("photo", "", none);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
  const std::string absolute_refusal = "MOTION_INVALID_PARAMS: photo must be an absolute local path to a PNG, JPEG or WebP file";
  for (const std::string& bad : {std::string("logo.png"), dir.string() + "/../logo.png", std::string("/dev/logo.png")})
    EXPECT_EQ(check_motion_image_file("photo", bad, none).error().message, absolute_refusal) << bad;
  // 4097 bytes are refused before the disk is asked; 4096 are examined.
  std::string long_path = dir.string();
  while (long_path.size() + 2 <= 4090) long_path += "/a";
  // The loop stops at 4089 or 4090 bytes, which leaves room for a slash, two or one "x" and
  // ".png", making exactly 4096. Short folder names keep every single name within the file
  // system's own limit.
  long_path += "/" + std::string(4096 - long_path.size() - 5, 'x') + ".png";
  ASSERT_EQ(long_path.size(), 4096u);
  EXPECT_EQ(check_motion_image_file("photo", long_path, none).error().message,
            "MOTION_INVALID_PARAMS: photo is not an existing regular file");
  // 4091 bytes kept plus the six of "xx.png" give 4097, still with a good ending, so length is the
  // only difference.
  EXPECT_EQ(check_motion_image_file("photo", long_path.substr(0, 4091) + "xx.png", none).error().message,
            absolute_refusal);
  for (const char* refused : {"link.png", "folder.png", "missing.png"})
    EXPECT_EQ(check_motion_image_file("photo", (dir / refused).string(), none).error().message,
              "MOTION_INVALID_PARAMS: photo is not an existing regular file")
        << refused;
  auto doubled = check_motion_image_file("photo", dir.string() + "//logo.png", none);
  ASSERT_TRUE(doubled.ok());
  // The path handed back is the normalized one, not the text that was passed in.
  EXPECT_EQ((*doubled)->path, (dir / "logo.png").string());
}

}  // namespace
}  // namespace vexlo::nle::motion
