// The user library's close hold at its size limit: a library of exactly
// 300,000,000 bytes is held and read whole, one byte more is refused.
#include "library_close_fixture.h"

namespace vexlo::image_editor {
namespace {

// A library of exactly the size limit, the default document padded with
// spaces to 300,000,000 bytes.
std::string library_at_the_limit() {
  std::string bytes(kDefaultEditorLibrary);
  bytes.resize(kEditorLibraryLimit, ' ');
  return bytes;
}

struct LibraryAtTheLimit : LibraryCloseHolds {
  LibraryAtTheLimit() : LibraryCloseHolds(library_at_the_limit()) {}
};

// The held library is read whole at 300,000,000 bytes; one byte more is a
// changed file, and the owner then needs recovery.
TEST_F(LibraryAtTheLimit, IsHeldWholeAndOneByteMoreIsAChange) {
  ASSERT_EQ(std::filesystem::file_size(file), 300'000'000u);
  const us::SaveWitness witness = prepare();
  auto held = owner->prepare_close(witness);
  ASSERT_TRUE(held.ok()) << text_of_error(held.error());
  EXPECT_TRUE((*held)->check().ok());
  std::ofstream(file, std::ios::binary | std::ios::app) << ' ';
  ASSERT_EQ(std::filesystem::file_size(file), 300'000'001u);
  EXPECT_EQ(text_of_error((*held)->check().error()), "Held library file changed during close");
  held->reset();
  EXPECT_EQ(text(owner->prepare_close(witness)), "Library requires recovery");
}

}  // namespace
}  // namespace vexlo::image_editor
