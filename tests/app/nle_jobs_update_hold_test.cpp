// The editor's jobs frozen for an update's exit only while the editor
// project held is the package its last update save selected: a real
// package mounted in the editor window, saved by the preparation, its
// selection recorded in the grant store as the save records it, closed for
// the update, then changed one way or another before the jobs are frozen.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "../media/media_test_support.h"
#include "../nle_saving/preparation_fixture.h"
#include "owned_media_update_hold.h"
#include "vexlo/core/digest.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_grants.h"
#include "vexlo/nle/saving/document_owner.h"
#include "vexlo/nle/saving/install_holds.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::app {
namespace {

namespace stdfs = std::filesystem;
namespace us = update_safety;
using nle::testing::valid_document;

struct Row {
  const char* name;
  // What happens after the close: "", "no hold", "root moved", "selection
  // gone", "selection changed".
  const char* change;
  const char* refusal;  // the step's code, or "" when it freezes the jobs
};

struct NleJobsHold : nle::testing::PreparationFixture, ::testing::WithParamInterface<Row> {
  // The preparation's save of `doc`, its acknowledgement, and the saved
  // selection recorded in the grant store as the editor's save records it.
  void save_for_preparation(const nle::saving::OwnerRef& owner, const stdfs::path& path, const json::Value& doc,
                            const nle::saving::PreparationWitness& witness) {
    ASSERT_NO_FATAL_FAILURE(PreparationFixture::save_for_preparation(owner, path, doc, witness));
    auto saved = nle::saving::take_saved_selection_witness(*owner, witness.generation, doc);
    ASSERT_TRUE(saved.ok()) << saved.error().code;
    record_selection({saved->package_path.string(), saved->document_id, saved->digest});
  }

  static void record_selection(const media::SavedDocumentWitness& witness) {
    auto store = media::resolve_local_media_grants_dir();
    ASSERT_TRUE(store.ok()) << store.error().code;
    ASSERT_TRUE(media::record_saved_nle_selection(*store, witness).ok());
  }

  // Another editor package on disk, not opened here.
  stdfs::path other_package() {
    EXPECT_TRUE(nle::packages::create_nle_package(dir / "Other", valid_document(1)).ok());
    return stdfs::canonical(dir / "Other.vexlo");
  }
};

TEST_P(NleJobsHold, FrozenOnlyForTheSavedSelection) {
  const Row& row = GetParam();
  const std::string change = row.change;
  const json::Value doc = valid_document(7);
  const stdfs::path film = package("Film", doc);
  const std::string owner_id = mount(film, 7, doc, true);
  ASSERT_EQ(text(nle::saving::nle_update_save(s, "nle-editor", owner_id, 7, doc)), "ok");
  auto owner = nle::saving::nle_window_owner_for_package(s, "nle-editor", film);
  ASSERT_TRUE(owner.ok());
  const nle::saving::PreparationWitness witness = begin_preparation();
  ASSERT_NO_FATAL_FAILURE(save_for_preparation(*owner, film, doc, witness));

  auto close = nle::saving::nle_document_close_step(s, witness.operation, {"nle-editor", witness})();
  ASSERT_TRUE(close.ok()) << text_of_error(close.error());
  const auto* held = dynamic_cast<const nle::saving::SavedDocumentCloseHold*>(close->get());
  ASSERT_NE(held, nullptr);
  // The selection as the preflight reads it before the jobs step.
  auto selection = saved_nle_selection(*std::make_shared<InstallGrantStore>());
  ASSERT_TRUE(selection.ok()) << text_of_error(selection.error());
  EXPECT_EQ(*selection, film);

  if (change == "root moved") {
    stdfs::rename(film, dir / "Moved.vexlo");
  } else if (change == "selection gone") {
    *selection = other_package();
    stdfs::remove_all(*selection);
  } else if (change == "selection changed") {
    // Another package saved for an update after this one.
    const stdfs::path other = other_package();
    const Sha256Digest digest = sha256_bytes(media::testing::read_file((other / "project.json").string()));
    ASSERT_NO_FATAL_FAILURE(record_selection({other.string(), "doc-1", digest}));
    selection = saved_nle_selection(*std::make_shared<InstallGrantStore>());
    ASSERT_TRUE(selection.ok()) << text_of_error(selection.error());
  }

  auto gate = std::make_shared<us::JobUpdateGate>();
  const nle::saving::NleCloseToken* editor = change == "no hold" ? nullptr : &held->token();
  auto jobs = nle_jobs_step(editor, *selection, gate)();
  if (*row.refusal) {
    ASSERT_FALSE(jobs.ok());
    EXPECT_EQ(text_of_error(jobs.error()), row.refusal);
    EXPECT_FALSE(gate->frozen().has_value()) << "a refused step leaves the jobs free";
    return;
  }
  ASSERT_TRUE(jobs.ok()) << text_of_error(jobs.error());
  ASSERT_TRUE(*jobs);
  EXPECT_TRUE(gate->frozen().has_value());
  EXPECT_TRUE((*jobs)->check_before_install().ok());
  jobs->reset();
  EXPECT_FALSE(gate->frozen().has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NleJobsHold,
    ::testing::Values(Row{"untouched", "", ""},
                      Row{"no editor project held", "no hold", "NLE_UPDATE_JOBS_DOCUMENT_MISSING"},
                      // The saved document is checked before the folder is
                      // resolved, so a moved package is a changed document.
                      Row{"package moved after the close", "root moved", "NLE_UPDATE_HELD_FILE_CHANGED"},
                      Row{"selection removed", "selection gone", "NLE_UPDATE_JOBS_SELECTION_MISSING"},
                      Row{"another package saved after", "selection changed", "NLE_UPDATE_JOBS_SELECTION_CHANGED"}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name;
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace vexlo::app
