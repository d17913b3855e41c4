// A 1 GiB installer from a loopback HTTPS feed: the updater's verified
// download (streamed, hashed and signature-checked, flushed and read back,
// published as the candidate) beside `curl -o` + `sha256sum` + `minisign -V`
// of the same file from the same server, in one run. Prints the wall times,
// their ratio and the updater's RSS growth. Run through
// tests/run_isolated.sh so that its files go to a temporary folder.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../tests/core/announcing_child.h"
#include "../../tests/updater/fixtures.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/updater/encoding.h"
#include "vexlo/updater/enrollment_store.h"
#include "vexlo/updater/release_policy.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vexlo::updater;
using namespace vexlo::updater::testing;

// Times two ways of fetching the same file, one after the other in one process: the command-line
// tools first, then EnrollmentStore. main starts a Python server as a child, learns its port and
// CA file from one JSON line, and puts the artifact, its signature, the manifest and the route
// table in place before either clock starts. rss_kib and seconds_since supply the measurements.
// The process ends with 2 when the setup fails, 1 when either side fails and 0 when both succeed.
std::uint64_t rss_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The field must open the line, colon included. For "VmRSS:    5120 kB" strtoull skips the
  // blanks, stops at the unit and gives 5120.
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  // A field that is not there reads as 0, the same as a real zero.
  return 0;
}

// The steady clock never steps back, so a change of the system time during the run cannot distort
// a result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  const std::uint64_t size = std::uint64_t{1} << 30;
  const stdfs::path work = scratch_dir() / "bench";
  stdfs::create_directories(work / "server");
  // Without the variable the server script is looked up from the current folder, which must then
  // be the source root.
  const std::string source = std::getenv("VEXLO_SOURCE_DIR") ? std::getenv("VEXLO_SOURCE_DIR") : ".";
  vexlo::testing::AnnouncingChild server(
      {"python3", source + "/tests/update_download/release_server.py", (work / "server").string()});
  auto announced = vexlo::json::parse_value(server.line());
  if (!announced.ok()) return 2;
  const int port = (*announced)["port"].get<int>();
  const std::string ca = (*announced)["ca"].get<std::string>();
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(port) + "/";

  // The installer: pseudo-random bytes, hashed and signed.
  const stdfs::path artifact = work / "server" / "artifact.bin";
  {
    // The inner scope closes the stream, so the last buffered bytes are in the file before it is
    // hashed and signed below.
    std::ofstream out(artifact, std::ios::binary);
    std::string block(1 << 20, '\0');
    // The fixed start value gives the same bytes in every run. It must not be zero, because shifts
    // and xors of zero stay zero.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t done = 0; done < size; done += block.size()) {
      // The block length is a multiple of 8, so the last copy ends exactly at its end. 1024 blocks
      // of 1 MiB make up the 1 GiB.
      for (std::size_t i = 0; i < block.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&block[i], &x, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  auto digest = vexlo::digest_file_hex(artifact);
  const ReleaseFixture& keys = ReleaseFixture::shared();
  const std::string signature_path = artifact.string() + ".minisig";
  const std::string sign_command = "minisign -S -s '" + keys.artifact_key.sec.string() + "' -m '" + artifact.string() +
                                   "' -x '" + signature_path + "' -t bench >/dev/null";
  if (!digest.ok() || std::system(sign_command.c_str()) != 0) return 2;
  std::ifstream sig_in(signature_path);
  const std::string signature((std::istreambuf_iterator<char>(sig_in)), {});

  // Hash, size and signature all come from the file just written. The URL and the route below both
  // use artifact_relative_path with the same version; if one changes alone, the server has no
  // route for the download.
  ManifestFields f;
  f.url = endpoint + artifact_relative_path("0.5.105");
  f.artifact_signature = encode_base64(signature);
  f.sha256 = *digest;
  f.size = std::to_string(size);
  // The unnamed streams close at the end of their statements, so both files are complete before
  // the first request.
  std::ofstream(work / "server" / "latest.json") << keys.envelope(f, keys.envelope_key);
  std::ofstream(work / "server" / "routes.json")
      << "{\"/beta/latest.json\":{\"file\":\"latest.json\",\"mode\":\"exact\"},\"/" << artifact_relative_path("0.5.105")
      << "\":{\"file\":\"artifact.bin\",\"mode\":\"exact\"}}";

  // The peer: curl, sha256sum and minisign on the same file.
  const stdfs::path peer_file = work / "peer.bin";
  const std::string fetch = "curl -sS --fail --cacert '" + ca + "' -o '" + peer_file.string() + "' '" + f.url + "'";
  const std::string check = "sha256sum '" + peer_file.string() + "' >/dev/null && minisign -Vq -p '" +
                            keys.artifact_key.pub.string() + "' -m '" + peer_file.string() + "' -x '" +
                            signature_path + "'";
  auto start = std::chrono::steady_clock::now();
  int peer_rc = std::system(fetch.c_str());
  const double peer_fetch_seconds = seconds_since(start);
  // The check runs only on a file that was fetched. The clock is not restarted, so peer_seconds
  // covers the fetch as well.
  if (peer_rc == 0) peer_rc = std::system(check.c_str());
  const double peer_seconds = seconds_since(start);
  stdfs::remove(peer_file);

  const stdfs::path root = work / "root";
  stdfs::create_directories(root);
  // The running version is one patch below the 0.5.105 in the served path, so the feed has
  // something newer to offer.
  const Head running{"0.5.104", 104, std::string(kCommit40)};
  ReleaseChannel channel{PolicyInputs{keys.envelope_key.text_box, keys.artifact_key.text_box, endpoint},
                         HttpSettings{ca}};
  const std::uint64_t rss_before = rss_kib("VmRSS:");
  // Enrolment is inside the measured time, so download_seconds and our_seconds both include it.
  start = std::chrono::steady_clock::now();
  auto store = EnrollmentStore::enroll(root, running, channel);
  // 1 means that enrolment failed and 3 that promotion failed; an error from begin_download or
  // run_download shows as 100 plus its fault value.
  int ours = store.ok() ? 0 : 1;
  double download_seconds = 0;
  if (store.ok()) {
    auto g = (*store)->begin_download();
    // A failed begin is turned into a failed download, so one test below handles both, and g is
    // dereferenced only when it holds a value.
    auto downloaded = g.ok() ? (*store)->run_download(*g) : vexlo::Result<bool>(g.error());
    // Taken before promote, so that the difference from our_seconds is the time spent publishing.
    download_seconds = seconds_since(start);
    if (!downloaded.ok()) ours = 100 + fault_value(downloaded.error());
    else if (!(*store)->promote(*g).ok()) ours = 3;
  }
  const double our_seconds = seconds_since(start);
  // VmHWM is the peak resident size, so memory that the download took and gave back still counts;
  // VmRSS read here would miss it.
  const std::uint64_t rss_growth = rss_kib("VmHWM:") - rss_before;
  std::printf("update download of 1 GiB: verified download %.2f s (exit %d; fetched, checked and flushed in %.2f s, "
              "published in %.2f s), curl + sha256sum + minisign %.2f s (exit %d; curl %.2f s), ratio %.2f, "
              "RSS growth %.1f MiB\n",
              our_seconds, ours, download_seconds, our_seconds - download_seconds, peer_seconds, peer_rc,
              peer_fetch_seconds, our_seconds / peer_seconds, rss_growth / 1024.0);
  stdfs::remove_all(work);
  return ours == 0 && peer_rc == 0 ? 0 : 1;
}
