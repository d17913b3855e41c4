// The editor's camera upload through a real dispatcher: begin on a package,
// raw chunks with their headers in order, the limits, abort, and the
// section frozen for an update.
#include "upload_fixture.h"

#include <functional>
#include <stdexcept>

namespace vexlo::nle {

using vexlo::nle::webcam::WebcamSection;
using vexlo::nle::webcam::kWebcamChunkLimit;
using vexlo::nle::webcam::kWebcamSessionLimit;

namespace {

// Session 1 gets one chunk of the largest size, then a run of refused writes. The next accepted
// write starts at the same position, which shows that a refusal neither moves the count nor closes
// the session.
TEST_F(Upload, ChunksInOrderUntilTheAbort) {
  ASSERT_EQ(begin(dir / "Talk"), progress(1, 0)) << "the package extension is added";
  // The name joins the clock's microseconds, the session number and ".partial". The section
  // reserves the final name without that suffix, although nothing exists under it yet.
  const std::string spool = "webcam-1797501600123456-1.webm.partial";
  EXPECT_EQ(owned(), std::vector<std::string>{spool});
  EXPECT_EQ(section->destinations_in_use(),
            std::set<std::filesystem::path>{package / "media/owned/webcam-1797501600123456-1.webm"});

  const std::string big(kWebcamChunkLimit, 'w');
  EXPECT_EQ(write_at(big, 1, 0), progress(1, kWebcamChunkLimit)) << "16 MiB is one chunk";
  // The two numbers are the position sent and the position expected, here 0 against the 16777216
  // bytes already taken.
  EXPECT_EQ(write_at(big, 1, 0), "ERR Webcam attachment chunk is out of order (0/16777216)") << "sent twice";
  // This write and the empty one carry the right position, so size is the sole reason to refuse
  // them: 16777217 bytes is one too many, 0 too few.
  EXPECT_EQ(write_at(big + "x", 1, kWebcamChunkLimit), "ERR Webcam attachment chunk is empty or exceeds 16 MiB");
  EXPECT_EQ(write_at("", 1, kWebcamChunkLimit), "ERR Webcam attachment chunk is empty or exceeds 16 MiB");
  // Both headers accept a leading plus. Three bytes at 16777216 bring the count to 16777219, and
  // the file on disk must agree.
  EXPECT_EQ(write("abc", {{"x-vexlo-webcam-session", "+1"}, {"x-vexlo-webcam-position", "+16777216"}}),
            progress(1, kWebcamChunkLimit + 3))
      << "\"+1\" reads as 1";
  EXPECT_EQ(std::filesystem::file_size(package / "media/owned" / spool), kWebcamChunkLimit + 3);

  // Session 1 is still open here, so two sessions on one package can run side by side.
  ASSERT_EQ(begin(package), progress(2, 0));
  // Aborting session 1 deletes its spool and leaves that of session 2 alone.
  EXPECT_EQ(call("nle_abort_webcam_attachment", R"({"sessionId":1})"), "null");
  EXPECT_EQ(owned(), std::vector<std::string>{"webcam-1797501600123456-2.webm.partial"});
  // This is where session 1 would have continued, so the answer can come from nothing but the
  // closed session.
  EXPECT_EQ(write_at("x", 1, kWebcamChunkLimit + 3), "ERR Webcam attachment session is closed");
  EXPECT_EQ(call("nle_abort_webcam_attachment", R"({"sessionId":1})"), "null") << "aborted twice";
  // What remains is the reservation of session 2; the abort gave back that of session 1.
  EXPECT_EQ(section->destinations_in_use().size(), 1u);
}

TEST_F(Upload, HeadersAndBodies) {
  // Session 1 must be open for the rows that reach the position header, while 42 was not begun and
  // so reads as closed.
  ASSERT_EQ(begin(package), progress(1, 0));
  const auto with = [](const std::string& session, const std::string& position) {
    return Headers{{"x-vexlo-webcam-session", session}, {"x-vexlo-webcam-position", position}};
  };
  // A header that does not parse gets the same answer as one that is absent. 18446744073709551616
  // is 2^64, one above the largest 64-bit value, and must not wrap round to session 0.
  const struct {
    const char* name;
    Headers headers;
    std::string expected;
  } cases[] = {
      {"+42 is session 42", with("+42", "0"), "ERR Webcam attachment session is closed"},
      {"minus", with("-1", "0"), "ERR Missing webcam attachment session header"},
      {"a lone plus", with("+", "0"), "ERR Missing webcam attachment session header"},
      {"empty", with("", "0"), "ERR Missing webcam attachment session header"},
      {"a space", with("4 2", "0"), "ERR Missing webcam attachment session header"},
      {"past 64 bits", with("18446744073709551616", "0"), "ERR Missing webcam attachment session header"},
      {"no session", Headers{{"x-vexlo-webcam-position", "0"}}, "ERR Missing webcam attachment session header"},
      {"bad position", with("1", "x"), "ERR Missing webcam attachment position header"},
      {"no position", Headers{{"x-vexlo-webcam-session", "1"}}, "ERR Missing webcam attachment position header"},
  };
  for (const auto& c : cases) EXPECT_EQ(write("abc", c.headers), c.expected) << c.name;
  // Both headers are missing and the session is the one named, so it is read before the position.
  EXPECT_EQ(call("nle_write_webcam_attachment", "{}"), "ERR Missing webcam attachment session header")
      << "a JSON call carries no headers";
}

TEST_F(Upload, TheSessionEndsAtSixteenGibibytes) {
  ASSERT_EQ(begin(package), progress(1, 0));
  {
    // Setting the count by hand spares the test from writing 16 GiB. The block ends before the
    // next write, so the upload command runs with the lock free.
    std::lock_guard l(section->sessions_lock);
    section->sessions.at(1).bytes_written = kWebcamSessionLimit - 1;
  }
  // One byte is left and two are sent. The chunk is refused whole: the next write, at the same
  // position, still finds room for its single byte.
  EXPECT_EQ(write_at("ab", 1, kWebcamSessionLimit - 1), "ERR Webcam attachment exceeds 16 GiB");
  EXPECT_EQ(write_at("a", 1, kWebcamSessionLimit - 1), progress(1, kWebcamSessionLimit)) << "exactly 16 GiB";
  EXPECT_EQ(write_at("b", 1, kWebcamSessionLimit), "ERR Webcam attachment exceeds 16 GiB");
  EXPECT_EQ(call("nle_abort_webcam_attachment", R"({"sessionId":1})"), "null");
}

TEST_F(Upload, RefusedBeginsLeaveNothingAndTheFreezeHoldsBeginAndAbort) {
  std::filesystem::remove(package / "project.json");
  // The begin after << runs only when the expectation fails, because gtest evaluates the message
  // then; a passing run begins once here.
  EXPECT_TRUE(begin(package).starts_with("ERR read NLE document: ")) << begin(package);
  EXPECT_FALSE(std::filesystem::exists(package / "media")) << "no folder before the document reads";
  // "{}" parses as JSON but is no valid document, so this begin gets past reading and stops at
  // validation, again before any folder is made.
  testing::write_text(package / "project.json", "{}");
  const std::string invalid = begin(package);
  EXPECT_TRUE(invalid.starts_with("ERR ") && invalid != "ERR ") << "an invalid document: " << invalid;
  EXPECT_FALSE(std::filesystem::exists(package / "media"));
  testing::write_text(package / "project.json", json::to_compact(testing::valid_document(3)));

  ASSERT_EQ(begin(package), progress(1, 0)) << "the refused begins took no id";
  // The refused freeze must not leave the section half frozen: the write and the abort that follow
  // still go through.
  EXPECT_EQ(text_of_error(section->freeze_for_update().error()), "NLE_UPDATE_WEBCAM_BUSY") << "a session is open";
  EXPECT_EQ(write_at("abc", 1, 0), progress(1, 3));
  EXPECT_EQ(call("nle_abort_webcam_attachment", R"({"sessionId":1})"), "null");
  EXPECT_EQ(section->active_operations(), 0u);
  EXPECT_FALSE(section->cleanup_unconfirmed());
  // The value returned by a successful freeze has to be kept, since release_freeze takes it back.
  auto frozen = section->freeze_for_update();
  ASSERT_TRUE(frozen.ok()) << text_of_error(frozen.error());
  EXPECT_EQ(begin(package), "ERR NLE_UPDATE_WEBCAM_FROZEN");
  // Session 1 is already gone, and unfrozen this call would answer null as in the first test. The
  // error shows that the freeze is checked before the session is looked up.
  EXPECT_EQ(call("nle_abort_webcam_attachment", R"({"sessionId":1})"), "ERR NLE_UPDATE_WEBCAM_FROZEN");
  EXPECT_EQ(call("nle_finish_webcam_attachment", R"({"sessionId":1})"), "ERR NLE_UPDATE_WEBCAM_FROZEN");
  section->release_freeze(*frozen);
  // The id is 2, so the begin refused during the freeze used up no number.
  EXPECT_EQ(begin(package), progress(2, 0));
  EXPECT_FALSE(section->cleanup_unconfirmed());
}

// An operation that an exception ends midway leaves its clean-up unknown:
// the section stays unfreezable for the run. One that ends normally, also
// while an outer exception is already unwinding, does not.
TEST_F(Upload, AnExceptionThroughTheOperationLeavesItsCleanupUnconfirmed) {
  // The third row keeps the check honest: asking merely whether some exception is in flight would
  // mark that operation as failed, though it ended normally.
  struct Case {
    const char* name;
    bool throw_inside;
    bool outer_unwinding;
    bool unconfirmed;
  } cases[] = {
      {"plain end", false, false, false},
      {"exception through the operation", true, false, true},
      {"operation run by a destructor during unwinding", false, true, false},
  };
  for (const Case& c : cases) {
    // The unconfirmed mark stays for the life of a section, so a shared one would carry it from
    // the second row into the third.
    WebcamSection own;  // a section of its own per case
    auto operation = [&] {
      // The admission counts as active while this object lives, and leaving the lambda by return
      // or by exception ends it.
      auto admitted = own.admit();
      ASSERT_TRUE(admitted.ok());
      EXPECT_EQ(own.active_operations(), 1u);
      if (c.throw_inside) throw std::runtime_error("midway");
    };
    struct DuringUnwinding {
      std::function<void()> run;
      // A destructor is noexcept by default, so an operation that threw here would end the
      // program. No row may set both throw_inside and outer_unwinding.
      ~DuringUnwinding() { run(); }
    };
    try {
      if (c.outer_unwinding) {
        // Built before the throw, this object is destroyed while "outer" unwinds, and the
        // operation runs then. The plain call below is not reached in that case.
        DuringUnwinding late{operation};
        throw std::runtime_error("outer");
      }
      operation();
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(own.active_operations(), 0u) << c.name;
    EXPECT_EQ(own.cleanup_unconfirmed(), c.unconfirmed) << c.name;
    // No operation is active in any row by now, so a refused freeze comes from the unconfirmed
    // mark alone.
    EXPECT_EQ(own.freeze_for_update().ok(), !c.unconfirmed) << c.name;
  }
}

}  // namespace
}  // namespace vexlo::nle
