// A created package's canonical path recorded in the session of the window
// that created it.
#include <gtest/gtest.h>

#include "saving_fixture.h"
#include "vexlo/nle/saving/document_sessions.h"

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::saving::DocumentIdentity;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::DocumentWriteGuard;
using vexlo::nle::saving::bind_created_session_path;
using vexlo::nle::saving::kNleDocumentClass;
using vexlo::nle::saving::register_created_document_session;
using vexlo::nle::saving::resolve_window_document_session;
using vexlo::nle::saving::session_window;

namespace {

using json::Value;
using testing::valid_document;

// The window is observed by the base fixture, so each test starts with a live editor window whose
// session does not yet know any document.
struct SessionBind : testing::SavingFixture {
  // The guard of a document created at dir/<name>.vexlo, and its canonical path.
  std::pair<DocumentWriteGuard, std::filesystem::path> create(const std::string& name, const Value& doc) {
    auto window = session_window(s, "nle-editor");
    EXPECT_TRUE(window.ok());
    // The session is told of the document before its package exists, so the path given here is the
    // plain one. `canonical` below throws for a path that is not on disk, which is why it comes
    // after the package is created.
    auto guard = register_created_document_session(*s.sessions, *window, doc, dir / (name + ".vexlo"));
    EXPECT_TRUE(guard.ok()) << guard.error().code;
    EXPECT_TRUE(create_nle_package(dir / name, doc).ok());
    return {std::move(guard).value(), std::filesystem::canonical(dir / (name + ".vexlo"))};
  }
};

TEST_F(SessionBind, RecordsThePathWhileTheWindowLives) {
  Value doc = valid_document(1);
  auto [guard, canonical] = create("Film", doc);
  EXPECT_EQ(text(bind_created_session_path(*s.sessions, guard, canonical)), "ok");
  auto window = session_window(s, "nle-editor");
  // Looks the session up again from the window, to show that the path landed in the window's own
  // session and not just in the guard.
  auto session = resolve_window_document_session(*s.sessions, *window);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(s.sessions->lookup_session_document_path(*session, {"doc-1", kNleDocumentClass}), canonical);
  // A bound path stays bound: the same guard cannot be pointed at a second place afterwards.
  EXPECT_EQ(text(bind_created_session_path(*s.sessions, guard, dir / "Other.vexlo")), "REELS_DOCUMENT_CONFLICT");
}

TEST_F(SessionBind, RefusedOnceTheWindowClosed) {
  Value doc = valid_document(1);
  auto [guard, canonical] = create("Film", doc);
  auto window = session_window(s, "nle-editor");
  auto session = resolve_window_document_session(*s.sessions, *window);
  ASSERT_TRUE(session.ok());
  // The guard outlives the session it came from. Holding it is not enough to bind: the package is
  // already on disk, but the path is refused because the session is gone.
  s.sessions->close_window_session(*session);
  EXPECT_EQ(text(bind_created_session_path(*s.sessions, guard, canonical)), "REELS_SESSION_CLOSED_AFTER_SAVE");
}

// A save to a new place moves the guard with the document: the guard then
// claims no other place for it, but takes that one.
TEST_F(SessionBind, ASavedPathIsTheGuardsPath) {
  auto registry = std::make_shared<DocumentSessionRegistry>();
  auto opened = registry->open_window_session("nle:nle-editor:7");
  ASSERT_TRUE(opened.ok());
  const DocumentIdentity identity{"doc-1", kNleDocumentClass};
  // The document must be in the session before a write of it can begin. Both calls pass no path,
  // so the guard starts without one.
  ASSERT_TRUE(registry->register_session_document(opened->session, identity, std::nullopt).ok());
  auto guard = registry->begin_document_write(opened->session, identity, std::nullopt);
  ASSERT_TRUE(guard.ok());
  EXPECT_FALSE(guard->path().has_value());
  ASSERT_TRUE(registry->record_saved_document_path(*guard, dir / "Film.vexlo").ok());
  EXPECT_TRUE(guard->path().has_value());
  EXPECT_EQ(text(registry->claim_document_path(*guard, dir / "Other.vexlo")), "REELS_DOCUMENT_PATH_MISMATCH");
  EXPECT_EQ(text(registry->claim_document_path(*guard, dir / "Film.vexlo")), "ok");
  // The refused claim of Other.vexlo left the record alone. No package is written in this test, so
  // the path is compared just as it was given.
  EXPECT_EQ(registry->lookup_session_document_path(opened->session, identity), dir / "Film.vexlo");
}

}  // namespace
}  // namespace vexlo::nle
