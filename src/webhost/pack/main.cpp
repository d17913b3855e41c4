// vexlo-assetpack DIST OUT.cpp OUT.bin: packs the pages' build output into
// the embedded store's generated source and data blob.
#include <cstdio>

#include "asset_pack.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vexlo-assetpack DIST OUT.cpp OUT.bin\n");
    return 2;
  }
  auto store = vexlo::webhost::pack_directory(argv[1]);
  if (!store.ok()) {
    std::fprintf(stderr, "vexlo-assetpack: %s\n", store.error().message.c_str());
    return 1;
  }
  auto written = vexlo::webhost::write_store_sources(*store, argv[2], argv[3]);
  if (!written.ok()) {
    std::fprintf(stderr, "vexlo-assetpack: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
