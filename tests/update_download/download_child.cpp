// A program that enrolls the store below a root and downloads one release
// from the feed, for tests that kill it part way:
//   update_download_child <root> <endpoint> <ca> <envelope key> <artifact key>
// Exit 0 when the download was published, 1 otherwise.
#include <cstdio>

#include "vexlo/updater/enrollment_store.h"

int main(int argc, char** argv) {
  using namespace vexlo::updater;
  if (argc != 6) return 2;
  const Head running{"0.5.104", 104, "0123456789abcdef0123456789abcdef01234567"};
  ReleaseChannel channel{PolicyInputs{argv[4], argv[5], argv[2]}, HttpSettings{std::string(argv[3])}};
  auto store = EnrollmentStore::enroll(argv[1], running, channel);
  if (!store) return 1;
  auto g = (*store)->begin_download();
  if (!g) return 1;
  auto downloaded = (*store)->run_download(*g);
  if (!downloaded || !*downloaded) return 1;
  return (*store)->promote(*g).ok() ? 0 : 1;
}
