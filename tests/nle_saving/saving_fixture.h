#pragma once
// An editor window tracked by update safety, its document session, and
// packages made on disk, for the tests of the document owner and its
// protocol.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "../nle_packages/package_fixture.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/saving/window_owners.h"

namespace vexlo::nle::testing {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::read_nle_document_file;
using vexlo::nle::packages::recover_nle_document;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleSavingDesktop;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::reset_window_document_session;
using vexlo::nle::saving::session_window;

// The program around the protocol as a test sets it: the grant store in a
// folder of the test's (unset: nothing follows a save), loaded after
// `before_grants`; and a toolkit that shows the editor window while
// `editor_shown` says so (unset: no toolkit).
class TestSavingDesktop final : public NleSavingDesktop {
 public:
  std::optional<std::string> grants_folder;
  std::function<void()> before_grants = [] {};
  std::optional<bool> editor_shown;

  Status record_saved_selection(const media::SavedDocumentWitness& saved) override {
    if (!grants_folder) return {};
    before_grants();
    VX_ASSIGN_OR_RETURN(media::MediaGrantStore store,
                        media::load_media_grant_store(*grants_folder, std::chrono::seconds(5)));
    return media::record_saved_nle_selection(store, saved);
  }
  std::optional<bool> window_exists(std::string_view label) override {
    if (!editor_shown) return std::nullopt;
    return *editor_shown && label == "nle-editor";
  }
};

struct SavingFixture : ::testing::Test {
  SavingFixture() {
    s.desktop = desktop;
    s.safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
    s.inventory = std::make_shared<update_safety::RuntimeWindowInventory>(*s.safety);
    s.owners = std::make_shared<NleDocumentOwners>();
    s.sessions = std::make_shared<DocumentSessionRegistry>();
    s.application_data = dir / "appdata";
    EXPECT_TRUE(s.inventory->observe("nle-editor").ok());
    EXPECT_TRUE(s.inventory->observe("main").ok());
  }

  // The editor window opened without a project, as its opening does: its
  // session takes the admission for one new document.
  void open_editor_without_project() {
    auto window = session_window(s, "nle-editor");
    ASSERT_TRUE(window.ok());
    reset_window_document_session(*s.sessions, *window);
  }

  // A package holding `doc`, registered in the editor window's session as
  // opening it does; its canonical path.
  std::filesystem::path package(const std::string& name, const json::Value& doc) {
    EXPECT_TRUE(create_nle_package(dir / name, doc).ok());
    const std::filesystem::path path = std::filesystem::canonical(dir / (name + ".vexlo"));
    auto window = session_window(s, "nle-editor");
    EXPECT_TRUE(window.ok());
    EXPECT_TRUE(check_document_session(*s.sessions, *window, doc, path).ok());
    return path;
  }

  // The refusal text, or "ok".
  template <class R>
  static std::string text(const R& result) {
    return result.ok() ? "ok" : result.error().code;
  }

  std::string mount(const std::filesystem::path& path, std::uint64_t generation, const json::Value& doc,
                    bool committed) {
    auto owner = nle_update_mount(s, "nle-editor", path.string(), generation, doc, committed);
    EXPECT_TRUE(owner.ok()) << owner.error().code;
    return owner.ok() ? *owner : std::string();
  }

  // What opening the package would rebuild from its files.
  json::Value rebuilt(const std::filesystem::path& path) {
    auto saved = read_nle_document_file(path / "project.json");
    EXPECT_TRUE(saved.ok());
    return saved.ok() ? recover_nle_document(path, *saved).document : json::Value();
  }

  TempDir dir;
  std::shared_ptr<TestSavingDesktop> desktop = std::make_shared<TestSavingDesktop>();
  NleSavingServices s;
};

// `doc` at `revision` with the asset "r<revision>" added, as the journal
// line of package_fixture.h adds it.
inline json::Value edited(json::Value doc, std::uint64_t revision) {
  const std::string id = "r" + std::to_string(revision);
  doc["assets"][id] = {{"id", id}, {"fingerprint", json::Value::object()}};
  doc["revision"] = revision;
  return doc;
}

inline json::Value add_asset_patch(std::uint64_t revision) {
  const std::string id = "r" + std::to_string(revision);
  return json::Value::array(
      {{{"kind", "asset"}, {"id", id}, {"after", {{"id", id}, {"fingerprint", json::Value::object()}}}}});
}

}  // namespace vexlo::nle::testing
