/*
 * Sets up PreparationCommands with fakes for its host, overlays and native owners, so a test can
 * drive a preparation and read what it caused. The constructor makes the windows known to the
 * inventory, registers the owners, then hands the fakes to the commands. The host and overlay
 * fakes keep a reference to the harness and read or append to its public fields, so a test steers
 * them by setting a field before the call. The save helpers take their leases from the harness's
 * own registry, under the operation number the preparation was given.
 */
#pragma once
// The preparation protocol against a real registry and window inventory,
// with the program around it replaced by recorders: emitted events, log
// records, native handles per label, numbered challenges and an overlay
// freeze that can be told to refuse.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "vexlo/update_safety/preparation_commands.h"

namespace vexlo::update_safety::testing {

inline std::string text(const CommandOutcome& o) { return o.ok() ? o->text : "ERR " + text_of_error(o.error()); }

struct ProtocolHarness;

// The program's windows and log, recorded into the harness.
class HarnessHost final : public PreparationHost {
 public:
  explicit HarnessHost(ProtocolHarness& h) : h_(h) {}
  bool emit(std::string_view label, std::string_view event, const json::Value& payload) override;
  bool page_listens(std::string_view label, std::string_view event) override;
  std::vector<std::string> open_windows() override;
  std::optional<std::uint64_t> native_handle(std::string_view label) override;
  std::optional<std::string> new_challenge() override;
  void log(std::string_view event, json::Value data) override;

 private:
  ProtocolHarness& h_;
};

// The overlays' freeze, refused when the harness says so; its calls recorded.
class HarnessOverlay final : public OverlayControl {
 public:
  explicit HarnessOverlay(ProtocolHarness& h) : h_(h) {}
  Result<std::unique_ptr<OverlayFreezeHandle>> begin_freeze() override;
  Result<void> clear_operation(std::string_view op) override;

 private:
  ProtocolHarness& h_;
};

// Records how a freeze ended. One bound to operation 1 and committed leaves freeze, bind 1,
// commit; one dropped without a commit leaves released as its last entry, written by the
// destructor.
class HarnessFreeze final : public OverlayFreezeHandle {
 public:
  explicit HarnessFreeze(std::vector<std::string>* c) : calls(c) {}
  ~HarnessFreeze() override {
    if (!committed) calls->push_back("released");
  }
  Result<void> bind(std::string_view op) override {
    calls->push_back("bind " + std::string(op));
    return {};
  }
  Result<void> commit() override {
    committed = true;
    calls->push_back("commit");
    return {};
  }

 private:
  // Not owned: it points at the harness's overlay_calls, which has to outlive the handle because
  // the destructor may still write to it.
  std::vector<std::string>* calls;
  bool committed = false;
};

class HarnessOwner final : public NativeOwner {
 public:
  HarnessOwner(ProtocolHarness& h, CallerIdentity caller, std::string path)
      : h_(h), caller_(caller), path_(std::move(path)) {}
  Result<void> prepare(const PreparationParticipant& p) override;

 private:
  ProtocolHarness& h_;
  CallerIdentity caller_;
  std::string path_;
};

struct ProtocolHarness {
  FakeClock clock;
  // Declared after clock, whose fn() it is built with, and before inventory, which is built on it;
  // members are initialised in this order.
  UpdateSafety safety = UpdateSafety::create_with_clock(clock.fn());
  std::shared_ptr<RuntimeWindowInventory> inventory = std::make_shared<RuntimeWindowInventory>(safety);
  // The constructor drops the editor by position, so nle-editor has to stay second.
  std::vector<std::string> open{"main", "nle-editor", "overlay-0", "overlay-1"};
  std::map<std::string, std::uint64_t> handles{{"main", 0x400001}, {"nle-editor", 0x400002},
                                               {"overlay-0", 0x400003}, {"overlay-1", 0x400004}};
  std::vector<std::string> events;
  // Windows whose page was never built: they hear no event.
  std::set<std::string> pageless;
  std::vector<std::string> logs;
  int challenges = 0;
  bool challenge_fails = false;
  std::string freeze_refusal;  // begin_freeze answers this when set
  std::vector<std::string> overlay_calls;
  OwnerIdentity preferences, library, editor, nle;
  CallerIdentity prefs_caller = CallerIdentity::native(NativeComponent::Preferences);
  CallerIdentity library_caller = CallerIdentity::native(NativeComponent::UserLibrary);
  // Being the last member, it is destroyed first: a freeze the commands still hold can then write
  // released while overlay_calls exists.
  std::shared_ptr<PreparationCommands> commands;

  // Without the editor window, its owner and its drain take no part.
  explicit ProtocolHarness(bool with_nle_editor = true) {
    if (!with_nle_editor) {
      open.erase(open.begin() + 1);
      handles.erase("nle-editor");
    }
    // Has to come before the window owners are registered, since their callers are built by
    // dereferencing what find returns.
    for (const std::string& label : open) EXPECT_TRUE(inventory->observe(label).ok()) << label;
    // The main window's image-editor document: the window takes the role
    // while the document is open, as the image editor's registry does.
    EXPECT_TRUE(safety.set_window_roles(*inventory->find("main"), {0}).ok());
    editor = take(safety.register_update_owner(CallerIdentity::window(*inventory->find("main")), 0, 1,
                                               {OwnedResource("/docs/editor.vxproj", 0)}));
    preferences = take(safety.register_update_owner(prefs_caller, std::nullopt, 1,
                                                    {OwnedResource("/cfg/settings.json", 0)}));
    library = take(safety.register_update_owner(library_caller, std::nullopt, 1, {OwnedResource("/data/lib.json", 0)}));
    if (with_nle_editor) nle = add_nle_owner("/docs/cut.vxnle", 1);
    // The fakes refer to this very object, so the harness must stay in place and outlive the
    // commands.
    commands = std::make_shared<PreparationCommands>(inventory, std::make_shared<HarnessHost>(*this), false);
    commands->set_overlay_control(std::make_shared<HarnessOverlay>(*this));
    commands->set_native_owners(settings_owner(), library_owner());
  }

  OwnerIdentity add_nle_owner(const std::string& path, std::uint8_t role) {
    return take(safety.register_update_owner(CallerIdentity::window(*inventory->find("nle-editor")), role, 1,
                                             {OwnedResource(path, 0)}));
  }

  // The native owners' saves, as their subsystems do them.
  std::shared_ptr<NativeOwner> settings_owner();
  std::shared_ptr<NativeOwner> library_owner();

  // Takes a lease, runs the save under it and completes it, returning the first error. The lease
  // is moved into the completion, so nothing may use it afterwards.
  Status strict_save(const CallerIdentity& caller, const SaveWitness& witness, const std::string& path) {
    auto lease = safety.begin_strict_preparation_save(caller, witness, OwnedResource(path, 0));
    if (!lease) return std::move(lease).error();
    if (auto s = run_under_update_lease(*lease); !s) return s;
    return complete_update_lease(std::move(*lease), false);
  }

  // Saves first and acknowledges with the same witness only if that worked. Either error is
  // flattened to its text, which becomes the code of the returned one.
  Result<void> native_save(const CallerIdentity& caller, const PreparationParticipant& p, const std::string& path) {
    const SaveWitness witness{p.owner, p.operation, p.revision};
    if (auto s = strict_save(caller, witness, path); !s) return code_only(text_of_error(s.error()));
    if (auto s = safety.acknowledge_owner_ready(caller, witness); !s) return code_only(text_of_error(s.error()));
    return {};
  }

  // The editor document's own strict save, as its subsystem does it.
  Status nle_strict_save(std::uint64_t operation) {
    // Looks the editor window up, so it needs a harness built with that window.
    return strict_save(CallerIdentity::window(*inventory->find("nle-editor")), SaveWitness{nle, operation, 1},
                       "/docs/cut.vxnle");
  }

  // The main page's document saved and acknowledged, as its page does.
  std::string ack_main_editor(std::uint64_t operation) {
    const SaveWitness witness{editor, operation, 1};
    // A failed save comes back as bare error text, whereas a refused acknowledgement carries the
    // ERR prefix from text(), which tells the two steps apart.
    if (auto s = strict_save(CallerIdentity::window(*inventory->find("main")), witness, "/docs/editor.vxproj"); !s)
      return text_of_error(s.error());
    return text(commands->update_preparation_ack(
        "main", {std::to_string(operation), std::to_string(editor.id), 1, true}));
  }

  std::string generation(const std::string& label) { return std::to_string(inventory->find(label)->id); }

  // The challenge each window was sent, from the recorded events.
  std::map<std::string, std::string> sticker_challenges() const {
    std::map<std::string, std::string> out;
    for (const std::string& e : events) {
      const auto space = e.find(' ');
      // An event reads like main vexlo:sticker-db-prepare {...}, so the name starts after the
      // first space and labels may hold none. 24 is the length of that name and has to change with
      // it.
      if (e.compare(space + 1, 24, "vexlo:sticker-db-prepare") != 0) continue;
      auto payload = json::Value::parse(e.substr(e.find('{')));
      // A window sent more than one keeps its latest challenge, as the later event overwrites the
      // earlier one.
      out[e.substr(0, space)] = payload["challenge"].get<std::string>();
    }
    return out;
  }

  void register_all_boundaries() {
    // Covers boundaries 0 to 13. A failed assertion returns from this function alone, so the
    // calling test goes on unless it checks for the failure.
    for (std::uint8_t i = 0; i < 14; ++i)
      ASSERT_TRUE(safety.register_coverage_boundary(CoverageBoundary{i, {"hook"}, "evidence"}).ok());
  }
};

inline bool HarnessHost::emit(std::string_view label, std::string_view event, const json::Value& payload) {
  // Recorded even for a window in pageless, since only page_listens looks at that set; a test can
  // thus see whether an event was sent there.
  h_.events.push_back(std::string(label) + " " + std::string(event) + " " + json::to_compact(payload));
  return true;
}
inline bool HarnessHost::page_listens(std::string_view label, std::string_view) {
  return h_.pageless.count(std::string(label)) == 0;
}
inline std::vector<std::string> HarnessHost::open_windows() { return h_.open; }
inline std::optional<std::uint64_t> HarnessHost::native_handle(std::string_view label) {
  auto it = h_.handles.find(std::string(label));
  if (it == h_.handles.end()) return std::nullopt;
  return it->second;
}
inline std::optional<std::string> HarnessHost::new_challenge() {
  // Checked before the counter moves, so a failure uses up no number and the first challenge given
  // out is CH-1.
  if (h_.challenge_fails) return std::nullopt;
  return "CH-" + std::to_string(++h_.challenges);
}
inline void HarnessHost::log(std::string_view event, json::Value data) {
  h_.logs.push_back(std::string(event) + " " + data.dump());
}

inline Result<std::unique_ptr<OverlayFreezeHandle>> HarnessOverlay::begin_freeze() {
  // Returns before anything is recorded, so a refused freeze leaves overlay_calls untouched.
  if (!h_.freeze_refusal.empty()) return code_only(h_.freeze_refusal);
  h_.overlay_calls.push_back("freeze");
  return std::unique_ptr<OverlayFreezeHandle>(new HarnessFreeze(&h_.overlay_calls));
}
inline Result<void> HarnessOverlay::clear_operation(std::string_view op) {
  h_.overlay_calls.push_back("clear " + std::string(op));
  return {};
}

inline Result<void> HarnessOwner::prepare(const PreparationParticipant& p) {
  // The caller and path fixed at construction have to match what the harness registered for this
  // owner.
  return h_.native_save(caller_, p, path_);
}

inline std::shared_ptr<NativeOwner> ProtocolHarness::settings_owner() {
  return std::make_shared<HarnessOwner>(*this, prefs_caller, "/cfg/settings.json");
}
inline std::shared_ptr<NativeOwner> ProtocolHarness::library_owner() {
  return std::make_shared<HarnessOwner>(*this, library_caller, "/data/lib.json");
}

}  // namespace vexlo::update_safety::testing
