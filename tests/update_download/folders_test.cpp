// The protected record folders under the enrollment store, the repairs of
// interrupted writes, and a download killed part way.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "download_fixture.h"
#include "vexlo/platform/secret_store.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/piece_fanout.h"
#include "vexlo/updater/record_checks.h"

namespace vexlo::updater::testing {
namespace {

const std::string kPolicy(64, 'a');

template <class T>
int code_of(const Result<T>& r) {
  return r.ok() ? 255 : fault_value(r.error());
}

class Folders : public DownloadFixture {
 protected:
  stdfs::path folder(const std::string& name) { return root / name; }
  std::string policy() const { return *release_policy_digest(channel().policy); }
};

TEST_F(Folders, PayloadLimitsLocksAndKeys) {
  EXPECT_EQ(code_of(ProtectedFolder::create(folder("empty"), kPolicy, "")), 10);
  EXPECT_EQ(code_of(ProtectedFolder::create(folder("large"), kPolicy, std::string(16385, 'x'))), 10);
  EXPECT_FALSE(stdfs::exists(folder("large") / "payload.bin"));
  auto made = ProtectedFolder::create(folder("full"), kPolicy, std::string(16384, 'x'));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made->read(), std::string(16384, 'x'));
  EXPECT_EQ(code_of(made->write("")), 10);
  EXPECT_EQ(code_of(made->write(std::string(16385, 'y'))), 10);
  EXPECT_EQ(code_of(made->write("second")), 255);
  // Held: a second opener is refused at once; an existing folder is not made again.
  EXPECT_EQ(code_of(ProtectedFolder::open(folder("full"), kPolicy)), 11);
  EXPECT_EQ(code_of(ProtectedFolder::create(folder("full"), kPolicy, "x")), 10);
  made = Result<ProtectedFolder>(update_fault(UpdateFault::Io));
  // Another policy's key does not open it; a key in capitals is no key.
  EXPECT_EQ(code_of(ProtectedFolder::open(folder("full"), std::string(64, 'b'))), 10);
  EXPECT_EQ(code_of(ProtectedFolder::open(folder("full"), std::string(64, 'A'))), 20);
  auto reopened = ProtectedFolder::open(folder("full"), kPolicy);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(*reopened->read(), "second");
  struct stat st {};
  ASSERT_EQ(::stat(folder("full").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Folders, MarkerRefusesUntilTheRecordIsProvedWhole) {
  { ASSERT_TRUE(ProtectedFolder::create(folder("f"), kPolicy, "{\"ok\":1}").ok()); }
  std::ofstream(folder("f") / "pending-commit") << "replacement pending\n";
  std::ofstream(folder("f") / "0123456789abcdef0123456789abcdef.payload-tmp") << "half";
  EXPECT_EQ(code_of(ProtectedFolder::open(folder("f"), kPolicy)), 16);
  auto refuse = [](std::string_view) { return false; };
  EXPECT_EQ(code_of(ProtectedFolder::open(folder("f"), kPolicy, refuse)), 16);
  EXPECT_TRUE(stdfs::exists(folder("f") / "pending-commit"));
  auto whole = [](std::string_view payload) { return payload == "{\"ok\":1}"; };
  auto repaired = ProtectedFolder::open(folder("f"), kPolicy, whole);
  ASSERT_TRUE(repaired.ok());
  EXPECT_EQ(*repaired->read(), "{\"ok\":1}");
  EXPECT_FALSE(stdfs::exists(folder("f") / "pending-commit"));
  EXPECT_FALSE(stdfs::exists(folder("f") / "0123456789abcdef0123456789abcdef.payload-tmp"));
}

int repair_events() {
  const auto session = runtime::diagnostics_session_folder();
  if (!session) return -1;
  int count = 0;
  std::ifstream events(stdfs::path(*session) / "events.jsonl");
  for (std::string line; std::getline(events, line);)
    count += line.find("\"protected-folder-repaired\"") != std::string::npos;
  return count;
}

// A start after a journal write was cut short between its marker and its
// end: the payload is one whole record (the rename happened or not), so the
// store keeps it, removes the marker and the temporary, and records the
// repair once. A payload that no longer opens keeps the marker and the
// refusal.
TEST_F(Folders, InterruptedJournalWriteIsRepairedAtTheNextStart) {
  runtime::init_runtime_diagnostics();
  ASSERT_EQ(repair_events(), 0);
  { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
  const stdfs::path journal = root / std::string(kJournalFolderName);
  const stdfs::path temporary = journal / ("0123456789abcdef0123456789abcdef" + std::string(kPayloadTempSuffix));
  std::ofstream(journal / std::string(kMarkerName)) << "replacement pending\n";
  std::ofstream(temporary) << "half";
  {
    auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
    ASSERT_TRUE(store.ok()) << code_of(store);
    EXPECT_TRUE(std::holds_alternative<Established>((*store)->record().stage.value));
  }
  EXPECT_FALSE(stdfs::exists(journal / std::string(kMarkerName)));
  EXPECT_FALSE(stdfs::exists(temporary));
  EXPECT_EQ(repair_events(), 1);

  std::ofstream(journal / std::string(kMarkerName)) << "replacement pending\n";
  std::ofstream(journal / std::string(kPayloadName), std::ios::binary | std::ios::trunc) << "garbage";
  EXPECT_EQ(code_of(EnrollmentStore::enroll(root, kRunningHead, channel())), 1);
  EXPECT_TRUE(stdfs::exists(journal / std::string(kMarkerName)));
  EXPECT_EQ(repair_events(), 1);
}

TEST_F(Folders, ForeignRewriteOfTheJournalIsCaught) {
  auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok());
  // Another writer with the same user key and label puts another record.
  EnrollmentRecord other = (*store)->record();
  other.stage = Stage{BootstrapPending{}};
  auto secrets = platform::SecretStore::for_current_user();
  ASSERT_TRUE(secrets.ok());
  auto blob = secrets->protect(*write_enrollment_record(other), "vexlo.updater.checkpoint.v1:" + policy());
  ASSERT_TRUE(blob.ok());
  const stdfs::path payload = root / std::string(kJournalFolderName) / "payload.bin";
  std::ofstream(payload, std::ios::binary | std::ios::trunc) << *blob;
  EXPECT_EQ(code_of((*store)->check()), 2);
  EXPECT_EQ(code_of((*store)->candidate_absent()), 2);
  // Bytes that no longer open: 1.
  std::ofstream(payload, std::ios::binary | std::ios::trunc) << "garbage";
  EXPECT_EQ(code_of((*store)->check()), 1);
}

TEST_F(Folders, JournalAloneCompletesItsCreation) {
  const stdfs::path canonical = stdfs::canonical(root);
  EnrollmentRecord bootstrap{1, policy(), canonical / std::string(kCheckpointFolderName), kRunningHead, kRunningHead,
                             std::nullopt, Stage{BootstrapPending{}}};
  { ASSERT_TRUE(ProtectedFolder::create(root / std::string(kJournalFolderName), policy(),
                                        *write_enrollment_record(bootstrap)).ok()); }
  auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok()) << int(fault_value(store.error()));
  EXPECT_TRUE(std::holds_alternative<Established>((*store)->record().stage.value));
  EXPECT_TRUE(stdfs::exists(checkpoint() / "payload.bin"));
}

// The guardian opens the store the program made and nothing else: no
// store, half a store or an interrupted creation is refused with the
// inconsistent code and left exactly as found.
TEST_F(Folders, TheGuardianOpensOnlyACompleteStore) {
  const stdfs::path journal = root / std::string(kJournalFolderName);
  EXPECT_EQ(code_of(EnrollmentStore::open_for_guardian(root, kRunningHead, channel())), 2);
  EXPECT_FALSE(stdfs::exists(journal));
  EXPECT_FALSE(stdfs::exists(checkpoint()));

  const stdfs::path canonical = stdfs::canonical(root);
  EnrollmentRecord bootstrap{1, policy(), canonical / std::string(kCheckpointFolderName), kRunningHead, kRunningHead,
                             std::nullopt, Stage{BootstrapPending{}}};
  { ASSERT_TRUE(ProtectedFolder::create(journal, policy(), *write_enrollment_record(bootstrap)).ok()); }
  EXPECT_EQ(code_of(EnrollmentStore::open_for_guardian(root, kRunningHead, channel())), 2);
  EXPECT_FALSE(stdfs::exists(checkpoint()));

  // The program completes the creation; then the guardian may open it.
  { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
  auto store = EnrollmentStore::open_for_guardian(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok()) << code_of(store);
  EXPECT_TRUE(std::holds_alternative<Established>((*store)->record().stage.value));
}

// A write cut short before the guardian starts leaves its marker; the
// guardian keeps either folder in recovery (reported as the journal's or
// the baseline's read failure) and leaves the marker for the program's next
// start, which proves the record whole and clears it.
TEST_F(Folders, TheGuardianLeavesALeftoverMarkerInRecovery) {
  { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
  for (const stdfs::path& folder : {root / std::string(kJournalFolderName), checkpoint()}) {
    SCOPED_TRACE(folder.filename().string());
    const stdfs::path marker = folder / std::string(kMarkerName);
    std::ofstream(marker) << "replacement pending\n";
    EXPECT_EQ(code_of(EnrollmentStore::open_for_guardian(root, kRunningHead, channel())), 1);
    EXPECT_TRUE(stdfs::exists(marker));
    { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
    EXPECT_FALSE(stdfs::exists(marker));
    EXPECT_TRUE(EnrollmentStore::open_for_guardian(root, kRunningHead, channel()).ok());
  }
}

TEST_F(Folders, KilledDownloadRestartsFromTheFirstByte) {
  // Four of the download's write blocks, trickled: the file holds the first
  // block seconds before the body ends, so the kill lands mid-body (a single
  // block's installer is written only once its body is whole).
  std::string large;
  for (std::size_t i = 0; i < 4 * PieceFanout::kBlockBytes; i += installer().size()) large += installer();
  ManifestFields large_fields = fields({});
  large_fields.artifact_signature = encode_base64(sign(keys.artifact_key, large));
  large_fields.sha256 = sha256_hex(large);
  large_fields.size = std::to_string(large.size());
  serve(envelope(large_fields), "0.5.105", large, "exact", "trickle");
  { ASSERT_TRUE(EnrollmentStore::enroll(root, kRunningHead, channel()).ok()); }
  const std::string child = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/tests/update_download_child";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(child.c_str(), child.c_str(), root.c_str(), server.endpoint().c_str(), server.ca.c_str(),
            keys.envelope_key.text_box.c_str(), keys.artifact_key.text_box.c_str(), nullptr);
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // Killed once its temporary file holds part of the installer, and only
  // part of it.
  std::uintmax_t held = 0;
  for (;;) {
    if (stdfs::exists(checkpoint()))
      for (const auto& e : stdfs::directory_iterator(checkpoint()))
        if (is_partial_download_name(e.path().filename().string())) held = stdfs::file_size(e.path());
    if (held > 0) break;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the child ended first";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_LT(held, large.size());
  EXPECT_TRUE(has_partial());
  EXPECT_FALSE(stdfs::exists(checkpoint() / "candidate.artifact"));

  serve(envelope(large_fields), "0.5.105", large);
  server.clear_requests();
  auto store = EnrollmentStore::enroll(root, kRunningHead, channel());
  ASSERT_TRUE(store.ok());
  EXPECT_FALSE(has_partial());
  EXPECT_FALSE((*store)->slot().baseline_record().floor);
  auto g = (*store)->begin_download();
  ASSERT_TRUE(g.ok()) << code_of(g);
  ASSERT_EQ(code_of((*store)->run_download(*g)), 255);
  ASSERT_EQ(code_of((*store)->promote(*g)), 255);
  // One request for the whole installer, no range asked, verified like any
  // other.
  EXPECT_EQ(server.requests(), "/beta/latest.json\n" + artifact_path("0.5.105") + "\n");
  EXPECT_TRUE(read(checkpoint() / "candidate.artifact") == large);
  EXPECT_EQ(checkpoint_names(),
            (std::vector<std::string>{"candidate.artifact", "candidate.envelope", "folder.lock", "payload.bin"}));
}

}  // namespace
}  // namespace vexlo::updater::testing
