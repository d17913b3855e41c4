// The sound library: listing rules over real folders and links, the folder
// rules, the settings file, admission codes, and the gallery store.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "../nle_jobs/package_fixture.h"
#include "vexlo/core/app_paths.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/audio/audio_commands.h"
#include "vexlo/nle/audio/builtin_sounds.h"
#include "vexlo/nle/audio/sound_commands.h"
#include "vexlo/nle/audio/sound_library.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::audio {
namespace {

namespace stdfs = std::filesystem;

// Drives the sound library commands through the dispatcher over real folders, links and files
// below HOME. A choice made in the scripted chooser is saved to the settings file and answered
// with a listing; an admission then takes a relative path from that listing and returns a media
// resource, with a lasting grant for the package if asked. So a test chooses a folder first, then
// admits, and registers the package before it asks for a lasting grant. The last test stores
// gallery sounds in the package instead.
std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The content is only x bytes, so a file made here can be listed but is no playable sound. An
// existing file is overwritten.
void touch(const stdfs::path& p, std::size_t size = 4) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// The user at the folder chooser: each title kept, the test's answer given.
class ScriptedFolder final : public SoundLibraryFolderChooser {
 public:
  std::optional<std::string> choose(const std::string& title) override {
    titles.push_back(title);
    // An empty answer stands for a chooser that was closed. The answer stays set until a test
    // changes it.
    return next;
  }
  std::optional<std::string> next;
  std::vector<std::string> titles;
};

// The chooser is put into states after the commands are registered, and one test sets
// states.settings later still, so the commands have to read states when they run, not when they
// are registered.
struct SoundLibrary : nle::testing::PackageFixture {
  SoundLibrary() {
    register_nle_audio_commands(table, states, states, states, states, states);
    states.sound_library_folder_chooser = chooser;
  }
  json::Value reply_json(const std::string& reply) {
    auto v = json::parse_value(reply);
    EXPECT_TRUE(v.ok()) << reply;
    // A reply that is not JSON, such as an ERR text, fails the test here and yields a null value,
    // so the caller can go on to its own checks.
    return v.ok() ? *v : json::Value();
  }
  std::string choose(const std::optional<std::string>& folder) {
    next_choice = folder;
    return call("nle_sound_library_choose", "{}");
  }
  // HOME must be set, because a string cannot be built from a null pointer.
  std::string home() const { return std::getenv("HOME"); }
  // The package as the grant store knows it once it was created or opened.
  void register_package() {
    // The store is a local, so it is let go on return; it holds a lock that the next command or
    // check may need.
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(media::register_grant_project(*store, root).ok());
  }

  std::shared_ptr<ScriptedFolder> chooser = std::make_shared<ScriptedFolder>();
  // These two refer into the chooser, so they must be declared after it, and the chooser must not
  // be exchanged for another object during a test.
  std::optional<std::string>& next_choice = chooser->next;
  std::vector<std::string>& titles = chooser->titles;
};

// Four of the files are listed. Left out are the text file, the name that is only an extension,
// the .ogg file, the name with a colon, both links and deep.wav, which lies three folders down
// where two are the limit.
TEST_F(SoundLibrary, ListingRules) {
  const stdfs::path lib = stdfs::path(home()) / "Music/Sounds";
  touch(lib / "Beat.WAV", 10);
  touch(lib / "notes.txt");
  touch(lib / ".wav");
  touch(lib / "loop.ogg");
  touch(lib / "Drums/Kicks/kick 01.wav", 7);
  touch(lib / "Drums/snare.flac");
  touch(lib / "L1/L2/x.wav");
  touch(lib / "L1/L2/L3/deep.wav");
  touch(lib / "bad:name.wav");
  touch(stdfs::path(home()) / "outside/out.wav");
  stdfs::create_symlink(lib / "Beat.WAV", lib / "link.wav");
  stdfs::create_directory_symlink(stdfs::path(home()) / "outside", lib / "Linked");

  // Before any choice the listing is an ordinary answer with nothing in it, not an error.
  EXPECT_EQ(call("nle_sound_library_list", "{}"), "{\"folderName\":null,\"available\":false,\"entries\":[],\"truncated\":false}");
  const json::Value listing = reply_json(choose(lib.string()));
  EXPECT_EQ(listing["folderName"], "Sounds");
  EXPECT_EQ(listing["available"], true);
  EXPECT_EQ(listing["truncated"], false);
  std::vector<std::string> paths;
  for (const auto& e : listing["entries"]) paths.push_back(e["relativePath"]);
  // Sorted by group first, then by name: the root's empty group leads, and Drums comes before
  // Drums/Kicks.
  EXPECT_EQ(paths, (std::vector<std::string>{"Beat.WAV", "Drums/snare.flac", "Drums/Kicks/kick 01.wav", "L1/L2/x.wav"}));
  EXPECT_EQ(listing["entries"][0]["name"], "Beat");
  EXPECT_EQ(listing["entries"][0]["group"], "");
  EXPECT_EQ(listing["entries"][0]["byteLength"], 10);
  EXPECT_EQ(listing["entries"][2]["group"], "Drums/Kicks");
  EXPECT_EQ(listing["entries"][2]["name"], "kick 01");
  EXPECT_EQ(listing["entries"][3]["group"], "L1/L2");
  EXPECT_EQ(titles, std::vector<std::string>{"Sound library folder"});
  // The choice is stored, and listing reads it again.
  EXPECT_EQ(reply_json(call("nle_sound_library_list", "{}")), listing);
  auto settings = read_text(roaming_app_data_dir().value() / "sound-library.json");
  // The whole text is compared, so key order and spacing count as well.
  EXPECT_EQ(settings, "{\"folder\":\"" + lib.string() + "\",\"version\":1}");
}

// The folder chooser is titled in the interface language of the settings.
TEST_F(SoundLibrary, PickerTitleInTheInterfaceLanguage) {
  auto settings = std::make_shared<settings::SettingsState>();
  states.settings = settings;
  const auto before = load_sound_library_folder();
  const std::pair<const char*, const char*> rows[] = {
      {"en", "Sound library folder"},
      {"ru", "Папка со звуками"},
      {"uk", "Тека зі звуками"},
  };
  for (const auto& [language, title] : rows) {
    settings::Settings s = settings::default_settings();
    s.interfaceLanguage = language;
    // The same settings object gets a new language on each turn, so the title has to be looked up
    // at each call.
    settings->documents.replace_app_settings(s);
    titles.clear();
    EXPECT_EQ(choose(std::nullopt), "null") << language;  // the chooser was closed
    EXPECT_EQ(titles, std::vector<std::string>{title}) << language;
  }
  // Closing the chooser three times has not touched the stored folder.
  EXPECT_EQ(load_sound_library_folder(), before);
}

// Letter case is folded beyond ASCII: a capital É sorts with é, both after
// every ASCII letter, so "Éclat" follows "éclair" rather than preceding it.
TEST_F(SoundLibrary, SortFoldsCaseBeyondAscii) {
  const stdfs::path lib = stdfs::path(home()) / "Accents";
  for (const char* name : {"Éclat.wav", "Zebra.wav", "éclair.wav", "Ärger/b.wav", "äpfel/a.wav"}) touch(lib / name, 1);
  std::vector<std::string> paths;
  for (const auto& e : scan_sound_library_folder(lib.string()).entries) paths.push_back(e.relative_path);
  // Without folding, Ä would sort ahead of ä and put the Ärger group before äpfel. With it, p
  // before r decides the groups, and i before t puts éclair before Éclat.
  EXPECT_EQ(paths, (std::vector<std::string>{"Zebra.wav", "éclair.wav", "Éclat.wav", "äpfel/a.wav", "Ärger/b.wav"}));
}

TEST_F(SoundLibrary, AThousandSoundsAndOneMore) {
  const stdfs::path lib = stdfs::path(home()) / "Many";
  for (int i = 0; i < 1000; ++i) touch(lib / ("s" + std::to_string(i) + ".mp3"), 1);
  auto all = scan_sound_library_folder(lib.string());
  EXPECT_EQ(all.entries.size(), 1000u);
  // Exactly 1,000 sounds are a full listing, not a cut one.
  EXPECT_FALSE(all.truncated);
  // With the 1,001st file the listing stays at 1,000 and says that it was cut.
  touch(lib / "one-more.m4a", 1);
  auto cut = scan_sound_library_folder(lib.string());
  EXPECT_EQ(cut.entries.size(), 1000u);
  EXPECT_TRUE(cut.truncated);
}

TEST_F(SoundLibrary, RefusedFoldersLeaveTheSettingAsItWas) {
  const stdfs::path ok = stdfs::path(home()) / "Music";
  stdfs::create_directories(ok);
  // A folder below home is accepted, while home itself is refused in the table. This choice also
  // gives the settings file the content that must survive the refusals.
  ASSERT_FALSE(choose(ok.string()).starts_with("ERR"));
  const auto settings_file = roaming_app_data_dir().value() / "sound-library.json";
  const std::string before = read_text(settings_file);
  // The folder has to exist, or its row would be answered as unavailable instead of denied.
  stdfs::create_directories(local_app_data_dir().value());
  struct Case {
    std::string folder, code;
  };
  for (const Case& c : std::vector<Case>{{home(), "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {home() + "/", "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {"/", "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {"/usr/share", "SOUND_LIBRARY_FOLDER_DENIED"},
                                         // The system's own sounds: refused as below /usr where the
                                         // folder exists, as missing where it does not.
                                         {"/usr/share/sounds", stdfs::is_directory("/usr/share/sounds")
                                                                   ? "SOUND_LIBRARY_FOLDER_DENIED"
                                                                   : "SOUND_LIBRARY_UNAVAILABLE"},
                                         {"/etc", "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {"/lib", "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {local_app_data_dir().value().string(), "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {roaming_app_data_dir().value().string(), "SOUND_LIBRARY_FOLDER_DENIED"},
                                         {home() + "/missing", "SOUND_LIBRARY_UNAVAILABLE"},
                                         {dir / "file.txt", "SOUND_LIBRARY_FOLDER_DENIED"}}) {
    // Made just before use: the path must exist as a plain file, since a missing one gives the
    // other code.
    if (c.folder.ends_with("file.txt")) touch(c.folder);
    EXPECT_EQ(choose(c.folder), "ERR " + c.code) << c.folder;
  }
  // Compared after all the refusals, so a write by any one of them would show, unless it put back
  // the same text.
  EXPECT_EQ(read_text(settings_file), before);
  EXPECT_EQ(choose(std::nullopt), "null");
  EXPECT_EQ(read_text(settings_file), before);
  // A settings file that is not JSON, or whose folder is a number, means none.
  std::ofstream(settings_file) << "{\"folder\":3}";
  // The stream in the line above is a temporary, closed at the end of its statement, so the full
  // text is on disk when it is read here.
  EXPECT_FALSE(load_sound_library_folder());
  std::ofstream(settings_file) << "not json";
  EXPECT_FALSE(load_sound_library_folder());
  // The folder chosen at the start of this test no longer counts: with unreadable settings an
  // admission is answered as if none had been chosen.
  EXPECT_EQ(call("nle_sound_library_admit", "{\"relativePath\":\"a.wav\",\"persist\":false}"),
            "ERR SOUND_LIBRARY_NOT_CHOSEN");
}

TEST_F(SoundLibrary, OtherWindowsAreRefused) {
  for (const char* name : {"nle_sound_library_list", "nle_sound_library_choose"})
    EXPECT_EQ(commands::testing::call_and_wait(dispatcher, name, "{}", "main"), "ERR SOUND_LIBRARY_WINDOW_DENIED");
  EXPECT_EQ(commands::testing::call_and_wait(dispatcher, "nle_sound_library_admit",
                                             "{\"relativePath\":\"a.wav\",\"persist\":false}", "settings"),
            "ERR SOUND_LIBRARY_WINDOW_DENIED");
  // The project path is no real project, yet the window is what gets refused, so that check comes
  // first.
  EXPECT_EQ(commands::testing::call_and_wait(dispatcher, "nle_store_sfx", "{\"projectPath\":\"x\",\"sound\":\"pop\"}",
                                             "main"),
            "ERR SOUND_LIBRARY_WINDOW_DENIED");
  // No title was recorded, so the refused call never opened the chooser.
  EXPECT_TRUE(titles.empty());
}

TEST_F(SoundLibrary, Admission) {
  const stdfs::path lib = stdfs::path(home()) / "Lib";
  stdfs::create_directories(lib / "Hits");
  const std::string wav = (lib / "Hits/Hit.wav").string();
  // A real sound is made here because a successful admission also returns a probe of the file.
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=0.5 '" + wav + "'").c_str()), 0);
  // These two only have to be in the listing; they are taken away or replaced before they are
  // admitted.
  touch(lib / "Gone.wav");
  touch(lib / "Swap.wav");
  touch(stdfs::path(home()) / "elsewhere.wav");
  // Choosing also takes the listing that the admissions below are checked against, so the files
  // had to be in place by now.
  ASSERT_FALSE(choose(lib.string()).starts_with("ERR"));
  auto admit = [&](const std::string& rel) {
    return call("nle_sound_library_admit", "{\"relativePath\":\"" + rel + "\",\"persist\":false}");
  };
  // Needed for the lasting admission further down; the passing ones do not depend on it.
  register_package();
  const json::Value ok = reply_json(admit("Hits/Hit.wav"));
  EXPECT_EQ(ok["resource"]["path"], lib.string() + "/Hits/Hit.wav");
  EXPECT_TRUE(ok["resource"]["resourceUrl"].get<std::string>().find("/") != std::string::npos);
  EXPECT_EQ(ok["probe"]["offline"], false);
  // Without "persist" (or with null) the admission is for this session only.
  for (const char* args : {R"({"relativePath":"Hits/Hit.wav"})", R"({"relativePath":"Hits/Hit.wav","persist":null})"}) {
    const json::Value plain = reply_json(call("nle_sound_library_admit", args));
    EXPECT_EQ(plain["resource"]["path"], lib.string() + "/Hits/Hit.wav") << args;
  }
  {
    // The inner block lets the store go before the next command needs it.
    auto before = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(before.ok());
    // Three passing admissions have succeeded by now, and none has left a grant.
    EXPECT_FALSE(media::has_media_grant(*before, root, lib.string() + "/Hits/Hit.wav", "audio"));
  }
  const json::Value kept = reply_json(call("nle_sound_library_admit", "{\"relativePath\":\"Hits/Hit.wav\",\"persist\":true}"));
  EXPECT_EQ(kept["resource"]["path"], lib.string() + "/Hits/Hit.wav");
  // A lasting grant of the file for the package (the grant store is read
  // afresh; the file key is the canonical path).
  auto store = media::resolve_local_media_grants_dir();
  ASSERT_TRUE(store.ok());
  EXPECT_TRUE(media::has_media_grant(*store, root, lib.string() + "/Hits/Hit.wav", "audio"));
  // The path must equal a listed one exactly. Another letter case, a detour through .. and an
  // empty path are all unlisted, even where they would lead to a real file.
  EXPECT_EQ(admit("hits/hit.wav"), "ERR SOUND_LIBRARY_NOT_LISTED");
  EXPECT_EQ(admit("Hits/../Hits/Hit.wav"), "ERR SOUND_LIBRARY_NOT_LISTED");
  EXPECT_EQ(admit(""), "ERR SOUND_LIBRARY_NOT_LISTED");
  // Four backslashes in this source are two in the JSON and one in the path.
  EXPECT_EQ(admit("Hits\\\\Hit.wav"), "ERR SOUND_LIBRARY_NOT_LISTED");
  // The name is still in the listing, so it passes that check and fails on the file itself, which
  // is now a link. This gives a different code from an unlisted path.
  stdfs::remove(lib / "Swap.wav");
  stdfs::create_symlink(stdfs::path(home()) / "elsewhere.wav", lib / "Swap.wav");
  EXPECT_EQ(admit("Swap.wav"), "ERR SOUND_LIBRARY_FILE_UNAVAILABLE");
  stdfs::remove(lib / "Gone.wav");
  EXPECT_EQ(admit("Gone.wav"), "ERR SOUND_LIBRARY_FILE_UNAVAILABLE");
  // A file added after the last listing waits for the next one.
  touch(lib / "New.wav");
  EXPECT_EQ(admit("New.wav"), "ERR SOUND_LIBRARY_NOT_LISTED");
  // The cache holding another folder: one rescan of the stored folder, then admitted.
  const stdfs::path other = stdfs::path(home()) / "Other";
  stdfs::create_directories(other);
  stdfs::copy_file(wav, other / "Tone.wav");
  // Writing the setting directly goes round the choose command, so the cached listing still
  // belongs to Lib when the admission arrives.
  ASSERT_TRUE(save_sound_library_folder(roaming_app_data_dir().value() / "sound-library.json", other.string()).ok());
  EXPECT_EQ(reply_json(admit("Tone.wav"))["resource"]["path"], other.string() + "/Tone.wav");
}

// An admission is a package media operation: while an update preparation
// runs it is refused with the package lease's text and admits nothing; once
// the preparation ends the same call admits the file.
TEST_F(SoundLibrary, AdmissionWaitsForAnUpdatePreparation) {
  namespace us = update_safety;
  const stdfs::path lib = stdfs::path(home()) / "Lib";
  stdfs::create_directories(lib);
  const std::string wav = (lib / "Hit.wav").string();
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=0.5 '" + wav + "'").c_str()), 0);
  ASSERT_FALSE(choose(lib.string()).starts_with("ERR"));
  auto safety = states.update_safety;
  ASSERT_TRUE(safety);
  for (auto component : {us::NativeComponent::Preferences, us::NativeComponent::UserLibrary})
    ASSERT_TRUE(safety
                    ->register_update_owner(us::CallerIdentity::native(component), std::nullopt, 1,
                                            {us::OwnedResource((stdfs::path(home()) / std::to_string(int(component))).string(), 0)})
                    .ok());
  auto witness = safety->capture_inventory_witness({});
  ASSERT_TRUE(witness.ok());
  // The preparation runs from here until it is cancelled below. It starts from the witness
  // captured above and returns the operation that the cancel needs.
  auto prepared = safety->start_update_preparation(*witness, 30000);
  ASSERT_TRUE(prepared.ok()) << text_of_error(prepared.error());
  // A passing admission is refused just like a lasting one, although it would write no grant.
  for (const char* persist : {"false", "true"}) {
    const std::string refused =
        call("nle_sound_library_admit", std::string("{\"relativePath\":\"Hit.wav\",\"persist\":") + persist + "}");
    EXPECT_TRUE(refused.starts_with("ERR NLE_UPDATE_PACKAGE_ADMISSION: ")) << refused;
  }
  // The store is read afresh each time and let go at once: it holds the lock.
  auto granted = [&] {
    auto store = media::resolve_local_media_grants_dir();
    EXPECT_TRUE(store.ok());
    return store.ok() && media::has_media_grant(*store, root, wav, "audio");
  };
  // The lasting attempt in the loop has left nothing behind in the store.
  EXPECT_FALSE(granted());
  ASSERT_TRUE(safety->cancel_update_preparation(prepared->operation).ok());
  // The package is registered only now. The refusals above were therefore given for a package the
  // store did not know, and still carried the lease's text and not MEDIA_GRANT_REQUIRED.
  register_package();
  const json::Value admitted = reply_json(call("nle_sound_library_admit", R"({"relativePath":"Hit.wav","persist":true})"));
  EXPECT_EQ(admitted["resource"]["path"], wav);
  EXPECT_TRUE(granted());
}

// A lasting admission grants the file only to a package the grant store
// knows as it is now; otherwise it is refused and the entry withdrawn. A
// passing one serves the file either way.
TEST_F(SoundLibrary, ALastingAdmissionNeedsThePackageAsTheStoreKnowsIt) {
  const stdfs::path lib = stdfs::path(home()) / "Lib";
  stdfs::create_directories(lib);
  const std::string wav = (lib / "Hit.wav").string();
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=d=0.5 '" + wav + "'").c_str()), 0);
  ASSERT_FALSE(choose(lib.string()).starts_with("ERR"));
  const struct Case {
    const char* name;
    bool registered;
    bool persist;
    const char* refusal;  // null: admitted
    bool granted;
  } cases[] = {
      {"unknown package, passing", false, false, nullptr, false},
      {"unknown package, lasting", false, true, "MEDIA_GRANT_REQUIRED", false},
      {"known package, passing", true, false, nullptr, false},
      {"known package, lasting", true, true, nullptr, true},
  };
  // The order of the rows matters, because registration and grants outlast a row. The unknown
  // package must come before the known one, and the only row that leaves a grant comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.registered) register_package();
    const std::string reply = call("nle_sound_library_admit", std::string(R"({"relativePath":"Hit.wav","persist":)") +
                                                                  (c.persist ? "true" : "false") + "}");
    if (c.refusal) {
      EXPECT_EQ(reply, std::string("ERR ") + c.refusal);
    } else {
      const std::string url = reply_json(reply)["resource"]["resourceUrl"].get<std::string>();
      // The resource id is the number after the last slash of the URL; serving that id to the
      // editor window shows that the entry is live.
      const std::uint64_t id = std::stoull(url.substr(url.rfind('/') + 1));
      EXPECT_TRUE(registry()->serve_media_request(nle::testing::kEditor, id, std::nullopt, true).ok());
    }
    // Opened anew in each turn and let go at its end, so the next admission can take the lock.
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok());
    EXPECT_EQ(media::has_media_grant(*store, root, wav, "audio"), c.granted);
  }
}

TEST_F(SoundLibrary, GalleryStore) {
  // The package folder has no project.json yet, so the sound is refused and, as the next line
  // checks, no file is written.
  EXPECT_EQ(call("nle_store_sfx", "{\"projectPath\":\"" + root + "\",\"sound\":\"pop\"}"),
            "ERR Sound storage requires an existing project");
  EXPECT_FALSE(stdfs::exists(stdfs::path(root) / "media/owned/sfx-pop-v1.wav"));
  // Four x bytes are enough: the store command asks for the file to exist and does not need valid
  // project JSON in it.
  touch(stdfs::path(root) / "project.json");
  for (const GallerySound& s : gallery_sounds()) {
    const std::string reply = call("nle_store_sfx", "{\"projectPath\":\"" + root + "\",\"sound\":\"" + std::string(s.name) + "\"}");
    const json::Value v = reply_json(reply);
    const stdfs::path stored = stdfs::path(root) / ("media/owned/sfx-" + std::string(s.name) + "-v1.wav");
    ASSERT_TRUE(stdfs::exists(stored)) << reply;
    // A 44-byte header, then 4 bytes for each frame.
    EXPECT_EQ(stdfs::file_size(stored), 44u + 4u * s.frames) << s.name;
    EXPECT_EQ(v["mediaResources"][0]["path"], stored.string());
    EXPECT_EQ(v["probe"]["offline"], false);
  }
  const stdfs::path pop = stdfs::path(root) / "media/owned/sfx-pop-v1.wav";
  struct stat before {};
  ::stat(pop.c_str(), &before);
  EXPECT_FALSE(call("nle_store_sfx", "{\"projectPath\":\"" + root + "\",\"sound\":\"pop\"}").starts_with("ERR"));
  struct stat after {};
  ::stat(pop.c_str(), &after);
  // An equal inode rules out a new file moved into place, and the equal time below speaks against
  // a rewrite of the old one.
  EXPECT_EQ(before.st_ino, after.st_ino);  // the second store wrote nothing
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  // The file under the tap sound's name now holds x bytes, so storing that sound meets different
  // content and is refused.
  touch(stdfs::path(root) / "media/owned/sfx-tap-v1.wav", 17'324);
  EXPECT_EQ(call("nle_store_sfx", "{\"projectPath\":\"" + root + "\",\"sound\":\"tap\"}"),
            "ERR PUBLICATION_EXISTING_ASSET_MISMATCH");
  // Names must match exactly: a capital letter is enough to make a sound unknown.
  for (const char* name : {"Pop", "tick-3"})
    EXPECT_EQ(call("nle_store_sfx", "{\"projectPath\":\"" + root + "\",\"sound\":\"" + name + "\"}"),
              "ERR Unknown gallery sound");
}

}  // namespace
}  // namespace vexlo::nle::audio
