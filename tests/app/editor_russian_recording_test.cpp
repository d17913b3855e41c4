// The Russian editor on a presentation recording the real program made
// with its sound, opened through the Gallery, where what goes wrong is
// said as a person reads it: the recording's light copy for the preview
// cannot be made (its folder in the package refuses writing), and a sync
// by sound asked of the built-in pop, shorter than the sound a sync
// compares, is one sentence naming it and what to do; the recording's own
// sound is named in Russian. The bar and the timeline keep their Russian
// words whole (the lane's name over the zoom band, the assistants' switch
// beside the undo button once the preview's report takes room), and an
// export into a folder that takes no file is told to choose another. The
// window's words are read by the reference OCR engine with its Russian
// model; no English word and no folder path stands where they are read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"
#include "presentation_recording.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

class EditorRussianRecording : public PresentationRecordingRun {
 protected:
  EditorRussianRecording() : PresentationRecordingRun("editor-russian-recording") {}
  void TearDown() override {
    if (package_) run("chattr -R -i '" + package_->string() + "' 2>/dev/null");
    PresentationRecordingRun::TearDown();
  }

  // The words in a rectangle of the window as the reference engine reads
  // them with its Russian and English models, as a block of lines (the
  // picture enlarged three times, as small interface type reads better
  // so), its picture kept as `name`.
  std::string russian_text(int x, int y, int w, int h, const std::string& name) {
    const fs::path folder = build_dir() / "test-shots" / "editor-russian-recording";
    const fs::path picture = folder / (name + ".png");
    run("import -window " + std::to_string(editor_) + " -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
        std::to_string(x) + "+" + std::to_string(y) + " +repage '" + picture.string() + "'");
    const fs::path large = tmp() / (name + "-large.png");
    run("convert '" + picture.string() + "' -resize 300% '" + large.string() + "'");
    return run("tesseract '" + large.string() + "' - -l rus+eng --psm 6 2>/dev/null");
  }
};

// `text` with every space and line break left out: the engine runs words
// together and splits lines where the window wraps them.
std::string joined(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

// Latin words of three letters or more, as an English word or a path on
// screen would show.
std::vector<std::string> latin_words(const std::string& text) {
  std::vector<std::string> out;
  static const std::regex word("[A-Za-z]{3,}");
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) out.push_back(it->str());
  return out;
}

// Under the "Cursor & clicks" lane's name (a plate of the surface's white
// at the lane's start) the first zoom band's top rows: the count of white
// pixels two rows below the band's top edge over its first 60 px, or -1
// when no band is found. The band's words stand in those rows.
int band_rows_covered(const Grab& g) {
  const auto at = [&](int x, int y) { return &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3]; };
  const auto near = [](const unsigned char* p, int r, int gr, int b, int tolerance) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - gr) <= tolerance && std::abs(p[2] - b) <= tolerance;
  };
  const auto edge = [&](int x, int y) { return near(at(x, y), 101, 95, 232, 24); };
  const auto fill = [&](int x, int y) { return near(at(x, y), 235, 234, 252, 8); };
  // The band's top edge where no name stands over it.
  int top = -1, beside = -1;
  for (int x = 200; x < 1000 && top < 0; ++x)
    for (int y = 690; y < 800; ++y)
      if (edge(x, y) && fill(x, y + 1)) {
        top = y, beside = x;
        break;
      }
  if (top < 0) return -1;
  int left = -1;
  for (int x = 0; x < beside && left < 0; ++x)
    if (fill(x, top + 6) || edge(x, top + 6)) left = x;
  if (left < 0) return -1;
  int white = 0;
  for (int x = left + 3; x < left + 60; ++x) {
    const unsigned char* p = at(x, top + 2);
    white += p[0] > 250 && p[1] > 250 && p[2] > 250;
  }
  return white;
}

// The text's pixels in the bar's gap before the undo button's left edge
// (1160) and on to short of its arrow: none, where the words beside it end
// before it (the gap is the bar's grey, 8 pixels wide, the button's edge
// and face are lighter than any letter's ink; the switch's words on one
// line end where the gap begins).
int words_over_undo(const Grab& g) {
  int ink = 0;
  for (int y = 4; y < 50; ++y)
    for (int x = 1152; x < 1168; ++x) {
      const unsigned char* p = &g.rgb[(static_cast<std::size_t>(y) * g.width + x) * 3];
      ink += (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 < 200;
    }
  return ink;
}

TEST_F(EditorRussianRecording, FailuresAndTheRecordingsSoundAreSaidInRussian) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  ASSERT_NO_FATAL_FAILURE(show_desktop_picture());
  // The sound server the recorder takes the system's sound from, and a
  // spoken paragraph played into it while the area records.
  run("pulseaudio -n --daemonize=yes --exit-idle-time=-1 -L module-native-protocol-unix "
      "-L 'module-null-sink sink_name=out' 2>&1");
  struct Pulse {
    ~Pulse() { run("pactl exit 2>&1"); }
  } pulse;
  const fs::path speech = tmp() / "speech.wav";
  run("espeak-ng -w '" + speech.string() + "' 'Quarterly results were strong. Revenue grew in every region, and the "
      "new product line sold out twice.'");
  ASSERT_TRUE(fs::exists(speech));
  ASSERT_NO_FATAL_FAILURE(prepare_settings("ru", true));
  ASSERT_NO_FATAL_FAILURE(record({300, 200}, 1.0, {{500, 400}, {1400, 750}, {900, 300}}, {1.5, 1.5, 1.5}, [&] {
    run("(paplay -d out '" + speech.string() + "' >/dev/null 2>&1 &)");
  }));
  // The package's folder of light copies refuses writing, as one copied
  // from a disc or another person's folder would.
  const fs::path proxies = *package_ / "cache" / "proxies";
  fs::create_directories(proxies);
  run("chattr +i '" + proxies.string() + "'");
  ASSERT_FALSE(std::ofstream(proxies / "probe").good()) << "the folder of light copies still takes files";
  ASSERT_NO_FATAL_FAILURE(open_from_gallery([&](std::string& seen) {
    return wait_for(
        [&] {
          seen = russian_text(1125, 130, 310, 30, "loaded");
          return joined(seen).find("Выберитеклип") != std::string::npos;
        },
        60s);
  }));
  keep_png("opened");

  // The recording's sound on the timeline: its track in Russian, and no
  // English name on the tracks (the clip's own name, over its waveform,
  // is read in the sync's list below).
  const std::string track = russian_text(1330, 678, 110, 24, "sound-track");
  EXPECT_NE(joined(track).find("Звук1"), std::string::npos) << track;
  const std::string tracks = russian_text(0, 620, 1440, 160, "tracks");
  EXPECT_EQ(tracks.find("Recording"), std::string::npos) << tracks;
  EXPECT_EQ(tracks.find("Audio"), std::string::npos) << tracks;
  // The lane's name «Курсор и щелчки» leaves the zoom band's words whole.
  const std::optional<Grab> window = grab_window(d_, editor_, 0, 0, 0, 0);
  ASSERT_TRUE(window);
  EXPECT_EQ(band_rows_covered(*window), 0) << "the lane's name covers the top of the zoom band's words";

  // The light copy fails (its folder takes no file): the bin's badge says
  // so, and its tooltip says what happened and what to do.
  std::string bin;
  EXPECT_TRUE(wait_for(
      [&] { return joined(bin = russian_text(0, 44, 240, 140, "bin")).find("Проксинесоздано") != std::string::npos; }, 120s))
      << bin;
  std::string tooltip;
  const bool tipped = wait_for(
      [&] {
        xdo("mousemove --window " + std::to_string(editor_) + " 700 850");
        std::this_thread::sleep_for(500ms);
        xdo("mousemove --window " + std::to_string(editor_) + " 66 148");
        std::this_thread::sleep_for(2s);
        tooltip = russian_text(0, 158, 345, 75, "proxy-tooltip");
        return joined(tooltip).find("проверьтеместонадиске") != std::string::npos;
      },
      60s);
  keep_png("proxy-tooltip-window");
  EXPECT_TRUE(tipped) << tooltip;
  // The whole sentence, as the engine reads it (it may take «ё» for «е»,
  // and reads the preview's picture beside the tooltip as marks).
  const std::string sentence = joined(
      "Облегчённую копию для плавного просмотра сделать не удалось, и просмотр идёт по исходному файлу: проверьте место "
      "на диске и права на папку проекта, затем откройте проект снова.");
  const auto plain = [](std::string s) {
    for (std::size_t at; (at = s.find("ё")) != std::string::npos;) s.replace(at, std::string("ё").size(), "е");
    return s;
  };
  EXPECT_NE(plain(joined(tooltip)).find(plain(sentence)), std::string::npos) << tooltip;
  EXPECT_TRUE(latin_words(tooltip).empty()) << tooltip;
  EXPECT_EQ(tooltip.find('/'), std::string::npos) << tooltip;

  // The built-in pop placed beside the recording: its inspector offers to
  // line the recording's sound up with it, named in Russian.
  click(194, 322);
  std::string side;
  EXPECT_TRUE(wait_for(
      [&] { return joined(side = russian_text(1160, 455, 280, 30, "pop-sync-row")).find("вукзаписи") != std::string::npos; },
      60s))
      << side;
  // The row's first letter is read either case beside its box.
  EXPECT_NE(joined(side).find("вук1"), std::string::npos) << side;
  EXPECT_TRUE(latin_words(side).empty()) << side;
  keep_png("pop-inspector");
  // The sync asked of a sound shorter than ten seconds: one sentence that
  // names it and says what to do, in the head's status line.
  click(1300, 498);
  std::string status;
  const std::string short_sound = joined(
      "«Хлопок» короче 10 секунд: для синхронизации выберите клип длиннее.");
  EXPECT_TRUE(wait_for(
      [&] { return joined(status = russian_text(318, 8, 480, 28, "sync-status")).find("выберитеклипдлиннее") != std::string::npos; },
      60s))
      << status;
  keep_png("sync-refused");
  // The quotes and the sentence's end as the engine reads them aside.
  const auto letters = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 0xD0 || c == 0xD1) out += s.substr(i, 2), ++i;
      else if (std::isalnum(c)) out += s[i];
    }
    return out;
  };
  EXPECT_NE(letters(status).find(letters(short_sound)), std::string::npos) << status;
  EXPECT_EQ(joined(status).find("Правка"), std::string::npos) << status;
  EXPECT_TRUE(latin_words(status).empty()) << status;

  // The preview's report saved: its sentence, Show in folder and Details
  // take the status's room, and the assistants' switch beside the undo
  // button keeps its words before it.
  click(842, 535);
  std::string report;
  EXPECT_TRUE(wait_for(
      [&] { return joined(report = russian_text(300, 0, 520, 56, "report-status")).find("Отчет") != std::string::npos ||
                   joined(report).find("Отчёт") != std::string::npos; },
      60s))
      << report;
  std::this_thread::sleep_for(1s);
  keep_png("report-saved");
  const std::optional<Grab> bar = grab_window(d_, editor_, 0, 0, 0, 0);
  ASSERT_TRUE(bar);
  EXPECT_EQ(words_over_undo(*bar), 0) << "the switch's words run under the undo button";
  const std::string words = russian_text(800, 0, 360, 56, "assistants-switch");
  EXPECT_NE(joined(words).find("управлять"), std::string::npos) << words;
  EXPECT_NE(joined(words).find("редактором"), std::string::npos) << words;

  // An export into a folder that takes no file: the dialog says to choose
  // another folder, not another route, and keeps the system's text behind
  // Details.
  const fs::path closed = tmp() / "closed";
  fs::create_directories(closed);
  run("chattr +i '" + closed.string() + "'");
  struct Reopened {
    fs::path folder;
    ~Reopened() { run("chattr -i '" + folder.string() + "' 2>/dev/null"); }
  } reopened{closed};
  ASSERT_TRUE(answer_chooser(
      [&] {
        click(1394, 23);
        std::this_thread::sleep_for(1s);
        click(849, 511);
      },
      closed / "clip.mp4"))
      << "the export's chooser never took the place";
  std::string said;
  const std::string folder_refused =
      joined("В выбранную папку нельзя записать файл. Нажмите «Выбрать…» и выберите другую папку.");
  const bool told = wait_for(
      [&] {
        click(865, 593);
        return wait_for(
            [&] { return joined(said = russian_text(500, 530, 460, 44, "export-refused")).find("выберитедругуюпапку") != std::string::npos; },
            20s);
      },
      90s);
  keep_png("export-refused-window");
  EXPECT_TRUE(told) << said;
  EXPECT_NE(letters(said).find(letters(folder_refused)), std::string::npos) << said;
  EXPECT_EQ(joined(said).find("Совместим"), std::string::npos) << said;
  EXPECT_TRUE(latin_words(said).empty()) << said;
  EXPECT_EQ(said.find(closed.string()), std::string::npos) << said;
}

}  // namespace
}  // namespace vexlo::test
