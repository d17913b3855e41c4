// The preflight's scope checks: which change of the covered windows,
// overlays, document hosts and document requests refuses the install, and
// with which code.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vexlo/update_safety/preflight_scope.h"

namespace vexlo::update_safety {
namespace {

// Folds a check's outcome into one string, "ok" or the error's text, so a table row can state
// success and each refusal in the same field. The template below does this for checks that return
// a value and never looks at the value itself.
std::string text(const Result<void>& r) { return r ? "ok" : text_of_error(r.error()); }
template <class T>
std::string text(const Result<T>& r) {
  return r ? "ok" : text_of_error(r.error());
}

// Builds a plan window with a single role. The identity pairs the registry's token with an id, so
// two windows with the same id are still different when their tokens differ. Tests that need other
// roles assign `roles` afterwards.
ClosePlanWindow covered(std::string label, const TokenRef& token, std::uint64_t id, std::uint8_t kind) {
  ClosePlanWindow w;
  w.label = std::move(label);
  w.identity = {token, id};
  w.roles.insert(kind);
  return w;
}

// Two covered windows of one registry, each on its own native window.
struct Scope {
  // Has to stay the first member: members are initialised in declaration order, and both `windows`
  // and `live` read the token.
  TokenRef token = std::make_shared<RegistryToken>();
  std::vector<ClosePlanWindow> windows{covered("main", token, 1, kHostEditor), covered("nle-editor", token, 2, kHostNle)};
  // Agrees with `windows` label by label, with the same token and ids 1 and 2, so an untouched
  // Scope passes and a row has to break just one thing to be refused.
  LiveWindowInventory live{{"main", {0x100, {token, 1}}}, {"nle-editor", {0x200, {token, 2}}}};
  std::set<std::uint64_t> destroyed;
  NativeWindowExists exists() {
    // The predicate captures `this` and looks in `destroyed` when it is called, so it must not
    // outlive the Scope. A handle counts as existing until a test inserts it, which is why 0x201
    // needs no setup further down.
    return [this](std::uint64_t handle) { return destroyed.count(handle) == 0; };
  }
};

TEST(PreflightScope, LiveWindowScopeRefusesEveryChangeOfTheCoveredWindows) {
  constexpr const char* kChanged = "UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED";
  const struct {
    const char* name;
    // Edits a fresh Scope in place before the check runs. Both the covered windows and the live
    // inventory can be changed, as in the row that empties the two together and still passes.
    std::function<void(Scope&)> change;
    std::string expected;
  } rows[] = {
      {"unchanged", [](Scope&) {}, "ok"},
      {"empty scope, no windows", [](Scope& s) { s.windows.clear(), s.live.clear(); }, "ok"},
      {"one overlay more", [](Scope& s) { s.live["overlay-1"] = {0x300, {s.token, 3}}; }, kChanged},
      {"a covered window gone", [](Scope& s) { s.live.erase("nle-editor"); }, kChanged},
      {"no native window", [](Scope& s) { s.live["main"].handle = 0; }, kChanged},
      {"two labels on one native window", [](Scope& s) { s.live["nle-editor"].handle = 0x100; }, kChanged},
      {"native window destroyed", [](Scope& s) { s.destroyed.insert(0x200); }, kChanged},
      {"closed and made again", [](Scope& s) { s.live["main"].identity.id = 7; }, kChanged},
      {"another registry's token",
       [](Scope& s) { s.live["main"].identity.token = std::make_shared<RegistryToken>(); }, kChanged},
      {"label not covered",
       [](Scope& s) {
         // Copy first, then erase: the inventory keeps two entries, and handle 0x100 and identity
         // 1 stay as covered. Only the label differs, so neither a count nor a comparison of
         // handles would notice this change.
         s.live["settings"] = s.live["main"];
         s.live.erase("main");
       },
       kChanged},
  };
  for (const auto& row : rows) {
    Scope s;
    row.change(s);
    // The 9 is the operation the scope is taken for. It has to come back in the result, because
    // the recheck in the next test is given the scope and the operation together.
    auto checked = verify_live_window_scope(9, s.windows, s.live, s.exists());
    EXPECT_EQ(text(checked), row.expected) << row.name;
    if (checked) {
      EXPECT_EQ(checked->operation, 9u) << row.name;
    }
  }
}

// The recheck tells two refusals apart. An inventory that is valid in itself but differs from the
// first one is REPLACED; one that no longer passes the scope check is SCOPE_CHANGED, even when it
// equals the first.
TEST(PreflightScope, LiveWindowRecheckCatchesAWindowReplacedBetweenTheTwoInventories) {
  Scope s;
  auto first = verify_live_window_scope(9, s.windows, s.live, s.exists());
  ASSERT_TRUE(first) << text_of_error(first.error());
  EXPECT_EQ(text(recheck_live_window_inventory(*first, 9, s.windows, s.live, s.exists())), "ok");
  LiveWindowInventory moved = s.live;
  // Handle 0x201 is nonzero, unique and not in `destroyed`, and the identity is unchanged, so a
  // first check would accept it. Only the comparison with 0x200 from `first` shows the change.
  moved["nle-editor"].handle = 0x201;  // the same label on a new native window
  EXPECT_EQ(text(recheck_live_window_inventory(*first, 9, s.windows, moved, s.exists())),
            "UPDATE_PREFLIGHT_LIVE_WINDOW_REPLACED");
  // Here `s.live` is exactly the inventory `first` was made from, but native window 0x100 is gone,
  // so the expected code is that of the scope check and not of the comparison.
  s.destroyed.insert(0x100);
  EXPECT_EQ(text(recheck_live_window_inventory(*first, 9, s.windows, s.live, s.exists())),
            "UPDATE_PREFLIGHT_LIVE_WINDOW_SCOPE_CHANGED");
}

// The test is for the prefix with its hyphen and asks for nothing after it. This is looser than
// the sticker window labels, where "overlay-" without a number is refused.
TEST(PreflightScope, OverlayLabelsNeedTheHyphen) {
  EXPECT_FALSE(is_overlay_label("overlay"));
  EXPECT_TRUE(is_overlay_label("overlay-"));
  EXPECT_TRUE(is_overlay_label("overlay-2"));
  EXPECT_FALSE(is_overlay_label("main"));
}

TEST(PreflightScope, OverlayScopeRefusesOverlaysNotRecorded) {
  constexpr const char* kChanged = "UPDATE_PREFLIGHT_OVERLAY_WINDOW_SCOPE_CHANGED";
  // "main" is in the live list but not in the recorded overlays, so the unchanged row passes only
  // if windows without the overlay prefix are left out before the two are compared. Rows index
  // into this order: 1 is overlay-1, 2 and back() are overlay-2.
  const std::vector<LiveWindow> base{{"main", 0x100, 1}, {"overlay-1", 0x300, 3}, {"overlay-2", 0x400, 4}};
  const OverlayInventory recorded{{"overlay-1", {0x300, 3, 3}}, {"overlay-2", {0x400, 4, 4}}};
  const struct {
    const char* name;
    std::function<void(std::vector<LiveWindow>&, OverlayInventory&)> change;
    std::string expected;
  } rows[] = {
      {"as recorded", [](auto&, auto&) {}, "ok"},
      {"a window that is not an overlay is not counted",
       [](auto& live, auto&) { live.push_back({"overlay", 0x500, 5}); }, "ok"},
      {"an overlay more", [](auto& live, auto&) { live.push_back({"overlay-3", 0x500, 5}); }, kChanged},
      {"an overlay gone", [](auto& live, auto&) { live.pop_back(); }, kChanged},
      {"same count, another label",
       [](auto& live, auto&) { live.back().label = "overlay-9"; }, kChanged},
      {"another native window", [](auto& live, auto&) { live[1].handle = 0x301; }, kChanged},
      {"another generation", [](auto& live, auto&) { live[2].generation = 8; }, kChanged},
      {"a mark of zero", [](auto&, auto& rec) { rec["overlay-1"].mark = 0; }, kChanged},
      {"two overlays with one mark", [](auto&, auto& rec) { rec["overlay-2"].mark = 3; }, kChanged},
  };
  // Each row works on its own copies, since a change may touch the live list, the record or both.
  // The mark rows leave the live windows alone: a record with a zero or repeated mark is refused
  // even though every window still matches it.
  for (const auto& row : rows) {
    auto live = base;
    auto rec = recorded;
    row.change(live, rec);
    EXPECT_EQ(text(check_overlay_scope(5, live, rec)), row.expected) << row.name;
  }
}

// The earlier scope belongs to operation 5. The same windows presented for operation 6 count as
// replaced. A moved handle gives the other code, because 0x301 already disagrees with the recorded
// 0x300 before the earlier scope matters.
TEST(PreflightScope, OverlaysUnreplacedComparesWithTheEarlierScope) {
  const std::vector<LiveWindow> live{{"overlay-1", 0x300, 3}};
  const OverlayInventory recorded{{"overlay-1", {0x300, 3, 3}}};
  auto first = check_overlay_scope(5, live, recorded);
  ASSERT_TRUE(first);
  EXPECT_EQ(text(check_overlays_unreplaced(*first, 5, live, recorded)), "ok");
  EXPECT_EQ(text(check_overlays_unreplaced(*first, 6, live, recorded)), "UPDATE_PREFLIGHT_OVERLAY_WINDOW_REPLACED");
  const std::vector<LiveWindow> moved{{"overlay-1", 0x301, 3}};
  EXPECT_EQ(text(check_overlays_unreplaced(*first, 5, moved, recorded)),
            "UPDATE_PREFLIGHT_OVERLAY_WINDOW_SCOPE_CHANGED");
}

// A covered editor window with its participant and live owner.
struct Hosts {
  TokenRef token = std::make_shared<RegistryToken>();
  std::vector<ClosePlanWindow> scope;
  std::vector<PreparationParticipant> participants{{"nle-editor", {token, 20}, 9, 4, 2}, {"main", {token, 10}, 9, 1, 2}};
  // An owner entry holds the label, the window's identity and the owner's identity. Id 2 must
  // match the covered window and id 20 the participant's owner, so this entry ties `scope` and
  // `participants` together.
  std::vector<DocumentOwnerEntry> nle{{"nle-editor", {token, 2}, {token, 20}}};
  Hosts() {
    // The editor window is scope[0] and main scope[1], the same order as in `participants`. Rows
    // and the checks after the loops rely on it through front(), back() and fixed indexes.
    scope.push_back(covered("nle-editor", token, 2, kHostNle));
    scope.push_back(covered("main", token, 1, kHostEditor));
  }
};

// Two kinds of refusal: HOST_SCOPE_MISMATCH when the owners and the covered windows of that kind
// do not pair up, HOST_IDENTITY_MISMATCH when they do but a window id, owner id or participant
// disagrees. The kind's name is part of the code.
TEST(PreflightScope, DocumentHostsMatchTheCoveredWindowsOfEachKind) {
  const struct {
    const char* name;
    std::uint8_t kind;
    std::function<void(Hosts&)> change;
    std::string expected;
  } rows[] = {
      {"as covered", kHostNle, [](Hosts&) {}, "ok"},
      {"no reels host, no reels owner", kHostReels, [](Hosts& h) { h.nle.clear(); }, "ok"},
      {"an owner no window covers", kHostNle,
       [](Hosts& h) { h.nle.push_back({"nle-editor-2", {h.token, 5}, {h.token, 21}}); },
       "UPDATE_PREFLIGHT_Nle_HOST_SCOPE_MISMATCH"},
      {"a covered host without owner", kHostNle, [](Hosts& h) { h.nle.clear(); },
       "UPDATE_PREFLIGHT_Nle_HOST_SCOPE_MISMATCH"},
      {"the image editor's own owner list", kHostEditor, [](Hosts&) {}, "ok"},
      {"owner of another window identity", kHostNle, [](Hosts& h) { h.nle[0].identity.id = 3; },
       "UPDATE_PREFLIGHT_Nle_HOST_IDENTITY_MISMATCH"},
      {"owner with another id", kHostNle, [](Hosts& h) { h.nle[0].owner.id = 99; },
       "UPDATE_PREFLIGHT_Nle_HOST_IDENTITY_MISMATCH"},
      {"no participant names the window", kHostNle, [](Hosts& h) { h.participants.erase(h.participants.begin()); },
       "UPDATE_PREFLIGHT_Nle_HOST_IDENTITY_MISMATCH"},
      {"two participants name the window", kHostNle,
       [](Hosts& h) { h.participants.push_back(h.participants.front()); },
       "UPDATE_PREFLIGHT_Nle_HOST_IDENTITY_MISMATCH"},
  };
  for (const auto& row : rows) {
    Hosts h;
    row.change(h);
    // The editor row gives the editor kind an owner list of its own.
    std::vector<DocumentOwnerEntry> owners = h.nle;
    if (row.kind == kHostEditor) owners = {{"main", {h.token, 1}, {h.token, 10}}};
    EXPECT_EQ(text(check_document_hosts(row.kind, h.scope, h.participants, owners)), row.expected) << row.name;
  }
  Hosts h;
  // Turns main into a reels host. With no owner it fails on scope; with an owner for window 1 it
  // pairs up, but owner id 11 is not the participant's 10, so it fails on identity.
  h.scope[1].roles = {kHostReels};
  EXPECT_EQ(text(check_document_hosts(kHostReels, h.scope, h.participants, {})),
            "UPDATE_PREFLIGHT_Reels_HOST_SCOPE_MISMATCH");
  EXPECT_EQ(text(check_document_hosts(kHostReels, h.scope, h.participants, {{"main", {h.token, 1}, {h.token, 11}}})),
            "UPDATE_PREFLIGHT_Reels_HOST_IDENTITY_MISMATCH");
  h.scope[1].roles = {kHostEditor};
  EXPECT_EQ(text(check_document_hosts(kHostEditor, h.scope, h.participants, {})),
            "UPDATE_PREFLIGHT_Editor_HOST_SCOPE_MISMATCH");
}

// The participant list must name each window that holds documents exactly once. Removing main's
// entry gives MISSING, repeating it gives AMBIGUOUS, and a presentation window is passed over.
TEST(PreflightScope, DocumentRequestsNeedOneParticipantPerCoveredWindow) {
  const struct {
    const char* name;
    std::function<void(Hosts&)> change;
    bool editor_managed;
    std::string expected;
  } rows[] = {
      {"one each", [](Hosts&) {}, true, "ok"},
      {"participant missing", [](Hosts& h) { h.participants.pop_back(); }, true,
       "UPDATE_PREFLIGHT_DOCUMENT_REQUEST_MISSING"},
      {"two participants", [](Hosts& h) { h.participants.push_back(h.participants.back()); }, true,
       "UPDATE_PREFLIGHT_DOCUMENT_REQUEST_AMBIGUOUS"},
      {"image-editor documents not kept", [](Hosts&) {}, false, "UPDATE_PREFLIGHT_EDITOR_HOST_MISSING"},
      {"a presentation window needs no participant",
       [](Hosts& h) {
         h.scope.push_back(covered("presenter", h.token, 3, kHostPresentation));
       },
       true, "ok"},
  };
  for (const auto& row : rows) {
    Hosts h;
    row.change(h);
    EXPECT_EQ(text(plan_document_requests(h.scope, h.participants, row.editor_managed)), row.expected) << row.name;
  }
  Hosts h;
  // One window with two roles yields two requests, so two windows give three. They follow the
  // order of the scope, nle-editor's before main's, and the last carries main's own participant,
  // owner id 10.
  h.scope[0].roles = {kHostNle, kHostReels};
  auto planned = plan_document_requests(h.scope, h.participants, true);
  ASSERT_TRUE(planned) << text_of_error(planned.error());
  ASSERT_EQ(planned->size(), 3u);
  EXPECT_EQ((*planned)[0].kind, kHostNle);
  EXPECT_EQ((*planned)[1].kind, kHostReels);
  EXPECT_EQ((*planned)[2].kind, kHostEditor);
  EXPECT_EQ((*planned)[2].participant.owner.id, 10u);
}

}  // namespace
}  // namespace vexlo::update_safety
