// The window tests' OCR server: `vexlo-ocr --serve` answers every picture
// with the very bytes the one-shot `vexlo-ocr [--boxes] IMAGE` prints for
// it, a request that fails is answered without ending the server, and the
// tests' client replaces a server that died and gives up on one that hangs.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ocr_server.h"

namespace vexlo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path scratch() { return fs::path(std::getenv("VEXLO_TEST_TMP")); }
std::string ocr_program() { return std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo-ocr"; }

// A shell command's standard output, and its exit status.
std::pair<std::string, int> output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {out, -1};
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return {out, pclose(p)};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What the one-shot mode prints for the picture.
std::string one_shot(const fs::path& image, bool boxes) {
  const auto [out, status] = output_of(ocr_program() + (boxes ? " --boxes " : " ") + quoted(image) + " 2>/dev/null");
  EXPECT_EQ(status, 0) << image;
  return out;
}

// A picture of `width` × `height` on `background`, with each of `lines`
// drawn by ffmpeg: text, size, colour, x, y.
struct Line {
  std::string text;
  int size;
  std::string colour;
  int x, y;
};
fs::path picture(const std::string& name, int width, int height, const std::string& background,
                 const std::vector<Line>& lines) {
  const fs::path file = scratch() / (name + ".png");
  std::string filters = "null";
  for (const Line& l : lines)
    filters += ",drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='" + l.text +
               "':fontsize=" + std::to_string(l.size) + ":fontcolor=" + l.colour + ":x=" + std::to_string(l.x) +
               ":y=" + std::to_string(l.y);
  const auto [out, status] =
      output_of("ffmpeg -v error -y -f lavfi -i color=" + background + ":s=" + std::to_string(width) + "x" +
                std::to_string(height) + " -vf \"" + filters + "\" -frames:v 1 " + quoted(file) + " 2>&1");
  EXPECT_EQ(status, 0) << out;
  return file;
}

// Pictures of the kinds the window tests read: a window's worth of lines
// (several recognised at once), one small label, nothing at all, a whole
// screen of light words on a dark ground (the engine's coarse pass first).
std::vector<fs::path> pictures() {
  return {
      picture("lines", 800, 300, "white",
              {{"Export finished", 28, "black", 20, 20},
               {"Cursor & clicks", 18, "black", 20, 90},
               {"Scale 2.5", 16, "0x333333", 420, 95},
               {"Recording 3 of 12", 22, "navy", 20, 160},
               {"Choose folder...", 14, "black", 500, 240}}),
      picture("label", 140, 36, "0xf0f0f0", {{"Download", 16, "black", 10, 8}}),
      picture("blank", 200, 50, "white", {}),
      picture("screen", 1920, 1080, "0x202830",
              {{"Hello Vexlo", 64, "white", 700, 480},
               {"Timeline", 20, "0xdddddd", 30, 900},
               {"Numbered arrow", 18, "yellow", 1500, 60}}),
  };
}

TEST(OcrServer, AnswersEveryPictureAsTheOneShotModePrintsIt) {
  const std::vector<fs::path> files = pictures();
  ASSERT_FALSE(HasFailure());
  OcrServer server({ocr_program(), "--serve"}, 300s);
  // Every picture with and without boxes, each asked twice with others in
  // between: an answer owes nothing to the requests before it.
  for (int round = 0; round < 2; ++round)
    for (const bool boxes : {false, true})
      for (const fs::path& file : files) {
        const std::optional<std::string> served = server.read(file, boxes);
        ASSERT_TRUE(served) << file << (boxes ? " with boxes" : "");
        EXPECT_EQ(*served, one_shot(file, boxes)) << file << (boxes ? " with boxes" : "");
      }
  // The pictures are not all alike to the engine.
  EXPECT_NE(server.read(files[0], false)->find("Export finished"), std::string::npos);
  EXPECT_EQ(*server.read(files[2], true), "");
  EXPECT_NE(server.read(files[3], true)->find("Hello Vexlo\t["), std::string::npos);
}

// The answers, header and body, to raw request lines sent in one go.
std::string raw_answers(const std::string& requests) {
  const fs::path in = scratch() / "requests.txt";
  std::ofstream(in, std::ios::binary) << requests;
  const auto [out, status] = output_of(ocr_program() + " --serve < " + quoted(in) + " 2>/dev/null");
  EXPECT_EQ(status, 0);
  return out;
}

// The last line the one-shot mode writes to standard error for the picture
// (the image library may warn before it).
std::string one_shot_complaint(const fs::path& image) {
  const std::string said = output_of(ocr_program() + " " + quoted(image) + " 2>&1 >/dev/null").first;
  const std::size_t start = said.rfind('\n', said.size() >= 2 ? said.size() - 2 : 0);
  return start == std::string::npos ? said : said.substr(start + 1);
}

TEST(OcrServer, AFailedRequestIsAnsweredAndServingGoesOn) {
  const fs::path label = picture("label", 140, 36, "0xf0f0f0", {{"Download", 16, "black", 10, 8}});
  const fs::path missing = scratch() / "missing.png";
  const fs::path no_picture = scratch() / "no-picture.png";
  std::ofstream(no_picture) << "not a picture\n";
  const std::string text = one_shot(label, false);
  ASSERT_NE(text.find("Download"), std::string::npos) << text;

  // The message of each failure is the one-shot mode's, without its name;
  // a line longer than any path is refused without being kept whole.
  const auto error = [](const std::string& message) {
    return "error " + std::to_string(message.size()) + "\n" + message;
  };
  const auto complaint = [](const fs::path& image) {
    std::string said = one_shot_complaint(image);
    EXPECT_TRUE(said.starts_with("vexlo-ocr: ") && said.ends_with("\n")) << said;
    return said.substr(11, said.size() - 12);
  };
  const std::string answers = raw_answers("text " + missing.string() + "\nread " + label.string() + "\ntext " +
                                          no_picture.string() + "\ntext\ntext " + std::string(20000, 'x') + "\ntext " +
                                          label.string() + "\n");
  const std::string expected = error(complaint(missing)) +
                               error("a request is \"text PATH\" or \"boxes PATH\", not \"read " + label.string() +
                                     "\"") +
                               error(complaint(no_picture)) +
                               error("a request is \"text PATH\" or \"boxes PATH\", not \"text\"") +
                               error("a request is at most 16384 bytes") + "ok " +
                               std::to_string(text.size()) + "\n" + text;
  EXPECT_EQ(answers, expected);

  // The client takes a failure for no text, and the same server reads on.
  OcrServer server({ocr_program(), "--serve"}, 300s);
  EXPECT_EQ(server.read(label, false), text);
  const pid_t first = server.pid();
  EXPECT_EQ(server.read(missing, false), std::nullopt);
  EXPECT_EQ(server.read(no_picture, true), std::nullopt);
  EXPECT_EQ(server.read(label, false), text);
  EXPECT_EQ(server.pid(), first);
}

TEST(OcrServer, ADeadServerIsReplacedAndAHungOneFailsTheRead) {
  const fs::path label = picture("label", 140, 36, "0xf0f0f0", {{"Download", 16, "black", 10, 8}});
  const std::string text = one_shot(label, false);
  OcrServer server({ocr_program(), "--serve"}, 300s);
  ASSERT_EQ(server.read(label, false), text);
  const pid_t first = server.pid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  EXPECT_EQ(server.read(label, false), text);
  EXPECT_GT(server.pid(), 0);
  EXPECT_NE(server.pid(), first);

  // A server that takes the request and never answers, one that answers
  // what is no answer and one that ends mid-answer: each read fails, the
  // server is ended, and the next read starts another.
  for (const char* script : {"read request; exec sleep 600", "read request; echo fine; exec sleep 600",
                             "read request; printf 'ok 100\\nshort'"}) {
    OcrServer odd({"/bin/sh", "-c", script}, 2s);
    EXPECT_EQ(odd.read(label, false), std::nullopt) << script;
    EXPECT_EQ(odd.pid(), -1) << script;
    EXPECT_EQ(odd.read(label, false), std::nullopt) << script;
    EXPECT_EQ(odd.pid(), -1) << script;
  }
}

}  // namespace
}  // namespace vexlo::test
