// The recent list over real folders: which files, in which order, their
// previews and media URLs, the revision, and the checks of the actions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../commands/call_and_wait.h"
#include "../media/no_host.h"
#include "vexlo/capture/capture_session.h"
#include "vexlo/image_codec/image_codec.h"
#include "vexlo/capture/recent_media.h"
#include "vexlo/capture/recent_media_actions.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/core/base64.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/media_scheme_binding.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::capture {
namespace {

namespace stdfs = std::filesystem;


// Gives the running test a folder of its own, named after the test alone, so tests with the same
// name in two suites would share it. Whatever an earlier run left there is deleted first, since a
// stray file would change the listings and counts. It needs a running test: outside one,
// current_test_info() is null.
stdfs::path scratch() {
  const char* t = std::getenv("VEXLO_TEST_TMP");
  stdfs::path p = stdfs::path(t ? t : "/tmp") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  stdfs::remove_all(p);
  stdfs::create_directories(p);
  return p;
}

// Every byte is 200, alpha included, so the picture depends on the size alone. Other tests call
// this again with the same size and count on getting the same number of bytes.
std::string png_bytes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 200);
  return *encode_png(px.data(), w, h);
}

// The temporary stream is flushed and closed at the end of its statement, before the time is set;
// a later write would move the time again. A failed ASSERT leaves only this helper, and the
// calling test runs on.
void write(const stdfs::path& p, std::string_view bytes, std::int64_t seconds) {
  std::ofstream(p, std::ios::binary) << bytes;
  // Access and modification time, in that order, with no nanoseconds, so a listing's modifiedMs is
  // exactly seconds * 1000.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Runs the commands through a real dispatcher over real folders. Members are built in the order
// they are declared: app needs host, and dispatcher needs table, app and runtime, so those must
// stay above it.
class RecentMedia : public ::testing::Test {
 protected:
  RecentMedia() : app(host), runtime(2, 2), dispatcher(table, app, runtime) {
    register_recent_media_commands(table, states, states, states);
    media::manage_media_states(states);
    manage_quick_access_states(app, states);
    // The test and the commands share one settings object, so what a test puts into settings_state
    // is what the next command reads.
    states.settings = settings_state;
    root = scratch();
    shots = root / "shots";
    videos = root / "videos";
    stdfs::create_directories(shots);
    stdfs::create_directories(videos);
    set_language("en");
  }

  // Writes both folders anew along with the language, so a call also undoes a folder change made
  // earlier in the test. The constructor calls it last because it needs shots and videos to be
  // set.
  void set_language(const std::string& language) {
    settings::Settings s = settings_state->snapshot();
    // The blanks around the path are deliberate: the listings must still find the folder, and
    // get_screenshot_directory must answer without them.
    s.screenshotDirectory = "  " + shots.string() + " ";
    s.video.directory = videos.string();
    s.interfaceLanguage = language;
    settings_state->documents.replace_app_settings(s);
  }

  // Gives back the answer as JSON text, or "ERR " and the message when the command refuses. The
  // window name matters for listings, whose media URLs belong to the window that asked.
  std::string call(const std::string& name, const std::string& args, const std::string& window = "main") {
    return commands::testing::call_and_wait(dispatcher, name, args, window);
  }
  // An answer that does not parse is recorded as a failure and becomes a default Value, so the
  // test goes on to its own size checks instead of reading a missing result.
  json::Value list(const std::string& window = "main") {
    auto v = json::parse_value(call("get_recent_screenshots", "{}", window));
    EXPECT_TRUE(v.ok());
    return v.ok() ? *v : json::Value();
  }
  // Asks the media handler directly, as the given window. In these tests 200 means the URL is
  // live, and 404 that its listing has been replaced.
  int status_of(const std::string& window, const std::string& url) {
    auto registry = states.media_registry;
    return media::handle_media_scheme_request(*registry, window, {"GET", url, {}}).status;
  }
  std::string path_arg(const stdfs::path& p) { return json::to_compact(json::Value{{"path", p.string()}}); }

  media::testing::NoHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  commands::CommandTable table;
  commands::TaskRuntime runtime;
  commands::Dispatcher dispatcher;
  std::shared_ptr<settings::SettingsState> settings_state = std::make_shared<settings::SettingsState>();
  stdfs::path root, shots, videos;
};

// The folders hold 65 + 64 + 1 = 130 files that count as media. The list is cut to the 120 newest
// before the previews are made, and wrong.jpg then drops out of those, which leaves 119.
TEST_F(RecentMedia, HundredThirtyFilesListAndCount) {
  const std::string png = png_bytes(40, 20);
  const std::int64_t base = 1700000000;
  // 65 PNGs and 64 MKVs, one second apart; the screenshot folder's file
  // and the video folder's file share every second.
  for (int i = 0; i < 65; ++i) write(shots / ("shot" + std::to_string(i) + ".png"), png, base + i);
  for (int i = 0; i < 64; ++i) write(videos / ("clip" + std::to_string(i) + ".MKV"), "not decoded", base + i);
  // PNG bytes under a JPEG name among the newest: left out, not replaced.
  write(shots / "wrong.jpg", png, base + 100);
  // Newer than everything counted, with valid PNG bytes, so only its extension keeps it out. The
  // revision's latest time stays at base + 100, which shows that neither this file nor the one in
  // the subfolder is counted.
  write(shots / "anim.gif", png, base + 200);
  stdfs::create_directories(shots / "sub");
  write(shots / "sub" / "deep.png", png, base + 300);

  const json::Value entries = list();
  ASSERT_TRUE(entries.is_array());
  EXPECT_EQ(entries.size(), 119u);
  EXPECT_EQ(entries[0]["name"], "shot64.png");
  // Equal times: the screenshot folder first.
  EXPECT_EQ(entries[1]["name"], "shot63.png");
  // The PNGs run to second 64 and the clips only to 63, so shot64 stands alone at the top and the
  // first tie is shot63 against clip63.
  EXPECT_EQ(entries[2]["name"], "clip63.MKV");
  // Upper case, whatever the name's case.
  EXPECT_EQ(entries[0]["extension"], "PNG");
  EXPECT_EQ(entries[2]["extension"], "MKV");
  EXPECT_EQ(entries[2]["kind"], "video");
  // A video has no resourceUrl key at all, while its preview is present as an empty string.
  EXPECT_FALSE(entries[2].contains("resourceUrl"));
  EXPECT_EQ(entries[2]["thumbnailDataUrl"], "");
  EXPECT_EQ(entries[0]["modifiedMs"], std::uint64_t(base + 64) * 1000);
  for (const auto& e : entries) EXPECT_NE(e["name"], "wrong.jpg");

  const std::string revision = call("get_recent_screenshots_revision", "{}");
  // The revision goes by the files and not by their decoding: wrong.jpg is in the count, gives the
  // latest time and makes the 66th PNG in the byte total, though the list left it out.
  EXPECT_EQ(revision, R"({"count":130,"latestModifiedMs":)" + std::to_string((base + 100) * 1000) +
                          R"(,"totalBytes":)" +
                          std::to_string(66 * png.size() + 64 * std::string("not decoded").size()) + "}");
}

// A recording says whether its editor project lies beside it: a
// presentation's "<stem>.vexlo" package; a quick recording has none, and the
// gallery offers the editor only for the first.
TEST_F(RecentMedia, ARecordingSaysWhetherItsProjectLiesBesideIt) {
  write(videos / "presentation.mp4", "not decoded", 1700000003);
  stdfs::create_directories(videos / "presentation.vexlo");
  write(videos / "quick.mp4", "not decoded", 1700000002);
  // The stem here is "other.vexlo", so ".vexlo" within a recording's own name must not be taken
  // for a project beside it.
  write(videos / "other.vexlo.mp4", "not decoded", 1700000001);
  write(shots / "shot.png", png_bytes(4, 4), 1700000000);
  const json::Value entries = list();
  ASSERT_EQ(entries.size(), 4u);
  const std::pair<const char*, bool> expected[] = {
      {"presentation.mp4", true}, {"quick.mp4", false}, {"other.vexlo.mp4", false}, {"shot.png", false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i]["name"], expected[i].first);
    // The default is the opposite of what is expected, so an entry without the hasProject key
    // fails for either value.
    EXPECT_EQ(entries[i].value("hasProject", !expected[i].second), expected[i].second) << expected[i].first;
  }
}

// Previews are scaled to fit 420 by 280, small images being enlarged. 4000x1000 is bound by its
// width and gives 420x105; 100x50 grows by 4.2 to 420x210; 100x100 is bound by its height, grows
// by 2.8 and gives 280x280.
TEST_F(RecentMedia, PreviewsFitAndComeFromTheCache) {
  write(shots / "wide.png", png_bytes(100, 50), 1700000001);
  write(shots / "long.png", png_bytes(4000, 1000), 1700000002);
  const json::Value first = list();
  ASSERT_EQ(first.size(), 2u);
  auto preview_size = [](const json::Value& e) {
    const std::string url = e["thumbnailDataUrl"].get<std::string>();
    // Cuts off the fixed data URL prefix before decoding. An entry with an empty preview would
    // make substr throw, which ends the test as failed.
    auto png = decode_base64_strict(url.substr(std::string("data:image/png;base64,").size()));
    auto image = decode_image_as(*png, ImageFormat::Png);
    return std::pair<std::uint32_t, std::uint32_t>{image->width, image->height};
  };
  EXPECT_EQ(preview_size(first[0]), (std::pair<std::uint32_t, std::uint32_t>{420, 105}));
  EXPECT_EQ(preview_size(first[1]), (std::pair<std::uint32_t, std::uint32_t>{420, 210}));
  // Rewritten with another size: a new preview; unchanged: the same one.
  write(shots / "wide.png", png_bytes(100, 100), 1700000001);
  const json::Value second = list();
  EXPECT_EQ(second[0]["thumbnailDataUrl"], first[0]["thumbnailDataUrl"]);
  EXPECT_EQ(preview_size(second[1]), (std::pair<std::uint32_t, std::uint32_t>{280, 280}));
}

TEST_F(RecentMedia, CacheKeepsTheRecentlyUsed) {
  RecentThumbnailCache cache;
  // The caller takes the cache's lock and holds it across all the calls below.
  std::lock_guard lock(cache.mutex());
  // Starts the counter one below its maximum, so it reaches the end of its range during the
  // inserts. The order of use must come through that intact, or the wrong entry would be evicted
  // below.
  cache.set_use_counter(std::numeric_limits<std::uint64_t>::max() - 1);
  for (int i = 0; i < 160; ++i) cache.insert_bounded_cache_entry("p" + std::to_string(1000 + i), 1, 1, "u");
  ASSERT_NE(cache.use("p1000", 1, 1), nullptr);   // the oldest, used again
  EXPECT_EQ(cache.use("p1001", 2, 1), nullptr);   // another time: stale
  // The cache was full with p1000 to p1159. One more key leaves the size at 160: p1000 stays
  // because of its late use, while the stale look-up did not save p1001.
  cache.insert_bounded_cache_entry("p2000", 1, 1, "u");
  EXPECT_EQ(cache.size(), 160u);
  EXPECT_TRUE(cache.contains("p1000"));
  EXPECT_FALSE(cache.contains("p1001"));
}

// png, Png and PNG all give PNG; the kind does not depend on the case.
TEST_F(RecentMedia, TheExtensionIsInUpperCase) {
  const std::string png = png_bytes(4, 4);
  write(shots / "a.png", png, 1700000003);
  write(shots / "b.Png", png, 1700000002);
  write(shots / "c.PNG", png, 1700000001);
  write(videos / "d.WebM", "not decoded", 1700000000);
  const json::Value entries = list();
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]["extension"], "PNG") << entries[i]["name"];
    EXPECT_EQ(entries[i]["kind"], "image") << entries[i]["name"];
  }
  EXPECT_EQ(entries[3]["extension"], "WEBM");
  EXPECT_EQ(entries[3]["kind"], "video");
}

// A listing uses its previews in list order: a new image listed before a
// kept one is the less recently used of the two, and goes first.
TEST_F(RecentMedia, AListingUsesItsPreviewsInListOrder) {
  write(shots / "new.png", png_bytes(8, 8), 1700000002);
  write(shots / "kept.png", png_bytes(4, 4), 1700000001);
  const std::string kept = (shots / "kept.png").string(), fresh = (shots / "new.png").string();
  RecentThumbnailCache cache;
  std::lock_guard lock(cache.mutex());
  // The key is the path, with the time in milliseconds and the byte count that the file on disk
  // has. "data:kept" is no real preview, so meeting it in the list proves that the stored entry
  // was used and not made again.
  cache.insert_bounded_cache_entry(kept, std::uint64_t{1700000001} * 1000, png_bytes(4, 4).size(), "data:kept");
  // Runs with the cache's lock already held. new.png is not in the cache and gets its entry first;
  // kept.png is found and used second, which makes it the more recent of the two.
  auto listed = collect_recent_media({shots}, cache);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "new.png");
  EXPECT_EQ((*listed)[1].thumbnailDataUrl, "data:kept");
  // 158 more fill the cache; the next one evicts the least recently used.
  for (int i = 0; i < 159; ++i) cache.insert_bounded_cache_entry("p" + std::to_string(1000 + i), 1, 1, "u");
  EXPECT_EQ(cache.size(), 160u);
  EXPECT_FALSE(cache.contains(fresh));
  EXPECT_TRUE(cache.contains(kept));
}

TEST_F(RecentMedia, ASecondListOfTheSameWindowRevokesTheFirst) {
  write(shots / "a.png", png_bytes(10, 10), 1700000001);
  const std::string main_url = list("main")[0]["resourceUrl"].get<std::string>();
  const std::string other_url = list("nle-editor")[0]["resourceUrl"].get<std::string>();
  EXPECT_EQ(status_of("main", main_url), 200);
  EXPECT_EQ(status_of("nle-editor", other_url), 200);
  // The file is unchanged, yet a new listing for "main" gives a new URL and ends the old one. The
  // editor window's URL lives on, because each window's listings replace only their own.
  const std::string newer = list("main")[0]["resourceUrl"].get<std::string>();
  EXPECT_EQ(status_of("main", main_url), 404);
  EXPECT_EQ(status_of("main", newer), 200);
  EXPECT_EQ(status_of("nle-editor", other_url), 200);
}

// A listed image gets its URL only while it is the file that was listed,
// directly in a root, under an image name.
TEST_F(RecentMedia, AListedImageIsAdmittedOnlyAsListed) {
  const std::string png = png_bytes(4, 4);
  const std::int64_t listed_at = 1700000001;
  stdfs::create_directories(shots / "sub");
  for (const char* name : {"a.png", "Shot.PNG", "rewritten.png", "touched.png", "sub/deep.png", "anim.gif"})
    write(shots / name, png, listed_at);
  auto registry = states.media_registry;
  // URLs are handed out under this token, which belongs to the window "main", so the requests
  // below must come from that window too.
  auto token = registry->begin_media_owner_epoch("main", "settings-recent");
  ASSERT_TRUE(token.ok());
  // The roots are passed with their links resolved. canonical() throws for a missing folder, so
  // both must exist by now.
  const std::vector<stdfs::path> roots = {stdfs::canonical(shots), stdfs::canonical(videos)};
  // Changed after the listing read them.
  write(shots / "rewritten.png", png + "x", listed_at);
  // rewritten.png kept its time and grew by one byte; touched.png kept its bytes and moved by one
  // second. Either difference alone is enough for a refusal.
  write(shots / "touched.png", png, listed_at + 1);
  struct Case {
    const char* name;
    const char* code;  // empty: admitted
  } cases[] = {
      {"a.png", ""},
      {"Shot.PNG", ""},
      {"rewritten.png", "RECENT_MEDIA_CHANGED"},
      {"touched.png", "RECENT_MEDIA_CHANGED"},
      {"sub/deep.png", "RECENT_MEDIA_ROOT"},
      {"anim.gif", "RECENT_MEDIA_KIND"},
      {"gone.png", "RECENT_MEDIA_UNAVAILABLE"},
  };
  for (const Case& c : cases) {
    // Stands for what a listing recorded before the changes above. Each refused file differs in
    // one respect: deep.png and anim.gif still match their time and size, so only the place or the
    // kind can refuse them.
    RecentMediaEntry entry;
    entry.path = (shots / c.name).string();
    entry.modifiedMs = std::uint64_t(listed_at) * 1000;
    entry.bytes = png.size();
    auto url = recent_media_url(*registry, *token, roots, entry);
    EXPECT_EQ(url.ok() ? "" : url.error().code, c.code) << c.name;
    if (url.ok()) {
      EXPECT_EQ(status_of("main", *url), 200) << c.name;
    }
  }
}

// The fixture made both folders, so they are removed again here. A missing folder counts as an
// empty one and is no error.
TEST_F(RecentMedia, NoFoldersGiveNothing) {
  stdfs::remove_all(shots);
  stdfs::remove_all(videos);
  EXPECT_EQ(call("get_recent_screenshots", "{}"), "[]");
  EXPECT_EQ(call("get_recent_screenshots_revision", "{}"), R"({"count":0,"latestModifiedMs":0,"totalBytes":0})");
}

TEST_F(RecentMedia, FoldersAndTheirTexts) {
  EXPECT_EQ(call("get_screenshot_directory", "{}"), json::quote(shots.string()));
  EXPECT_EQ(call("get_video_directory", "{}"), json::quote(videos.string()));
  settings::Settings s = settings_state->snapshot();
  // A path of blanks and an empty one both mean that none was chosen, and the defaults under the
  // home folder apply. HOME must be set for this test.
  s.screenshotDirectory = "   ";
  s.video.directory = "";
  settings_state->documents.replace_app_settings(s);
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(call("get_screenshot_directory", "{}"), json::quote(home + "/Pictures/Vexlo"));
  EXPECT_EQ(call("get_video_directory", "{}"), json::quote(home + "/Videos/Vexlo"));
}

// The place is judged first, then whether the file exists, then its type, and last whether the
// action suits it. So deleted.png inside a folder is reported as gone, but missing.png outside
// only as outside.
TEST_F(RecentMedia, ActionsRefuseWhatIsNotRecentMedia) {
  const stdfs::path outside = root / "desktop";
  stdfs::create_directories(outside);
  write(outside / "elsewhere.png", png_bytes(4, 4), 1700000001);
  write(shots / "anim.gif", "GIF89a", 1700000001);
  write(videos / "clip.mp4", "not decoded", 1700000001);
  // The link lies in the screenshot folder and has an image name, but its target does not lie
  // there; the target decides.
  stdfs::create_symlink(outside / "elsewhere.png", shots / "link.png");
  stdfs::create_directories(shots / "folder.png");
  write(root / "notes.txt", "private", 1700000001);
  struct Case {
    std::string command;
    stdfs::path path;
    std::string en, ru;
  } cases[] = {
      {"open_recent_media", shots / "deleted.png", "The file no longer exists", "Файл больше не существует"},
      {"copy_recent_image", shots / "anim.gif", "This file type cannot be opened from Recent",
       "Этот формат нельзя открыть из недавних"},
      {"reveal_recent_media", shots / "folder.png", "This file type cannot be opened from Recent",
       "Этот формат нельзя открыть из недавних"},
      {"copy_recent_image", outside / "elsewhere.png", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"start_recent_media_drag", shots / "link.png", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"copy_recent_image", videos / "clip.mp4", "This action is available only for images",
       "Действие доступно только для изображений"},
      // Outside both folders every path answers alike, whether it is
      // missing, a folder, a file of another kind or reached through "..".
      {"open_recent_media", outside / "missing.png", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"reveal_recent_media", root / "nowhere" / "missing.png", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"open_recent_media", outside, "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"start_recent_media_drag", root / "notes.txt", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"open_recent_media", shots / ".." / "desktop" / "missing.png", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
      {"open_recent_media", shots / "gone" / ".." / ".." / "desktop" / "missing.png",
       "The file is outside the selected Vexlo folders", "Файл находится вне выбранных папок Vexlo"},
      {"open_recent_media", "", "The file is outside the selected Vexlo folders",
       "Файл находится вне выбранных папок Vexlo"},
  };
  for (const Case& c : cases) {
    set_language("en");
    // The language changes between two calls with the same path, so the message must follow the
    // setting at the time of the call.
    EXPECT_EQ(call(c.command, path_arg(c.path)), "ERR " + c.en) << c.command << " " << c.path;
    set_language("ru");
    EXPECT_EQ(call(c.command, path_arg(c.path)), "ERR " + c.ru) << c.command << " " << c.path;
  }
  // A sibling folder whose name merely starts with the folder's.
  stdfs::create_directories(root / "shots2");
  // A real PNG, so nothing but its place can refuse it. Comparing the paths as plain text would
  // let it in, since ".../shots2/x.png" begins with ".../shots".
  write(root / "shots2" / "x.png", png_bytes(4, 4), 1700000001);
  set_language("en");
  EXPECT_EQ(call("open_recent_media", path_arg(root / "shots2" / "x.png")),
            "ERR The file is outside the selected Vexlo folders");
}

}  // namespace
}  // namespace vexlo::capture
