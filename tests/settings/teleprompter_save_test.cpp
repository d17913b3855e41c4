// The teleprompter page's save through the real command table: the section's
// check at every bound, the refusal in the three interface languages, a
// failed write, a write whose lease ends refused, and kills mid-save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>

#include "../media/no_host.h"
#include "settings_commands.h"
#include "vexlo/commands/dispatcher.h"
#include "vexlo/settings/settings_files.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/settings/settings_startup.h"
#include "vexlo/app/program_states.h"

namespace vexlo::settings {
namespace {

namespace fs = std::filesystem;
namespace us = update_safety;

// Uses the section's own writer, so the key names and their order are those of the stored
// document.
std::string section_json(const TeleprompterSettings& t) {
  json::Writer w(false);
  write_json(t, w);
  return w.take();
}

// A missing file reads as an empty string, so a comparison of before and after works even when
// nothing has been written yet.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs saves through the table, dispatcher and queue against a settings file of the test's own.
// state_ is also held by states_, so a test can look at, or prepare, the very state the command
// works on.
class TeleprompterSave : public ::testing::Test {
 protected:
  // The dispatcher takes the table, app and runtime, which the declaration order below puts before
  // it.
  TeleprompterSave() : app_(host_), runtime_(1, 1), dispatcher_(table_, app_, runtime_) {}
  void SetUp() override {
    root_ = fs::path(std::getenv("VEXLO_TEST_TMP")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    fs::create_directories(root_ / "vexlo");
    register_settings_commands(table_, states_);
    state_ = std::make_shared<SettingsState>();
    {
      // Does what a program start does: the load runs under the settings lock and its result
      // becomes the copy in memory. The block ends the guard before any save, since a save takes
      // the same lock from the queue and would wait for it.
      auto guard = state_->documents.coordinator->lock_settings();
      state_->documents.replace_app_settings(*load_startup_settings(**guard));
    }
    states_.settings = state_;
  }
  // Ends the queue's work while everything it may touch is still there.
  void TearDown() override { runtime_.shutdown(); }

  fs::path file() const { return root_ / "vexlo/settings.json"; }

  // The save answers from the settings queue: the call waits for the reply.
  commands::Reply save(const std::string& teleprompter_json) {
    // Owned by the reply channel as well, so a reply later than the wait below does not write into
    // a finished stack frame.
    auto out = std::make_shared<std::promise<commands::Reply>>();
    auto answered = out->get_future();
    commands::Call c;
    c.name = "save_teleprompter_settings";
    // The text is pasted in as it stands: it has to be valid JSON, but it need not be a valid
    // section, which is what the tests of unreadable arguments use.
    c.payload = *json::parse_value(R"({"teleprompter":)" + teleprompter_json + "}");
    c.window = commands::Window{"main"};
    c.reply = commands::ReplyChannel([out](commands::Reply r) { out->set_value(std::move(r)); });
    EXPECT_TRUE(dispatcher_.handle_command_call(std::move(c)));
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return commands::Reply::reject("no reply");
    return answered.get();
  }
  commands::Reply save(const TeleprompterSettings& t) { return save(section_json(t)); }

  // Changes the copy in memory and writes no file, so a test can switch languages and still claim
  // that no file was made.
  void set_language(const std::string& language) {
    Settings s = state_->snapshot();
    s.interfaceLanguage = language;
    state_->documents.replace_app_settings(s);
  }

  fs::path root_;
  media::testing::NoHost host_;
  vexlo::app::ProgramStates states_;
  commands::App app_;
  commands::CommandTable table_;
  commands::TaskRuntime runtime_;
  commands::Dispatcher dispatcher_;
  std::shared_ptr<SettingsState> state_;
};

// One change to the default section and whether the changed section must be stored.
struct CheckCase {
  const char* name;
  std::function<void(TeleprompterSettings&)> change;
  bool stored;
  // Names the case in failure output. It is taken from name when there is one; generated cases
  // pass null, start with an empty label and fill it in afterwards.
  std::string label = name ? name : "";
};

// The 64 digits that follow "font:" in a library font id; the default letter is a valid lower-case
// hex digit.
std::string hex64(char c = 'a') { return std::string(64, c); }

// The cases whose rule is more than a plain numeric range, along with a few numeric fields outside
// the style. Built once and returned by reference, so all_check_cases adds to a copy.
const std::vector<CheckCase>& check_cases() {
  using T = TeleprompterSettings;
  // Where a rule has a limit, both sides of it appear: a step of 5 lines is stored, 6 is refused.
  // A built-in font id may have 64 characters, here 60 plus the four of "-0z9", from lower-case
  // letters, digits and hyphens. Keyboard shortcuts must differ from each other, compared exactly
  // as written, so another case or a leading space makes another shortcut. Global shortcuts may
  // repeat, also across the two groups. A shortcut takes up to 128 bytes after trimming, and must
  // not be blank.
  static const std::vector<CheckCase> cases = {
      {"default", [](T&) {}, true},
      {"schemaVersion 2", [](T& t) { t.schemaVersion = 2; }, false},
      {"preferredMode voice", [](T& t) { t.preferredMode = "voice"; }, true},
      {"preferredMode auto", [](T& t) { t.preferredMode = "auto"; }, true},
      {"preferredMode Voice", [](T& t) { t.preferredMode = "Voice"; }, false},
      {"voiceFallbackMode auto", [](T& t) { t.voiceFallbackMode = "auto"; }, true},
      {"voiceFallbackMode voice", [](T& t) { t.voiceFallbackMode = "voice"; }, false},
      {"manualStepLines 0", [](T& t) { t.manualStepLines = 0; }, false},
      {"manualStepLines 1", [](T& t) { t.manualStepLines = 1; }, true},
      {"manualStepLines 5", [](T& t) { t.manualStepLines = 5; }, true},
      {"manualStepLines 6", [](T& t) { t.manualStepLines = 6; }, false},
      {"autoWordsPerMinute 59", [](T& t) { t.autoWordsPerMinute = 59; }, false},
      {"autoWordsPerMinute 60", [](T& t) { t.autoWordsPerMinute = 60; }, true},
      {"autoWordsPerMinute 240", [](T& t) { t.autoWordsPerMinute = 240; }, true},
      {"autoWordsPerMinute 241", [](T& t) { t.autoWordsPerMinute = 241; }, false},
      {"startDelaySeconds 0", [](T& t) { t.startDelaySeconds = 0; }, true},
      {"startDelaySeconds 30", [](T& t) { t.startDelaySeconds = 30; }, true},
      {"startDelaySeconds 31", [](T& t) { t.startDelaySeconds = 31; }, false},
      {"resumeLeadInSeconds 0", [](T& t) { t.resumeLeadInSeconds = 0; }, true},
      {"resumeLeadInSeconds 3", [](T& t) { t.resumeLeadInSeconds = 3; }, true},
      {"resumeLeadInSeconds 4", [](T& t) { t.resumeLeadInSeconds = 4; }, false},
      {"readLinePositionPercent 19", [](T& t) { t.reading.readLinePositionPercent = 19; }, false},
      {"readLinePositionPercent 20", [](T& t) { t.reading.readLinePositionPercent = 20; }, true},
      {"readLinePositionPercent 80", [](T& t) { t.reading.readLinePositionPercent = 80; }, true},
      {"readLinePositionPercent 81", [](T& t) { t.reading.readLinePositionPercent = 81; }, false},
      {"voice language ru-RU", [](T& t) { t.voice.language = "ru-RU"; }, false},
      {"voice language EN", [](T& t) { t.voice.language = "EN"; }, false},
      {"voice language uk", [](T& t) { t.voice.language = "uk"; }, true},
      {"voice recovery paragraph", [](T& t) { t.voice.recovery = "paragraph"; }, true},
      {"voice recovery section", [](T& t) { t.voice.recovery = "section"; }, true},
      {"voice recovery Freeze", [](T& t) { t.voice.recovery = "Freeze"; }, false},
      {"voice profile fast", [](T& t) { t.voice.profile = "fast"; }, false},
      {"switches all flipped",
       [](T& t) {
         // Set together in one case because no value of a switch is refused.
         t.loop = true;
         t.reading.readLineEnabled = false;
         t.reading.showProgress = false;
         t.reading.showRemainingTime = false;
         t.window.alwaysOnTop = false;
         t.window.passThroughDuringRecording = false;
       },
       true},
      {"letterSpacingTenthsPx -5", [](T& t) { t.style.letterSpacingTenthsPx = -5; }, true},
      {"alignment right", [](T& t) { t.style.alignment = "right"; }, true},
      {"alignment Left", [](T& t) { t.style.alignment = "Left"; }, false},
      {"backgroundPreset solid", [](T& t) { t.style.backgroundPreset = "solid"; }, true},
      {"backgroundPreset Glass", [](T& t) { t.style.backgroundPreset = "Glass"; }, false},
      // Font ids.
      {"builtin empty", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, ""}; }, false},
      {"builtin 64", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, std::string(60, 'a') + "-0z9"}; },
       true},
      {"builtin 65", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, std::string(65, 'a')}; }, false},
      {"builtin upper case", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, "Manrope"}; }, false},
      {"builtin underscore", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, "man_rope"}; }, false},
      {"builtin non-ASCII", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Builtin, "шрифт"}; }, false},
      {"library 64 hex", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + hex64()}; }, true},
      {"library upper hex",
       [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + hex64().substr(1) + "A"}; }, false},
      {"library 63 hex",
       [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + hex64().substr(1)}; }, false},
      {"library 65 hex", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Library, "font:" + hex64() + "0"}; },
       false},
      {"library Font: prefix", [](T& t) { t.style.fontRef = {TeleprompterFontRef::Kind::Library, "Font:" + hex64()}; },
       false},
      // Bindings.
      {"keyboard undoJump = default speedIncrease", [](T& t) { t.keyboardShortcuts.undoJump = "Alt+ArrowUp"; }, false},
      {"keyboard nextSection = previousSection", [](T& t) { t.keyboardShortcuts.nextSection = "Alt+PageUp"; }, false},
      {"keyboard differ by case", [](T& t) { t.keyboardShortcuts.undoJump = "alt+arrowup"; }, true},
      {"keyboard differ by a leading space", [](T& t) { t.keyboardShortcuts.undoJump = " Alt+ArrowUp"; }, true},
      {"keyboard play/pause unset", [](T& t) { t.keyboardShortcuts.playPause.reset(); }, true},
      {"global repeats", [](T& t) { t.globalShortcuts.playPause = t.globalShortcuts.showHide = "Ctrl+Alt+P"; }, true},
      {"global equals keyboard", [](T& t) { t.globalShortcuts.playPause = "Space"; }, true},
      {"keyboard 128 bytes", [](T& t) { t.keyboardShortcuts.undoJump = std::string(128, 'k'); }, true},
      {"keyboard 129 bytes", [](T& t) { t.keyboardShortcuts.undoJump = std::string(129, 'k'); }, false},
      {"global 128 bytes trimmed", [](T& t) { t.globalShortcuts.showHide = "  " + std::string(128, 'g') + "\t"; }, true},
      {"global 129 bytes", [](T& t) { t.globalShortcuts.speedIncrease = std::string(129, 'g'); }, false},
      {"global empty", [](T& t) { t.globalShortcuts.showHide = ""; }, false},
      {"keyboard only spaces", [](T& t) { t.keyboardShortcuts.undoJump = "   "; }, false},
  };
  return cases;
}

// The style's ranges, each bound on both sides: just outside fails, the bound passes.
template <typename Field>
void add_bounds(std::vector<CheckCase>& out, const char* name, Field TeleprompterStyleSettings::*field, int low,
                int high) {
  // For the font size, 18 to 96, this gives 17, 18, 96 and 97, of which the middle two are stored.
  for (int v : {low - 1, low, high, high + 1}) {
    // Captured by value, since the lambda runs long after this loop has ended. Each probe has to
    // fit the field's type: letter spacing goes down to -21 and font weight up to 801.
    out.push_back({nullptr, [field, v](TeleprompterSettings& t) { t.style.*field = static_cast<Field>(v); },
                   v >= low && v <= high});
    // Set on the stored case because the text is built here, and name, a bare pointer, could not
    // keep it alive.
    out.back().label = std::string(name) + " " + std::to_string(v);
  }
}

// Seven ranges with four probes each add 28 cases to the table above.
std::vector<CheckCase> all_check_cases() {
  std::vector<CheckCase> out = check_cases();
  using S = TeleprompterStyleSettings;
  add_bounds(out, "fontSizePx", &S::fontSizePx, 18, 96);
  add_bounds(out, "fontWeight", &S::fontWeight, 300, 800);
  add_bounds(out, "lineHeightPercent", &S::lineHeightPercent, 100, 180);
  add_bounds(out, "letterSpacingTenthsPx", &S::letterSpacingTenthsPx, -20, 40);
  add_bounds(out, "columnWidthPercent", &S::columnWidthPercent, 40, 100);
  add_bounds(out, "backgroundOpacityPercent", &S::backgroundOpacityPercent, 5, 100);
  add_bounds(out, "textOpacityPercent", &S::textOpacityPercent, 40, 100);
  return out;
}

// State is carried from case to case on purpose: what one case stores is what the next refused
// case must leave untouched, in the file and in memory.
TEST_F(TeleprompterSave, CheckTableAtEveryBoundStoresOnlyValidSections) {
  for (const CheckCase& c : all_check_cases()) {
    SCOPED_TRACE(c.label);
    // A new default section each time, so that a refusal can be blamed on the one change the case
    // makes.
    TeleprompterSettings t = default_teleprompter_settings();
    c.change(t);
    const std::string file_before = read_file(file());
    const TeleprompterSettings stored_before = state_->snapshot().teleprompter;
    commands::Reply reply = save(t);
    if (c.stored) {
      EXPECT_TRUE(reply.ok()) << reply.data;
      EXPECT_EQ(reply.data, "null");
      // Compared with the section exactly as sent. In the case of the 128-byte global shortcut
      // with blanks around it, the blanks are stored too: trimming serves the check only.
      EXPECT_EQ(state_->snapshot().teleprompter, t);
      auto on_disk = read_settings_json(read_file(file()));
      ASSERT_TRUE(on_disk.ok());
      EXPECT_EQ(on_disk->teleprompter, t);
    } else {
      EXPECT_FALSE(reply.ok());
      EXPECT_EQ(reply.data, "Check the teleprompter settings");
      EXPECT_EQ(read_file(file()), file_before) << "a refused section touches no file";
      EXPECT_EQ(state_->snapshot().teleprompter, stored_before);
    }
  }
}

TEST_F(TeleprompterSave, RefusalSpeaksTheInterfaceLanguageAndUnreadableArgumentsNameTheCommand) {
  TeleprompterSettings bad = default_teleprompter_settings();
  // One more than the 5 lines allowed, so the section can be read and fails in the check.
  bad.manualStepLines = 6;
  const std::pair<const char*, const char*> languages[] = {
      {"ru", "Проверьте настройки телепромптера"},
      {"uk", "Перевірте налаштування телесуфлера"},
      {"en", "Check the teleprompter settings"},
  };
  for (const auto& [language, text] : languages) {
    // Switched between calls on the same state, so the text must be chosen when the refusal is
    // made.
    set_language(language);
    EXPECT_EQ(save(bad).data, text) << language;
  }
  // Three refused saves and the language changes have still not created a file.
  EXPECT_FALSE(fs::exists(file()));

  // These fail while being read, before the check of the section. A font size of 300 does not get
  // as far as the check, whereas 97, in the table of bounds, is read and then refused by it. The
  // other two are a number in place of a shortcut and a bare string in place of the section.
  const std::string unreadable[] = {R"({"style":{"fontSizePx":300}})", R"({"keyboardShortcuts":{"undoJump":5}})",
                                    R"("manual")"};
  for (const std::string& arg : unreadable) {
    commands::Reply reply = save(arg);
    EXPECT_FALSE(reply.ok());
    // Only the head is fixed here; the reason behind it differs between the three arguments.
    EXPECT_EQ(reply.data.rfind("invalid args `teleprompter` for command `save_teleprompter_settings`", 0), 0u)
        << reply.data;
  }
  // An empty object reads as the defaults, which are stored with every key.
  EXPECT_EQ(save("{}").data, "null");
  auto on_disk = read_settings_json(read_file(file()));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(on_disk->teleprompter, default_teleprompter_settings());
  // The key and value with a space between them are the pretty form of the file. The shortcut was
  // not sent, so finding it shows that defaults are written out.
  EXPECT_NE(read_file(file()).find("\"undoJump\": \"Alt+Backspace\""), std::string::npos);
}

TEST_F(TeleprompterSave, ArrayShortOfMembersIsRefusedAndKeepsTheStoredSection) {
  TeleprompterSettings t = default_teleprompter_settings();
  // Marks the stored section, so that the loop below can see whether a refused array changed it.
  t.autoWordsPerMinute = 200;
  ASSERT_EQ(save(t).data, "null");
  const std::string file_before = read_file(file());
  const std::string every = section_json(t);
  // The members in the order the section writes them.
  const auto full = nlohmann::ordered_json::parse(every);
  json::Value positional = json::Value::array();
  // The two JSON types differ, so each value crosses over as text.
  for (const auto& [key, value] : full.items()) positional.push_back(json::Value::parse(value.dump()));
  json::Value short_one = positional;
  // Leaves 13 of the 14 members, the closest an array can come without being complete.
  short_one.erase(short_one.size() - 1);
  const std::string prefix = "invalid args `teleprompter` for command `save_teleprompter_settings`: invalid length ";
  const std::string expected = ", expected struct TeleprompterSettings with 14 elements";
  // The length named in the message is the number of elements sent: 0, 1 and 13. Missing members
  // at the end are not filled in from the defaults, unlike the missing keys of an object.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", prefix + "0" + expected},
      {"[1]", prefix + "1" + expected},
      {short_one.dump(), prefix + "13" + expected},
  };
  for (const auto& [arg, text] : cases) {
    commands::Reply reply = save(arg);
    EXPECT_FALSE(reply.ok()) << arg;
    // A prefix test: text after the expected message is allowed.
    EXPECT_EQ(reply.data.rfind(text, 0), 0u) << reply.data;
    EXPECT_EQ(read_file(file()), file_before) << arg;
    EXPECT_EQ(state_->snapshot().teleprompter.autoWordsPerMinute, 200) << arg;
  }
  // Every member by position is still a record.
  EXPECT_EQ(save(positional.dump()).data, "null");
  EXPECT_EQ(state_->snapshot().teleprompter, t);
}

TEST_F(TeleprompterSave, RecoveryStateRefusesEvenAValidSection) {
  {
    // Puts the slot by hand into the state that an unreadable file causes at start-up. The guard
    // must end before the saves, which need the lock.
    auto guard = state_->documents.coordinator->lock_settings();
    (*guard)->settings.state = PreferencesSlotState::RecoveryRequired;
  }
  EXPECT_EQ(save(default_teleprompter_settings()).data, "Preferences load requires explicit recovery");
  // The store's own refusal comes before the check of the record.
  TeleprompterSettings invalid = default_teleprompter_settings();
  // Below the smallest size of 18, so the check would refuse this section too. The recovery text
  // in the reply shows which of the two refusals comes first.
  invalid.style.fontSizePx = 10;
  EXPECT_EQ(save(invalid).data, "Preferences load requires explicit recovery");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(TeleprompterSave, FailedWriteLeavesFileAndMemoryAndAfterwardsASaveClearsTheError) {
  TeleprompterSettings first = default_teleprompter_settings();
  first.autoWordsPerMinute = 100;
  ASSERT_EQ(save(first).data, "null");
  const std::string file_before = read_file(file());
  // The whole document as the page would get it, to be compared with the answer of get_settings
  // after the failed save.
  const std::string reply_before = write_settings_reply_json(state_->snapshot());

  // A file-size limit smaller than the document: the write fails on its
  // temporary, whoever runs the test.
  struct sigaction ignore {}, old {};
  // By default this signal ends the process when a write passes the size limit. While it is
  // ignored, the write returns an error instead, which is the failure under test, so this has to
  // come before the limit.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit tight = saved;
  // Lowers just the soft limit. The hard one stays, so the old value can be set again without
  // special rights. The limit holds for the whole process and so reaches the save on the queue's
  // thread.
  tight.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  TeleprompterSettings second = first;
  second.autoWordsPerMinute = 200;
  // The reply is kept and examined only after the limit and the signal are back, so that the
  // checks and the test's own output are not subject to the limit.
  commands::Reply failed = save(second);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_EQ(::sigaction(SIGXFSZ, &old, nullptr), 0);

  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.data.empty());
  // The write went to a temporary beside the file, so the earlier save is still there byte for
  // byte.
  EXPECT_EQ(read_file(file()), file_before);
  commands::Reply settings;
  {
    commands::Call c;
    c.name = "get_settings";
    c.payload = *json::parse_value("{}");
    c.window = commands::Window{"main"};
    // Writes into a local variable and nothing waits for it: get_settings answers before
    // handle_command_call returns, unlike the saves, which answer from their queue.
    c.reply = commands::ReplyChannel([&](commands::Reply r) { settings = std::move(r); });
    ASSERT_TRUE(dispatcher_.handle_command_call(std::move(c)));
  }
  EXPECT_EQ(settings.data, reply_before);
  for (const auto& entry : fs::directory_iterator(root_ / "vexlo"))
    EXPECT_EQ(entry.path().filename(), "settings.json") << "no temporary stays behind";
  {
    auto guard = state_->documents.coordinator->lock_settings();
    // The text given to the page is also kept in the slot. The guard ends with this block, as the
    // next save needs the lock.
    EXPECT_EQ((*guard)->settings.pending_error, failed.data);
  }

  // The very section that failed is accepted now, so the failure left nothing behind that blocks
  // later saves.
  ASSERT_EQ(save(second).data, "null");
  EXPECT_EQ(read_settings_json(read_file(file()))->teleprompter.autoWordsPerMinute, 200);
  // Held to the end of the test, which is possible because no save follows.
  auto guard = state_->documents.coordinator->lock_settings();
  EXPECT_FALSE((*guard)->settings.pending_error.has_value());
}

// Each round starts a save in a child and kills it at a different moment; the
// document is long, so many kills land inside the write.
TEST_F(TeleprompterSave, KillsDuringTwoHundredSavesLeaveAReadableFile) {
  // The long path goes into memory first. Saving the teleprompter section writes the whole
  // document, so each later save carries these 200000 characters as well.
  Settings big = state_->snapshot();
  big.screenshotDirectory = "/tmp/" + std::string(200000, 'd');
  state_->documents.replace_app_settings(big);
  // A whole file must exist before the first kill, which may come before the child has stored
  // anything.
  ASSERT_EQ(save(default_teleprompter_settings()).data, "null");
  int killed = 0;
  for (int run = 0; run < 200; ++run) {
    TeleprompterSettings next = default_teleprompter_settings();
    // Runs from 60 in round 0 to 239 in round 179 and then starts again at 60, so it stays within
    // the allowed 60 to 240 and neighbouring rounds store different sections.
    next.autoWordsPerMinute = static_cast<std::uint16_t>(60 + run % 180);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code and leaves by _exit, so it runs none of the parent's
    // clean-up and does not flush output buffers copied from it. The kill comes after 100 to 2000
    // microseconds, in steps of 100 over 20 rounds.
    if (pid == 0) {
      // Only this thread lives in the child: call the service, not the table.
      Status s = save_teleprompter_settings(*state_, next);
      ::_exit(s.ok() ? 0 : 1);
    }
    ::usleep(static_cast<useconds_t>(100 + (run % 20) * 100));
    ::kill(pid, SIGKILL);
    int status = 0;
    // A child that finished before the kill still waits here to be collected, so the signal cannot
    // hit another process and its exit code is not lost.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Both ends are possible: killed on the way, or done in time, in which case the save must have
    // succeeded.
    if (WIFSIGNALED(status)) ++killed;
    else EXPECT_EQ(WEXITSTATUS(status), 0);
    auto on_disk = read_settings_json(read_file(file()));
    // Checked after every round and not just at the end, since the next good save would replace a
    // damaged file and hide it.
    ASSERT_TRUE(on_disk.ok()) << "round " << run << ": " << on_disk.error().message;
    // Whether the file holds the section of this round or an earlier one depends on the moment of
    // the kill; either is valid.
    EXPECT_TRUE(teleprompter_settings_are_valid(on_disk->teleprompter));
  }
  RecordProperty("killed_mid_save", killed);
  // Timing decides how many saves are cut short, so only the least useful amount is required; with
  // none the test would have proved nothing.
  EXPECT_GT(killed, 0);
}

// With update safety in place: the write's lease cannot be completed after
// the bytes reached the file. Memory must follow the file, or the next save
// would put the old section back.
TEST(TeleprompterSaveGuarded, RefusedLeaseAfterTheWriteKeepsMemoryEqualToTheFile) {
  const fs::path root = fs::path(std::getenv("VEXLO_TEST_TMP")) / "guarded";
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  fs::create_directories(root / "vexlo");
  const fs::path file = root / "vexlo/settings.json";
  // Both are used by the clock below through references, so they are declared before the object
  // that owns the clock and outlive it.
  std::atomic<bool> armed{false};
  std::atomic<std::uint64_t> ticks{0};
  // The clock stops (overflows) once the armed save's bytes are in the file:
  // exactly the completion of the persistence lease is refused.
  us::UpdateSafety safety = us::UpdateSafety::create_with_clock([&]() -> std::optional<std::uint64_t> {
    // Looks for the pretty form written to the file. While the armed save is still preparing, the
    // file holds the first section and the clock runs on, so the lease can be taken and the write
    // made.
    if (armed && read_file(file).find("\"fontSizePx\": 40") != std::string::npos) return std::nullopt;
    // Each reading is one higher than the last, starting at 1, so the tests depend on no real
    // time.
    return ++ticks;
  });
  SettingsState state;
  {
    auto guard = state.documents.coordinator->lock_settings();
    state.documents.replace_app_settings(*load_startup_settings(**guard));
  }
  // Registered after the load and for both preference files, then attached to the state, so that
  // the saves below go through the lease.
  auto owner = PreferencesUpdateOwner::register_owner(state.documents.coordinator, safety, file.string(),
                                                      (root / "vexlo/usage-statistics.json").string());
  ASSERT_TRUE(owner.ok()) << owner.error().message;
  state.attach_update_owner(*owner);

  TeleprompterSettings first = default_teleprompter_settings();
  first.autoWordsPerMinute = 90;
  // Shows that a save works with the owner attached, so that the refusal below can be put down to
  // the clock.
  ASSERT_TRUE(save_teleprompter_settings(state, first).ok());

  armed = true;
  TeleprompterSettings second = first;
  // Within 18 to 96, so the section passes the check and the save reaches the write. It is also
  // the value the clock looks for.
  second.style.fontSizePx = 40;
  Status refused = save_teleprompter_settings(state, second);
  // Switched off before the results are read: the file goes on holding the 40, so an armed clock
  // would keep stopping.
  armed = false;
  ASSERT_FALSE(refused.ok());
  // The head shows that update safety refused and not the section's check or the write.
  EXPECT_EQ(refused.error().message.rfind("Preferences update safety: ", 0), 0u) << refused.error().message;
  auto on_disk = read_settings_json(read_file(file));
  ASSERT_TRUE(on_disk.ok());
  // The save reported an error, yet its bytes are in the file: a failed status alone does not mean
  // that nothing was stored.
  EXPECT_EQ(on_disk->teleprompter, second);
  EXPECT_EQ(state.snapshot().teleprompter, second) << "memory equals the file";
  // The whole document is compared as well, so no other section may differ between memory and
  // file.
  EXPECT_EQ(state.snapshot(), *on_disk);
}

}  // namespace
}  // namespace vexlo::settings
