#include "vexlo/jobs/produced_output.h"

#include <fcntl.h>
#include <unistd.h>

#include "vexlo/core/digest.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/media/admission_forms.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/media_files.h"
#include "vexlo/media/media_scheme.h"
#include "vexlo/media/staged_publication.h"

namespace vexlo::jobs {
namespace {

// Admits the published file for the owner and grants it to the package as
// produced media; its media URL.
Result<std::string> admit_produced(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                   const std::string& root, media::FrozenMediaOutput output,
                                   const Sha256Digest& digest) {
  const std::string path = output.path;
  auto id = registry.admit_produced_output(owner, std::move(output), digest, std::nullopt, media::OutputShare::Read);
  if (!id.ok()) return media::media_error("MEDIA_GENERATED_PUBLICATION_UNCONFIRMED");
  auto store = media::resolve_local_media_grants_dir();
  auto source = registry.reopen_admitted_media_source(owner, path, media::MediaKind::Video);
  if (!store.ok() || !source.ok() ||
      !media::with_media_owner_grant_check_output(registry, owner, *store, root, *source, digest).ok()) {
    (void)registry.release_media_entry(owner, *id);
    return media::media_error("MEDIA_GENERATED_PUBLICATION_UNCONFIRMED");
  }
  return media::media_url(*id);
}

// The published reader still carries the staged name; the registry holds
// a reader opened under the final name, proved to be the same file while
// the published one keeps writers out.
Result<std::string> admit_published(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                    const std::string& root, media::PublishedOutput published) {
  fs::UniqueFd named(::open(published.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  auto ours = fs::identity_of_fd(published.reader.get());
  auto there = named.valid() ? fs::identity_of_fd(named.get()) : Result<fs::FileIdentity>(media::media_error("X"));
  if (!ours.ok() || !there.ok() || *ours != *there) return media::media_error("PROXY_OUTPUT_CHANGED");
  media::FrozenMediaOutput output{published.path, published.modified, published.length, std::move(named),
                                  media::MediaKind::Video};
  return admit_produced(registry, owner, root, std::move(output), published.digest);
}

// The staged file as the render left it, held again read-only with no
// writer: the receipt is taken from the file only once it is proved to be
// the one the render staged.
Result<media::FinishedOutput> hold_staged_generated(const std::string& staging, const fs::FileIdentity& expected) {
  fs::UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return media::media_error("GENERATED_OUTPUT_OPEN");
  auto identity = fs::identity_of_fd(fd.get());
  auto facts = media::read_file_facts(fd.get());
  if (!identity.ok() || !facts.ok()) return media::media_error("GENERATED_OUTPUT_METADATA");
  if (*identity != expected) return media::media_error("GENERATED_OUTPUT_CHANGED");
  VX_ASSIGN_OR_RETURN(Sha256Digest digest, media::sha256_of_open_file(fd.get()));
  return media::reopen_generated_output(staging, {fs::identity_text(*identity), hex_lower(digest), facts->size});
}

}  // namespace

Result<std::string> publish_staged_proxy_video(media::LocalMediaRegistry& registry,
                                               const media::MediaOwnerToken& owner, const std::string& root,
                                               media::FinishedOutput finished, const std::string& staging,
                                               const std::string& proxy) {
  VX_TRY(registry.release_media_output_path(owner, proxy));
  VX_ASSIGN_OR_RETURN(media::PublishedOutput published, media::publish_staged_proxy(std::move(finished), staging, proxy));
  return admit_published(registry, owner, root, std::move(published));
}

Result<std::string> publish_generated_video(media::LocalMediaRegistry& registry, const media::MediaOwnerToken& owner,
                                            const std::string& root, const std::string& staging,
                                            const fs::FileIdentity& staged_identity, const std::string& destination) {
  VX_ASSIGN_OR_RETURN(media::FinishedOutput finished, hold_staged_generated(staging, staged_identity));
  VX_TRY(registry.release_media_output_path(owner, destination));
  VX_ASSIGN_OR_RETURN(media::PublishedOutput published,
                      media::publish_staged_generated(std::move(finished), staging, destination));
  return admit_published(registry, owner, root, std::move(published));
}


}  // namespace vexlo::jobs
