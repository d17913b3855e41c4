// The media registry over real files: ids, owners and epochs, what an
// admission refuses, freezes against writers, produced outputs and reopens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "media_test_support.h"
#include "vexlo/media/local_media_registry.h"

namespace vexlo::media {
namespace {

using testing::Scratch;
using testing::code_of;
using testing::write_file;

// Drives a media registry over real files in a scratch folder. An owner, named by window and key,
// gets a token with an epoch; files are admitted under that token and get ids, through which the
// window is served. Starting a new epoch drops the owner's entries and makes older tokens useless,
// so most tests compare what an old and a current token may do. Produced outputs come in as an
// open descriptor with the facts read from it, which this first helper prepares.
FrozenMediaOutput frozen_output(const std::string& path, MediaKind kind) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  auto facts = read_file_facts(fd);
  EXPECT_TRUE(facts.ok());
  // Size and time are those of this moment, so a later write shows up as a difference. The
  // descriptor passes to the returned output, which closes it.
  return FrozenMediaOutput{path, facts->modified, facts->size, fs::UniqueFd(fd), kind};
}

// Each test has its own registry, so ids and epochs start again at 1. The registry is destroyed
// before the folder its files are in.
class RegistryTest : public ::testing::Test {
 protected:
  Scratch dir;
  LocalMediaRegistry registry;
};

TEST_F(RegistryTest, IdsStartAtOneAndAreNeverReused) {
  write_file(dir / "a.png", "png");
  auto owner = registry.begin_media_owner_epoch("main", "settings-recent");
  ASSERT_TRUE(owner.ok());
  EXPECT_EQ(owner->epoch, 1u);
  auto first = registry.admit_media_file(*owner, dir / "a.png", MediaKind::Image);
  ASSERT_TRUE(first.ok()) << code_of(first);
  EXPECT_EQ(*first, 1u);
  // Another window and key, but the ids come from the same counter: this entry gets 2.
  auto other = registry.begin_media_owner_epoch("nle-editor", "native-unsaved-selection");
  auto second = registry.admit_media_file(*other, dir / "a.png", MediaKind::Image);
  EXPECT_EQ(*second, 2u);
  // A released id is not handed out again.
  ASSERT_TRUE(registry.release_media_entry(*owner, *first).ok());
  EXPECT_EQ(*registry.admit_media_file(*owner, dir / "a.png", MediaKind::Image), 3u);
}

TEST_F(RegistryTest, NextEpochReleasesOlderEntriesAndRefusesStaleTokens) {
  write_file(dir / "a.png", "png");
  auto one = *registry.begin_media_owner_epoch("main", "k");
  auto id = *registry.admit_media_file(one, dir / "a.png", MediaKind::Image);
  // Beginning again for the same window and key moves the epoch from 1 to 2 and releases the entry
  // admitted under the first token.
  auto two = *registry.begin_media_owner_epoch("main", "k");
  EXPECT_EQ(two.epoch, 2u);
  EXPECT_EQ(registry.entry_count(), 0u);
  EXPECT_EQ(code_of(registry.serve_media_request("main", id, std::nullopt, false)), "MEDIA_RESOURCE_UNAVAILABLE");
  EXPECT_EQ(code_of(registry.admit_media_file(one, dir / "a.png", MediaKind::Image)), "MEDIA_OWNER_REVOKED");
  EXPECT_EQ(code_of(registry.begin_media_owner_epoch("main", "")), "MEDIA_OWNER_INVALID");
  // An empty key is invalid when beginning an epoch; when looking an owner up it is just not
  // found.
  EXPECT_EQ(code_of(registry.current_media_owner("main", "")), "MEDIA_OWNER_UNAVAILABLE");

  // Renewing a stale token changes nothing; revoking keeps the token current.
  auto kept = *registry.admit_media_file(two, dir / "a.png", MediaKind::Image);
  // The stale token is accepted without an error, and the current entry is still served
  // afterwards.
  EXPECT_TRUE(registry.renew_media_owner_epoch(one).ok());
  EXPECT_TRUE(registry.serve_media_request("main", kept, std::nullopt, true).ok());
  // Revoking drops the entries but leaves the epoch alone, which is why the same token can admit
  // again below.
  EXPECT_TRUE(registry.revoke_media_owner(two).ok());
  EXPECT_EQ(registry.entry_count(), 0u);
  EXPECT_TRUE(registry.admit_media_file(two, dir / "a.png", MediaKind::Image).ok());
  // Revoking with a stale token is an error, unlike renewing with one.
  EXPECT_EQ(code_of(registry.revoke_media_owner(one)), "MEDIA_OWNER_REVOKED");
  // Renewing the current token retires it and its entries.
  EXPECT_TRUE(registry.renew_media_owner_epoch(two).ok());
  EXPECT_EQ(registry.entry_count(), 0u);
  // Two begins and one effective renewal give 3; the stale renewal and the revocation did not
  // count.
  EXPECT_EQ(registry.current_media_owner("main", "k")->epoch, 3u);
}

TEST_F(RegistryTest, DestroyedWindowLosesEveryEntryAndAdvancesItsOwners) {
  write_file(dir / "a.png", "png");
  auto a = *registry.begin_media_owner_epoch("main", "a");
  auto b = *registry.begin_media_owner_epoch("main", "b");
  // The same key in another window is a separate owner, so the reset of "main" must not touch it.
  auto elsewhere = *registry.begin_media_owner_epoch("nle-editor", "a");
  auto ida = *registry.admit_media_file(a, dir / "a.png", MediaKind::Image);
  (void)*registry.admit_media_file(b, dir / "a.png", MediaKind::Image);
  auto kept = *registry.admit_media_file(elsewhere, dir / "a.png", MediaKind::Image);
  ASSERT_TRUE(registry.reset_window_media_owner("main").ok());
  // Three entries were admitted, two of them in "main", so one is left.
  EXPECT_EQ(registry.entry_count(), 1u);
  EXPECT_EQ(code_of(registry.serve_media_request("main", ida, std::nullopt, true)), "MEDIA_RESOURCE_UNAVAILABLE");
  EXPECT_TRUE(registry.serve_media_request("nle-editor", kept, std::nullopt, true).ok());
  EXPECT_EQ(registry.current_media_owner("main", "a")->epoch, 2u);
  EXPECT_EQ(registry.current_media_owner("main", "b")->epoch, 2u);
  // The reset moved the owner to epoch 2, so the token from epoch 1 no longer opens even a file it
  // had admitted.
  EXPECT_EQ(code_of(registry.reopen_admitted_media_source(a, dir / "a.png", MediaKind::Image)), "MEDIA_OWNER_REVOKED");
}

TEST_F(RegistryTest, AdmissionRefusals) {
  // The capital extension is deliberate test input: it has to be accepted and served as
  // image/jpeg.
  write_file(dir / "photo.JPG", "jpeg");
  write_file(dir / "clip.mp4", "mp4");
  write_file(dir / "noext", "x");
  // Folder, link and pipe all have names ending in .png, so they are refused for what they are and
  // not for their extension.
  ASSERT_EQ(::mkdir((dir / "folder.png").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir / "photo.JPG").c_str(), (dir / "link.png").c_str()), 0);
  // A plain open of a pipe for reading waits for a writer, so the refusal must come without such a
  // wait or the test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
  auto owner = *registry.begin_media_owner_epoch("main", "k");
  struct Case {
    std::string name;
    MediaKind kind;
    std::string code;
  };
  // An empty code means the admission succeeds. clip.mp4 exists but is asked for as audio, so here
  // the type is what fails.
  for (const Case& c : std::vector<Case>{
           {"photo.JPG", MediaKind::Image, ""},
           {"clip.mp4", MediaKind::Audio, "MEDIA_TYPE_DENIED"},
           {"noext", MediaKind::Text, "MEDIA_TYPE_DENIED"},
           {"folder.png", MediaKind::Image, "MEDIA_FILE_DENIED"},
           {"link.png", MediaKind::Image, "MEDIA_FILE_DENIED"},
           {"pipe.png", MediaKind::Image, "MEDIA_FILE_DENIED"},
           {"missing.png", MediaKind::Image, "MEDIA_FILE_UNAVAILABLE"},
       }) {
    SCOPED_TRACE(c.name);
    auto id = registry.admit_media_file(owner, dir / c.name, c.kind);
    EXPECT_EQ(code_of(id), c.code);
    if (id.ok()) {
      EXPECT_EQ(registry.serve_media_request("main", *id, std::nullopt, true)->content_type, "image/jpeg");
    }
  }
  // A link to a folder is refused as a link, not followed.
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "dirlink.png").c_str()), 0);
  EXPECT_EQ(code_of(registry.admit_media_file(owner, dir / "dirlink.png", MediaKind::Image)), "MEDIA_FILE_DENIED");
}

TEST_F(RegistryTest, TokenRevokedWhileTheFileIsCheckedLeavesNothing) {
  write_file(dir / "a.png", "png");
  auto owner = *registry.begin_media_owner_epoch("main", "k");
  AdmissionOptions options;
  // Begins a new epoch from inside the admission, so the token is good at the start and stale at
  // the end. The registry must allow this call while it admits, and must look at the token again
  // before it keeps the entry.
  options.validator = [&](const std::string&, int, const FileFacts&) -> Status {
    (void)registry.begin_media_owner_epoch("main", "k");
    return {};
  };
  EXPECT_EQ(code_of(registry.admit_media_file(owner, dir / "a.png", MediaKind::Image, options)), "MEDIA_OWNER_REVOKED");
  EXPECT_EQ(registry.entry_count(), 0u);
  // The validator's own code reaches the caller unchanged.
  options.validator = [](const std::string&, int, const FileFacts&) -> Status { return media_error("CHECK_CODE"); };
  // The first token went stale above, so the second admission needs the current one; otherwise its
  // failure would be about the owner.
  auto fresh = *registry.current_media_owner("main", "k");
  EXPECT_EQ(code_of(registry.admit_media_file(fresh, dir / "a.png", MediaKind::Image, options)), "CHECK_CODE");
}

TEST_F(RegistryTest, FreezeRefusesAFileOpenForWriting) {
  write_file(dir / "out.png", "png bytes");
  auto owner = *registry.begin_media_owner_epoch("main", "k");
  AdmissionOptions freeze;
  freeze.freeze = true;
  {
    // No byte is written; an open descriptor is enough to refuse the freeze. It closes with the
    // block, and the same admission then succeeds.
    fs::UniqueFd writer(::open((dir / "out.png").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(code_of(registry.admit_media_file(owner, dir / "out.png", MediaKind::Image, freeze)),
              "MEDIA_OUTPUT_FREEZE");
  }
  auto id = registry.admit_media_file(owner, dir / "out.png", MediaKind::Image, freeze);
  ASSERT_TRUE(id.ok()) << code_of(id);
  EXPECT_EQ(registry.serve_media_request("main", *id, std::nullopt, false)->body, "png bytes");
  // A writer that comes later is let through (the lease gives way), and the
  // changed file is no longer served as the frozen one.
  write_file(dir / "out.png", "changed!!");
  // Both contents are 9 bytes long, so the change is not visible in the size.
  EXPECT_EQ(code_of(registry.serve_media_request("main", *id, std::nullopt, false)), "MEDIA_READ_FAILED");
}

TEST_F(RegistryTest, ProducedOutputs) {
  auto owner = *registry.begin_media_owner_epoch("nle-editor", "/p.vexlo");
  // The extension fits but the first bytes are not those of a FLAC file, so the header check
  // refuses it.
  write_file(dir / "bad.flac", "RIFFxxxx");
  EXPECT_EQ(code_of(registry.admit_produced_flac(owner, frozen_output(dir / "bad.flac", MediaKind::Audio))),
            "MEDIA_OUTPUT_HEADER");
  // The header is right this time and the capital extension is what fails. The general output
  // admission below takes the same file.
  write_file(dir / "LOUD.FLAC", "fLaC....");
  EXPECT_EQ(code_of(registry.admit_produced_flac(owner, frozen_output(dir / "LOUD.FLAC", MediaKind::Audio))),
            "MEDIA_TYPE_DENIED");
  EXPECT_TRUE(registry
                  .admit_produced_output(owner, frozen_output(dir / "LOUD.FLAC", MediaKind::Audio), std::nullopt,
                                         std::nullopt, OutputShare::Read)
                  .ok());

  write_file(dir / "render.mp4", "video");
  // The facts are read while the file has 5 bytes; the rewrite makes it 14, so they no longer
  // match at admission.
  FrozenMediaOutput grown = frozen_output(dir / "render.mp4", MediaKind::Video);
  write_file(dir / "render.mp4", "video and more");
  EXPECT_EQ(code_of(registry.admit_produced_output(owner, std::move(grown), std::nullopt, std::nullopt,
                                                   OutputShare::Read)),
            "MEDIA_OUTPUT_CHANGED");

  // The file has not changed since it was frozen, so only the expected digest can fail, with the
  // same code as a changed file.
  FrozenMediaOutput wrong = frozen_output(dir / "render.mp4", MediaKind::Video);
  EXPECT_EQ(code_of(registry.admit_produced_output(owner, std::move(wrong), sha256_bytes("other"), std::nullopt,
                                                   OutputShare::Read)),
            "MEDIA_OUTPUT_CHANGED");
  {
    // The descriptor from frozen_output only reads; this separate writer is what prevents the
    // freeze.
    fs::UniqueFd writer(::open((dir / "render.mp4").c_str(), O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(code_of(registry.admit_produced_output(owner, frozen_output(dir / "render.mp4", MediaKind::Video),
                                                     std::nullopt, std::nullopt, OutputShare::Read)),
              "MEDIA_OUTPUT_FREEZE");
  }
  auto id = registry.admit_produced_output(owner, frozen_output(dir / "render.mp4", MediaKind::Video),
                                           sha256_bytes("video and more"), std::nullopt, OutputShare::Read);
  ASSERT_TRUE(id.ok()) << code_of(id);
  // The digest stays with the entry and can be asked for later. An ordinary admission, as for
  // plain.png below, has none to give.
  EXPECT_EQ(*registry.registered_output_hash(owner, *id), sha256_bytes("video and more"));
  write_file(dir / "plain.png", "png");
  auto plain = *registry.admit_media_file(owner, dir / "plain.png", MediaKind::Image);
  EXPECT_EQ(code_of(registry.registered_output_hash(owner, plain)), "MEDIA_OUTPUT_HASH_REQUIRED");
  EXPECT_EQ(code_of(registry.admit_produced_output(owner, frozen_output(dir / "plain.png", MediaKind::Font),
                                                   std::nullopt, std::nullopt, OutputShare::Read)),
            "MEDIA_TYPE_DENIED");
  // An error in place of the output is reported as an export that was not validated; its own code
  // X is not passed on.
  EXPECT_EQ(code_of(registry.admit_validated_export(owner, Result<FrozenMediaOutput>(media_error("X")))),
            "MEDIA_EXPORT_NOT_VALIDATED");
}

TEST_F(RegistryTest, ReleaseByOutputPath) {
  write_file(dir / "a.mp4", "a");
  auto owner = *registry.begin_media_owner_epoch("main", "k");
  (void)*registry.admit_media_file(owner, dir / "a.mp4", MediaKind::Video);
  // The folder of this path does not exist, which is an error. A missing file in an existing
  // folder is accepted and releases nothing.
  EXPECT_EQ(code_of(registry.release_media_output_path(owner, dir / "nowhere/a.mp4")), "MEDIA_OUTPUT_PATH");
  EXPECT_TRUE(registry.release_media_output_path(owner, dir / "not-yet.mp4").ok());
  EXPECT_EQ(registry.entry_count(), 1u);
  // The path is spelled with an extra "/./" but still finds the entry, so it is not compared as
  // plain text.
  EXPECT_TRUE(registry.release_media_output_path(owner, dir.path().string() + "/./a.mp4").ok());
  EXPECT_EQ(registry.entry_count(), 0u);
}

TEST_F(RegistryTest, ReopenOrderAndForeignEntries) {
  write_file(dir / "clip.mp4", "clip");
  write_file(dir / "subs.srt", "1");
  auto a = *registry.begin_media_owner_epoch("nle-editor", "a");
  auto b = *registry.begin_media_owner_epoch("nle-editor", "b");
  // All three entries are for the same file in one window: one belongs to owner b and two to owner
  // a.
  auto older = *registry.admit_media_file(b, dir / "clip.mp4", MediaKind::Video);
  auto first = *registry.admit_media_file(a, dir / "clip.mp4", MediaKind::Video);
  auto newest = *registry.admit_media_file(a, dir / "clip.mp4", MediaKind::Video);
  (void)first;
  (void)newest;
  (void)older;
  auto exact = registry.reopen_admitted_media_source(a, dir / "clip.mp4", MediaKind::Video);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->path, dir / "clip.mp4");
  EXPECT_EQ(exact->size, 4u);
  // The kind is part of the match: the clip was admitted as video, so asking for audio finds
  // nothing.
  EXPECT_EQ(code_of(registry.reopen_admitted_media_source(a, dir / "clip.mp4", MediaKind::Audio)),
            "MEDIA_SOURCE_UNADMITTED");
  EXPECT_TRUE(registry.reopen_admitted_media_source_for_proxy(a, dir / "clip.mp4", false).ok());
  // subs.srt exists on disk but was never admitted, and being there is not enough.
  EXPECT_EQ(code_of(registry.reopen_admitted_media_source_for_captions(a, dir / "subs.srt")), "MEDIA_SOURCE_UNADMITTED");
  // A foreign release is ignored.
  EXPECT_TRUE(registry.release_media_entry(b, newest).ok());
  // Owner b tried to release an entry of owner a. The call succeeds, but the count stays at 3.
  EXPECT_EQ(registry.entry_count(), 3u);
  auto listed = registry.list_window_media("nle-editor");
  ASSERT_TRUE(listed.ok());
  // The listing goes by window, so it has the entries of both owners.
  ASSERT_EQ(listed->size(), 3u);
  char byte = 0;
  // Reads at a given offset, so the result does not depend on the handle's file position. The byte
  // is the first of "clip".
  EXPECT_EQ(::pread((*listed)[0].handle.get(), &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'c');
}

TEST_F(RegistryTest, FinalPathVerification) {
  write_file(dir / "Name.png", "x");
  // This one descriptor stays open through the rename and the removal below, so it keeps referring
  // to the same file while the path changes.
  fs::UniqueFd fd(::open((dir / "Name.png").c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(verify_final_media_path(fd.get(), dir / "Name.png").ok());
  // Case-sensitive file systems: another spelling is another file.
  EXPECT_EQ(code_of(verify_final_media_path(fd.get(), dir / "name.png")), "MEDIA_TARGET_CHANGED");
  ASSERT_EQ(::rename((dir / "Name.png").c_str(), (dir / "Moved.png").c_str()), 0);
  // The file is still open and unchanged, but its old name no longer leads to it.
  EXPECT_EQ(code_of(verify_final_media_path(fd.get(), dir / "Name.png")), "MEDIA_TARGET_CHANGED");
  ASSERT_EQ(::unlink((dir / "Moved.png").c_str()), 0);
  // After the unlink the descriptor still works, but even the file's last name is refused.
  EXPECT_EQ(code_of(verify_final_media_path(fd.get(), dir / "Moved.png")), "MEDIA_TARGET_CHANGED");
}

}  // namespace
}  // namespace vexlo::media
