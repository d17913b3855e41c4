// Latency of one recovery journal append through the mounted owner (the
// admission check, the leases, the line and its flush) on a 5 MB document,
// with the journal at 10 and at 2,000 lines, beside a plain O_APPEND write
// and fdatasync of the same line in the same folder. Prints p50 and p95 in
// milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "nle_packages/package_fixture.h"
#include "nle_saving/saving_fixture.h"
#include "vexlo/nle/packages/document_recovery.h"
#include "vexlo/nle/packages/package_create.h"
#include "vexlo/nle/saving/package_writes.h"
#include "vexlo/nle/saving/write_steps.h"

namespace vexlo::nle {

using vexlo::nle::packages::create_nle_package;
using vexlo::nle::packages::document_revision;
using vexlo::nle::packages::journal_record_text;
using vexlo::nle::saving::DocumentSessionRegistry;
using vexlo::nle::saving::NleDocumentOwners;
using vexlo::nle::saving::NleSavingServices;
using vexlo::nle::saving::check_document_session;
using vexlo::nle::saving::nle_append_recovery_journal;
using vexlo::nle::saving::nle_update_changed;
using vexlo::nle::saving::nle_update_mount;
using vexlo::nle::saving::session_window;

namespace {

using json::Value;
using Clock = std::chrono::steady_clock;

struct Figures {
  double p50 = 0, p95 = 0;
};

// Takes a copy, so sorting leaves the caller's samples in order. Needs at least one sample. With
// 40, p50 is index 20 and p95 is index 40 * 95 / 100 = 38, the second largest value.
Figures figures(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

// About 5 MB when written as a package stores it.
Value big_document() {
  Value doc = testing::valid_document(1);
  // 26,000 assets at a little under 200 bytes each make up the size; the running number keeps the
  // ids distinct, so no entry replaces another.
  for (int i = 0; i < 26000; ++i) {
    const std::string id = "big" + std::to_string(i);
    doc["assets"][id] = {{"id", id}, {"kind", "video"}, {"fingerprint", {{"partialSha256", std::string(64, 'a')}}},
                         {"durationUs", 1000000 + i}};
  }
  return doc;
}

// One mounted document and the state its edits carry forward. owner is the value nle_update_mount
// returned and goes with each change report. generation starts at 1 and edit raises it before
// reporting, so the first edit reports 2.
struct Run {
  NleSavingServices s;
  std::filesystem::path package;
  std::string owner;
  Value doc;
  std::uint64_t generation = 1;
};

// The order matters: the services exist before the window is observed, the package before its path
// is resolved, and the journal is on disk before the session check and the mount. doc must already
// be at revision journal_lines + 1, so that the prepared lines are ones it holds.
void setup(Run& run, const std::filesystem::path& dir, const std::string& name, const Value& doc,
           std::uint64_t journal_lines) {
  run.s.safety = std::make_shared<update_safety::UpdateSafety>(update_safety::new_update_safety());
  run.s.inventory = std::make_shared<update_safety::RuntimeWindowInventory>(*run.s.safety);
  run.s.owners = std::make_shared<NleDocumentOwners>();
  run.s.sessions = std::make_shared<DocumentSessionRegistry>();
  (void)run.s.inventory->observe("nle-editor");
  (void)create_nle_package(dir / name, doc);
  // canonical throws for a path that does not exist, so this has to follow the package's creation.
  // Later calls all use this resolved path.
  run.package = std::filesystem::canonical(dir / (name + ".vexlo"));
  // Lines the saved document already holds: a rebuild reads and skips them.
  std::string journal;
  // Revisions run from 2 to journal_lines + 1: 1,990 lines end at revision 1991, and 0 lines leave
  // an empty journal.
  for (std::uint64_t r = 2; r < 2 + journal_lines; ++r) journal += journal_record_text(testing::add_asset_patch(r), r) + "\n";
  testing::write_text(run.package / "recovery/journal.jsonl", journal);
  (void)check_document_session(*run.s.sessions, *session_window(run.s, "nle-editor"), doc, run.package);
  run.owner = *nle_update_mount(run.s, "nle-editor", run.package.string(), 1, doc, true);
  run.doc = doc;
}

// One edit: reported (not timed), then appended (timed).
double edit(Run& run) {
  // The revision follows from the document kept in run, so successive edits number their records
  // without gaps: a document at 1991 gives 1992, then 1993.
  const std::uint64_t revision = *document_revision(run.doc) + 1;
  run.doc = testing::edited(std::move(run.doc), revision);
  (void)nle_update_changed(run.s, "nle-editor", run.owner, ++run.generation, run.doc, true);
  const auto start = Clock::now();
  auto appended = nle_append_recovery_journal(run.s, "nle-editor", run.package.string(), revision,
                                              testing::add_asset_patch(revision));
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!appended.ok()) std::fprintf(stderr, "append failed: %s\n", appended.error().code.c_str());
  return ms;
}

// The clock covers opening and closing as well as the write and the flush. O_CREAT lets the first
// call make the file, and later calls extend it.
double plain_append(const std::filesystem::path& file, const std::string& line) {
  const auto start = Clock::now();
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  (void)!::write(fd, line.data(), line.size());
  ::fdatasync(fd);
  ::close(fd);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, const Figures& f) { std::printf("%-44s p50 %7.2f ms   p95 %7.2f ms\n", what, f.p50, f.p95); }

}  // namespace

int run_bench() {
  // The folder is made under the current directory, so the disk measured is the one the bench is
  // started from. In a memory-backed temporary folder the flush would cost next to nothing.
  testing::TempDir dir(std::filesystem::current_path());
  const Value doc = big_document();
  std::printf("document: %zu bytes\n", json::to_pretty(doc).size());
  constexpr int kSamples = 40;
  std::vector<double> at10, at2000, plain10, plain2000;
  const std::filesystem::path plain = dir / "plain.jsonl";
  // Revision 12 is also the first sampled edit of the small run: the document starts at 1 and the
  // ten untimed edits take 2 to 11.
  const std::string line = journal_record_text(testing::add_asset_patch(12), 12) + "\n";
  {
    Run run;
    setup(run, dir.path(), "Small", doc, 0);
    for (int i = 0; i < 10; ++i) edit(run);  // the journal at 10 lines
    for (int i = 0; i < 10; ++i) plain_append(plain, line);
    // Owner and plain appends alternate, so a change in machine load falls on both series, and the
    // two files grow by one line together.
    for (int i = 0; i < kSamples; ++i) {
      at10.push_back(edit(run));
      plain10.push_back(plain_append(plain, line));
    }
  }
  {
    Value later = doc;
    // Raises the document in memory from revision 1 to 1991, matching the 1,990 journal lines
    // setup writes for revisions 2 to 1991. Ten real edits then bring the journal to 2,000.
    for (std::uint64_t r = 2; r <= 1991; ++r) later = testing::edited(std::move(later), r);
    Run run;
    setup(run, dir.path(), "Large", later, 1990);
    for (int i = 0; i < 10; ++i) edit(run);  // the journal at 2,000 lines
    // The plain file already has 50 lines from the first half (10 + 40), so 1,950 more bring it to
    // 2,000, level with the journal.
    for (int i = 0; i < 1950; ++i) plain_append(plain, line);
    for (int i = 0; i < kSamples; ++i) {
      at2000.push_back(edit(run));
      plain2000.push_back(plain_append(plain, line));
    }
  }
  report("owner append, journal at 10-50 lines", figures(at10));
  report("plain O_APPEND + fdatasync, 10-50 lines", figures(plain10));
  report("owner append, journal at 2,000-2,040 lines", figures(at2000));
  report("plain O_APPEND + fdatasync, 2,000-2,040 lines", figures(plain2000));
  return 0;
}

}  // namespace vexlo::nle

int main() { return vexlo::nle::run_bench(); }
