// The enrollment store and its verified download against a loopback HTTPS
// feed: enrollment, the check, the download to a published candidate, the
// resumption after a restart, cancellation, and a table of tampered,
// replayed, downgraded and misbehaving releases of which none is accepted.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "download_fixture.h"
#include "vexlo/runtime/diagnostics.h"
#include "vexlo/updater/piece_fanout.h"

namespace vexlo::updater::testing {
namespace {

using Store = std::shared_ptr<EnrollmentStore>;

Store enroll(const stdfs::path& root, const ReleaseChannel& channel) {
  auto store = EnrollmentStore::enroll(root, kRunningHead, channel);
  EXPECT_TRUE(store.ok()) << (store.ok() ? "" : std::string(fault_name(store.error())));
  return store.ok() ? *store : nullptr;
}

int code(UpdateFault f) { return fault_value(f); }
int code(const Error& refused) { return fault_value(refused); }

template <class T>
int code_of(const Result<T>& r) {
  return r.ok() ? 255 : code(r.error());
}

// One whole attempt as the worker makes it: open, download, promote or retire.
int download_once(EnrollmentStore& store) {
  auto g = store.begin_download();
  if (!g) return code(g.error());
  auto downloaded = store.run_download(*g);
  if (!downloaded) {
    EXPECT_TRUE(store.retire_download(*g).ok());
    return code(downloaded.error());
  }
  if (!*downloaded) {
    EXPECT_TRUE(store.retire_download(*g).ok());
    return 0;
  }
  return code_of(store.promote(*g));
}

class Download : public DownloadFixture {};

TEST_F(Download, EnrollsAndRefusesASecondHolder) {
  Store store = enroll(root, channel());
  ASSERT_TRUE(store);
  EXPECT_TRUE(std::holds_alternative<Established>(store->record().stage.value));
  EXPECT_EQ(store->record().installed_head, kRunningHead);
  EXPECT_FALSE(store->record().installed_receipt);
  EXPECT_FALSE(store->slot().baseline_record().floor);
  EXPECT_EQ(code_of(store->candidate_absent()), 255);
  EXPECT_TRUE(*store->candidate_absent());
  EXPECT_EQ(code_of(EnrollmentStore::enroll(root, kRunningHead, channel())), 11);
  store.reset();
  EXPECT_TRUE(enroll(root, channel()));
  EXPECT_EQ(code_of(EnrollmentStore::enroll("relative/root", kRunningHead, channel())), 0);

  // Only one of the two folders (one that holds a record), or the reserved
  // name: 2. A folder without any record is a creation cut short and is
  // made again.
  const stdfs::path half = scratch_dir() / "half-root";
  stdfs::remove_all(half);
  stdfs::create_directories(half / std::string(kCheckpointFolderName));
  std::ofstream(half / std::string(kCheckpointFolderName) / std::string(kPayloadName)) << "x";
  EXPECT_EQ(code_of(EnrollmentStore::enroll(half, kRunningHead, channel())), 2);
  const stdfs::path reserved = scratch_dir() / "reserved-root";
  stdfs::remove_all(reserved);
  stdfs::create_directories(reserved);
  std::ofstream(reserved / std::string(kReservedEnrollmentName)) << "x";
  EXPECT_EQ(code_of(EnrollmentStore::enroll(reserved, kRunningHead, channel())), 2);
}

TEST_F(Download, CheckFindsTheReleaseOrNothing) {
  serve(envelope(fields({})));
  Store store = enroll(root, channel());
  auto g = store->begin_download();
  ASSERT_TRUE(g.ok());
  auto checked = store->run_check(*g);
  ASSERT_TRUE(checked.ok()) << code(checked.error());
  ASSERT_TRUE(*checked);
  EXPECT_EQ((*checked)->version, "0.5.105");
  EXPECT_EQ((*checked)->bytes, installer().size());
  EXPECT_TRUE(store->retire_download(*g).ok());
  EXPECT_EQ(server.requests(), "/beta/latest.json\n");

  serve("", "0.5.105", installer(), "204");
  g = store->begin_download();
  ASSERT_TRUE(g.ok());
  checked = store->run_check(*g);
  ASSERT_TRUE(checked.ok());
  EXPECT_FALSE(*checked);
  EXPECT_TRUE(store->retire_download(*g).ok());
  EXPECT_EQ(store->download_status()->phase, SlotPhase::Idle);
}

TEST_F(Download, DownloadPublishesThenResumesAfterARestart) {
  const std::string served = envelope(fields({}));
  serve(served);
  {
    Store store = enroll(root, channel());
    ASSERT_EQ(download_once(*store), 255);
    auto status = store->download_status();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->phase, SlotPhase::Ready);
    EXPECT_EQ(status->version, "0.5.105");
    EXPECT_EQ(status->bytes, installer().size());
    EXPECT_EQ(read(checkpoint() / "candidate.artifact"), installer());
    EXPECT_EQ(read(checkpoint() / "candidate.envelope"), served);
    EXPECT_FALSE(has_partial());
    const auto* pending = std::get_if<InstallPending>(&store->record().stage.value);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->target.head.version, "0.5.105");
    ASSERT_TRUE(store->slot().baseline_record().floor);
    EXPECT_EQ(store->slot().baseline_record().floor->sequence, 105u);
    EXPECT_EQ(code_of(store->candidate_absent()), 255);
    EXPECT_FALSE(*store->candidate_absent());
  }
  // The next start finds the pending install and resumes it without
  // fetching anything.
  server.clear_requests();
  Store store = enroll(root, channel());
  ASSERT_TRUE(store);
  EXPECT_FALSE(*store->candidate_absent());
  EXPECT_EQ(code_of(store->begin_download()), 13);
  auto resumed = store->resume_pending();
  ASSERT_TRUE(resumed.ok()) << code(resumed.error());
  EXPECT_EQ(store->download_status()->phase, SlotPhase::Ready);
  EXPECT_EQ(server.requests(), "");

  // An artifact left without its envelope: the feed's envelope is proved
  // against it and written.
  store.reset();
  stdfs::remove(checkpoint() / "candidate.envelope");
  store = enroll(root, channel());
  ASSERT_TRUE(store);
  ASSERT_EQ(code_of(store->resume_pending()), 255);
  EXPECT_EQ(read(checkpoint() / "candidate.envelope"), served);
  EXPECT_EQ(server.requests(), "/beta/latest.json\n");
}

// A crash leaves the download's temporary file behind: exactly that name
// form is removed (and recorded) when the store opens, so the downloader is
// never refused for ever; any other name is foreign and refuses the store.
TEST_F(Download, LeftoverPartialIsRemovedAtTheStart) {
  ::setenv("XDG_DATA_HOME", (root / "diagnostics").c_str(), 1);
  runtime::init_runtime_diagnostics();
  const auto session = runtime::diagnostics_session_folder();
  ASSERT_TRUE(session);
  auto removal_events = [&] {
    int count = 0;
    std::ifstream events(stdfs::path(*session) / "events.jsonl");
    for (std::string line; std::getline(events, line);)
      count += line.find("\"partial-download-removed\"") != std::string::npos;
    return count;
  };
  { ASSERT_TRUE(enroll(root, channel())); }
  for (const char* name : {"vexlo-verified-download-AbC123.partial", "vexlo-verified-download-zzzzzz.partial",
                           "vexlo-verified-download-000000.partial"})
    std::ofstream(checkpoint() / name) << "half";
  Store store = enroll(root, channel());
  ASSERT_TRUE(store);
  EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
  EXPECT_EQ(removal_events(), 3);
  store.reset();

  // Near misses are not the download's own files: kept, and the store
  // refuses to open.
  for (const char* name : {"vexlo-verified-download-AbC12.partial", "vexlo-verified-download-AbC1234.partial",
                           "vexlo-verified-download-AbC12-.partial", "vexlo-verified-download-AbC123.partia",
                           "Vexlo-verified-download-AbC123.partial", "vexlo-verified-download-AbC123.partial.x",
                           "other.bin"}) {
    SCOPED_TRACE(name);
    std::ofstream(checkpoint() / name) << "x";
    EXPECT_EQ(code_of(EnrollmentStore::enroll(root, kRunningHead, channel())), 1);
    EXPECT_TRUE(stdfs::exists(checkpoint() / name));
    stdfs::remove(checkpoint() / name);
  }
  EXPECT_EQ(removal_events(), 3);
  EXPECT_TRUE(enroll(root, channel()));
}

TEST_F(Download, CancelMidBodyLeavesNothing) {
  serve(envelope(fields({})), "0.5.105", installer(), "exact", "trickle");
  Store store = enroll(root, channel());
  auto g = store->begin_download();
  ASSERT_TRUE(g.ok());
  std::optional<Result<bool>> outcome;
  std::thread task([&] { outcome.emplace(store->run_download(*g)); });
  for (;;) {
    auto progress = store->download_progress();
    if (progress.ok() && progress->received > 0) {
      EXPECT_EQ(progress->total, installer().size());
      EXPECT_LT(progress->received, installer().size());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(code_of(store->cancel_download(*g + 1)), 12);
  EXPECT_TRUE(store->cancel_download(*g).ok());
  task.join();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(code_of(*outcome), 12);
  EXPECT_EQ(store->download_status()->phase, SlotPhase::Cancelled);
  EXPECT_TRUE(store->retire_download(*g).ok());
  EXPECT_FALSE(has_partial());
  EXPECT_FALSE(store->slot().baseline_record().floor);
}

// The client talks to the feed itself: the proxy variables of the
// environment are ignored, and a server the trusted CAs do not vouch for is
// refused before anything is written.
TEST_F(Download, ProxyVariablesIgnoredAndUntrustedServerRefused) {
  serve(envelope(fields({})));
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  {
    Store store = enroll(root, channel());
    EXPECT_EQ(download_once(*store), 255);
    EXPECT_EQ(read(checkpoint() / "candidate.artifact"), installer());
  }
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);

  const stdfs::path second = root / "system-ca";
  stdfs::create_directories(second);
  ReleaseChannel system_ca = channel();
  system_ca.http.ca_bundle.reset();
  server.clear_requests();
  Store store = enroll(second, system_ca);
  ASSERT_TRUE(store);
  EXPECT_EQ(download_once(*store), 5);
  EXPECT_EQ(server.requests(), "");
  EXPECT_FALSE(store->slot().baseline_record().floor);
  EXPECT_TRUE(*store->candidate_absent());
}

TEST_F(Download, StallEndsWithTimeout) {
  serve(envelope(fields({})), "0.5.105", installer(), "exact", "stall");
  Store store = enroll(root, channel(std::chrono::milliseconds(1500)));
  EXPECT_EQ(download_once(*store), 6);
  EXPECT_FALSE(has_partial());
}

// The real limit: a server silent for 31 s in the middle of the body ends
// the download with 6, leaves nothing, and the next attempt goes through.
TEST_F(Download, ThirtyOneSecondStallIsRefused) {
  serve(envelope(fields({})), "0.5.105", installer(), "exact", "stall31");
  Store store = enroll(root, channel());
  EXPECT_EQ(download_once(*store), 6);
  EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
  EXPECT_FALSE(store->slot().baseline_record().floor);
  serve(envelope(fields({})));
  EXPECT_EQ(download_once(*store), 255);
  EXPECT_EQ(read(checkpoint() / "candidate.artifact"), installer());
}

// Only a stall ends a request: a download that takes several times the
// piece limit, each piece on time, is published.
TEST_F(Download, SlowSteadyDownloadOutlastsThePieceLimit) {
  serve(envelope(fields({})), "0.5.105", installer(), "exact", "slow");
  const std::chrono::milliseconds limit(3000);
  Store store = enroll(root, channel(limit));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(download_once(*store), 255);
  // 16 pieces 0.3 s apart: the whole took longer than one piece may.
  EXPECT_GT(std::chrono::steady_clock::now() - start, limit);
  EXPECT_EQ(read(checkpoint() / "candidate.artifact"), installer());
}

// The resumption's feed request has the same limits: a stalled feed ends it
// with 6 and writes nothing, and a later resumption completes.
TEST_F(Download, StalledFeedEndsTheResumption) {
  const std::string served = envelope(fields({}));
  serve(served);
  { ASSERT_EQ(download_once(*enroll(root, channel())), 255); }
  stdfs::remove(checkpoint() / "candidate.envelope");
  serve(served, "0.5.105", installer(), "stall");
  {
    Store store = enroll(root, channel(std::chrono::milliseconds(1500)));
    ASSERT_TRUE(store);
    EXPECT_EQ(code_of(store->resume_pending()), 6);
    EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"candidate.artifact", "folder.lock", "payload.bin"}));
  }
  serve(served);
  Store store = enroll(root, channel());
  ASSERT_TRUE(store);
  ASSERT_EQ(code_of(store->resume_pending()), 255);
  EXPECT_EQ(read(checkpoint() / "candidate.envelope"), served);
  EXPECT_EQ(store->download_status()->phase, SlotPhase::Ready);
}

// Every row is served on its own; none may leave a candidate, a partial
// file or a raised floor.
TEST_F(Download, TamperedReleasesAreNeverAccepted) {
  const ReleaseFixture& k = keys;
  auto flip = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 1);
    return s;
  };
  const std::string good = envelope(fields({}));
  auto json_member = [&](const std::string& env, const std::string& key) {
    auto v = json::parse_value(env);
    return (*v)[key].get<std::string>();
  };
  auto rebuilt = [&](const std::string& payload_b64, const std::string& signature_b64) {
    return "{\"payload\":\"" + payload_b64 + "\",\"signature\":\"" + signature_b64 + "\"}";
  };
  const std::string payload = json_member(good, "payload");
  const std::string signature = json_member(good, "signature");
  std::string decoded_signature = *decode_base64(signature);
  std::string comment_flipped = decoded_signature;
  comment_flipped[comment_flipped.find("\ntrusted comment: ") + 19] ^= 1;
  std::string signature_flipped = decoded_signature;
  signature_flipped[signature_flipped.find('\n') + 10] ^= 1;
  std::string decoded_payload = *decode_base64(payload);
  decoded_payload[decoded_payload.find("\"notes\":\"") + 8] = ' ';

  Release lower{103, "0.5.103"};
  Release lower_version{106, "0.5.103"};
  ManifestFields http_url = fields({});
  http_url.url = "http://127.0.0.1:" + std::to_string(server.port) + "/" + artifact_relative_path("0.5.105");
  const TestKey other = generate_key("other");
  ManifestFields artifact_by_release_key = fields({});
  artifact_by_release_key.artifact_signature = encode_base64(sign(k.envelope_key, installer()));
  std::string tampered_artifact = flip(installer(), 1000);
  std::string windows_manifest = manifest_json(fields({}));
  windows_manifest.replace(windows_manifest.find("\"linux-x86_64\":{"), 15, "\"windows-x86_64\":{");

  struct Row {
    std::string name;
    std::string envelope;
    std::string artifact;
    std::string feed_mode;
    std::string artifact_mode;
    int expected;
  };
  const std::vector<Row> rows = {
      {"flipped payload byte", rebuilt(encode_base64(decoded_payload), signature), installer(), "exact", "exact", 3},
      {"flipped signature byte", rebuilt(payload, encode_base64(signature_flipped)), installer(), "exact", "exact", 3},
      {"flipped trusted comment", rebuilt(payload, encode_base64(comment_flipped)), installer(), "exact", "exact", 3},
      {"flipped artifact byte", good, tampered_artifact, "exact", "exact", 11},
      {"lower sequence", envelope(fields(lower)), installer(), "exact", "exact", 4},
      {"lower version", envelope(fields(lower_version)), installer(), "exact", "exact", 4},
      {"equal sequence", envelope(fields({104, "0.5.105"})), installer(), "exact", "exact", 4},
      // The feed still naming the running release is an up-to-date build,
      // not a failed check: nothing new, and nothing written.
      {"the running release itself", envelope(fields({104, "0.5.104"})), installer(), "exact", "exact", 0},
      {"wrong platform key", k.envelope_of_payload(windows_manifest, k.envelope_key), installer(), "exact", "exact", 3},
      {"envelope by the artifact key", envelope(fields({}), &k.artifact_key), installer(), "exact", "exact", 3},
      {"envelope by an unknown key", envelope(fields({}), &other), installer(), "exact", "exact", 3},
      {"artifact by the release key", envelope(artifact_by_release_key), installer(), "exact", "exact", 3},
      {"truncated envelope", good.substr(0, good.size() - 1), installer(), "exact", "exact", 3},
      {"truncated artifact", good, installer(), "exact", "short", 11},
      {"one byte over", good, installer(), "exact", "over", 9},
      {"declared length over", good, installer(), "exact", "declare-over", 9},
      {"gzip feed", good, installer(), "gzip", "exact", 8},
      {"gzip artifact", good, installer(), "exact", "gzip", 8},
      {"redirected feed", good, installer(), "redirect", "exact", 8},
      {"redirected artifact", good, installer(), "exact", "redirect", 8},
      {"http artifact url", envelope(http_url), installer(), "exact", "exact", 3},
  };
  Store store = enroll(root, channel());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serve(row.envelope, "0.5.105", row.artifact, row.feed_mode, row.artifact_mode);
    EXPECT_EQ(download_once(*store), row.expected);
    EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
    EXPECT_FALSE(store->slot().baseline_record().floor);
    EXPECT_TRUE(*store->candidate_absent());
  }
}

// With the floor at a published release, the feed's envelope is checked
// against it: the floor's sequence with another payload is refused and
// nothing is written; the same envelope served again is accepted.
TEST_F(Download, FloorPinsTheRelease) {
  const std::string served = envelope(fields({}));
  serve(served);
  { ASSERT_EQ(download_once(*enroll(root, channel())), 255); }
  Store store = enroll(root, channel());
  ASSERT_TRUE(store);
  const auto floor = store->slot().baseline_record().floor;
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->sequence, 105u);
  store.reset();

  ManifestFields other_payload = fields({});
  other_payload.notes = "another payload";
  ManifestFields other_commit = fields({});
  other_commit.commit = std::string(40, 'e');
  for (const ManifestFields& f : {other_payload, other_commit}) {
    stdfs::remove(checkpoint() / "candidate.envelope");
    serve(envelope(f));
    store = enroll(root, channel());
    ASSERT_TRUE(store);
    EXPECT_EQ(code_of(store->resume_pending()), 3);
    EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"candidate.artifact", "folder.lock", "payload.bin"}));
    EXPECT_EQ(store->slot().baseline_record().floor, floor);
    store.reset();
  }
  serve(served);
  store = enroll(root, channel());
  ASSERT_TRUE(store);
  ASSERT_EQ(code_of(store->resume_pending()), 255);
  EXPECT_EQ(read(checkpoint() / "candidate.envelope"), served);
}

}  // namespace
}  // namespace vexlo::updater::testing

namespace vexlo::updater::testing {
namespace {

// The install completed: the target release starts, its journal takes the
// receipt and the candidate files are proved and deleted; the old release
// started again instead leaves everything pending.
TEST_F(Download, TargetReleaseCompletesTheInstall) {
  serve(envelope(fields({})));
  { ASSERT_EQ(download_once(*enroll(root, channel())), 255); }
  {
    Store old_again = enroll(root, channel());
    ASSERT_TRUE(old_again);
    EXPECT_TRUE(std::holds_alternative<InstallPending>(old_again->record().stage.value));
    EXPECT_TRUE(stdfs::exists(checkpoint() / "candidate.artifact"));
  }
  const Head target{"0.5.105", 105, std::string(kCommit40)};
  for (int start = 0; start < 2; ++start) {
    auto store = EnrollmentStore::enroll(root, target, channel());
    ASSERT_TRUE(store.ok()) << int(fault_value(store.error()));
    const EnrollmentRecord& r = (*store)->record();
    EXPECT_TRUE(std::holds_alternative<Established>(r.stage.value));
    EXPECT_EQ(r.installed_head, target);
    ASSERT_TRUE(r.installed_receipt);
    EXPECT_EQ(r.installed_receipt->head, target);
    EXPECT_EQ(checkpoint_names(), (std::vector<std::string>{"folder.lock", "payload.bin"}));
    EXPECT_TRUE(*(*store)->candidate_absent());
  }
  // A build that is neither the installed nor the pending one: 2.
  EXPECT_EQ(code_of(EnrollmentStore::enroll(root, Head{"0.5.106", 106, std::string(kCommit40)}, channel())), 2);
}

// An artifact left alone while the feed no longer serves its release:
// moved on to a newer one (2), answering 204 (a refused response, 8) or
// naming the running release (not newer, 4). Nothing is written.
TEST_F(Download, ResumptionRefusesAFeedWithoutTheFloorsRelease) {
  struct Row {
    const char* name;
    std::string feed;
    std::string version;
    std::string mode;
    int code;
  };
  const std::vector<Row> rows = {
      {"moved to a newer release", envelope(fields({106, "0.5.106"})), "0.5.106", "exact", 2},
      {"nothing to offer", "", "0.5.105", "204", 8},
      {"the running release itself", envelope(fields({104, "0.5.104"})), "0.5.104", "exact", 4},
  };
  serve(envelope(fields({})));
  { ASSERT_EQ(download_once(*enroll(root, channel())), 255); }
  stdfs::remove(checkpoint() / "candidate.envelope");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    serve(row.feed, row.version, installer(), row.mode);
    Store store = enroll(root, channel());
    ASSERT_TRUE(store);
    EXPECT_EQ(code_of(store->resume_pending()), row.code);
    EXPECT_FALSE(stdfs::exists(checkpoint() / "candidate.envelope"));
  }
}

// Whether this process holds a lease on the file, as /proc/locks lists it
// ("LEASE ACTIVE READ <pid> <major>:<minor>:<inode> ...").
bool leased_here(const stdfs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string pid = " " + std::to_string(::getpid()) + " ";
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("LEASE") != std::string::npos && line.find(pid) != std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

// A downloaded installer changed while it waits to be published is refused,
// however it was changed; one written back unchanged is still published.
TEST_F(Download, HeldDownloadChangedBeforePublication) {
  serve(envelope(fields({})));
  auto flip = [](const stdfs::path& file, bool keep_time, bool same_byte) {
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char byte = static_cast<char>(installer()[1000] ^ (same_byte ? 0 : 1));
    EXPECT_EQ(::pwrite(fd, &byte, 1, 1000), 1);
    ::close(fd);
    if (keep_time) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
  };
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> change;
    int code;
  };
  const Case cases[] = {
      {"untouched", [](const stdfs::path&) {}, 255},
      {"same byte written back", [&](const stdfs::path& f) { flip(f, false, true); }, 255},
      {"a byte flipped", [&](const stdfs::path& f) { flip(f, false, false); }, 11},
      {"a byte flipped, time put back", [&](const stdfs::path& f) { flip(f, true, false); }, 11},
      {"a byte flipped through a shared mapping",
       [](const stdfs::path& f) {
         const int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         void* map = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
         ::close(fd);
         ASSERT_NE(map, MAP_FAILED);
         static_cast<char*>(map)[7] ^= 1;
         ::munmap(map, 4096);
       },
       11},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path where = root / ("held-" + std::to_string(n++));
    stdfs::create_directories(where);
    Store store = enroll(where, channel());
    ASSERT_TRUE(store);
    auto g = store->begin_download();
    ASSERT_TRUE(g.ok());
    auto downloaded = store->run_download(*g);
    ASSERT_TRUE(downloaded.ok() && *downloaded);
    std::optional<stdfs::path> partial;
    for (const auto& e : stdfs::directory_iterator(where / std::string(kCheckpointFolderName)))
      if (is_partial_download_name(e.path().filename().string())) partial = e.path();
    ASSERT_TRUE(partial);
    // The held download is leased, so a change has to break the lease.
    EXPECT_TRUE(leased_here(*partial));
    c.change(*partial);
    if (c.code != 255) {
      EXPECT_FALSE(leased_here(*partial));
    }
    EXPECT_EQ(code_of(store->promote(*g)), c.code);
    const stdfs::path published = where / std::string(kCheckpointFolderName) / "candidate.artifact";
    if (c.code == 255) {
      EXPECT_EQ(read(published), installer());
    } else {
      EXPECT_FALSE(stdfs::exists(published));
    }
  }
}

// Every lane takes every byte in order, whatever the piece sizes around the
// block edges; a lane's fault reaches the producer and stops the stream.
TEST(PieceFanoutLanes, EveryLaneTakesTheWholeStreamOrStopsAtAFault) {
  const std::size_t block = PieceFanout::kBlockBytes;
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t piece;
    std::optional<std::size_t> fail_after;  // bytes lane 1 takes before it fails
  };
  const Case cases[] = {
      {"nothing", 0, 1, {}},
      {"one byte", 1, 1, {}},
      {"a block less one", block - 1, 16384, {}},
      {"a block", block, 16384, {}},
      {"a block and one", block + 1, 16384, {}},
      {"pieces across edges", 3 * block + 12345, 100000, {}},
      {"more blocks than the ring", (PieceFanout::kBlocks * 3 + 1) * block + 7, 16384, {}},
      {"one piece of many blocks", 5 * block + 3, 5 * block + 3, {}},
      {"fault in the first block", (PieceFanout::kBlocks * 3) * block, 16384, 0},
      {"fault after the ring filled", (PieceFanout::kBlocks * 3) * block, 65536, PieceFanout::kBlocks * block},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream(c.total, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 2654435761u) >> 11);
    std::string seen[3];
    std::vector<PieceFanout::Lane> lanes;
    for (int lane = 0; lane < 3; ++lane)
      lanes.push_back({"fanout-test", [&, lane](std::string_view piece) -> Status {
                         if (lane == 1 && c.fail_after && seen[1].size() >= *c.fail_after)
                           return update_fault(UpdateFault::Io);
                         seen[lane].append(piece);
                         return {};
                       }});
    PieceFanout fanout(std::move(lanes));
    std::optional<Error> fault;
    for (std::size_t at = 0; at < stream.size() && !fault; at += c.piece)
      if (auto taken = fanout.append(std::string_view(stream).substr(at, c.piece)); !taken) fault = taken.error();
    auto finished = fanout.finish();
    if (!c.fail_after) {
      EXPECT_FALSE(fault);
      EXPECT_TRUE(finished.ok());
      for (const std::string& s : seen) EXPECT_TRUE(s == stream) << s.size() << " of " << stream.size();
      continue;
    }
    EXPECT_FALSE(finished.ok());
    EXPECT_EQ(finished.ok() ? 0 : code(finished.error()), code(UpdateFault::Io));
    EXPECT_EQ(seen[1].size(), *c.fail_after);
    // The producer is told before it has handed over much more than the ring.
    EXPECT_TRUE(fault.has_value());
    for (const std::string& s : seen) EXPECT_LE(s.size(), *c.fail_after + (PieceFanout::kBlocks + 1) * block);
  }
}

}  // namespace
}  // namespace vexlo::updater::testing
