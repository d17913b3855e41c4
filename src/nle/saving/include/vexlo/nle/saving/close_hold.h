#pragma once
// The update close hold of the editor's document owner: before an update is
// installed, the owner proves its latest state is saved at the generation
// the preparation names, holds the package's held files open under read
// leases (a writer that opens one breaks the lease, which the re-check
// sees), and refuses every write until the hold is dropped.

#include <memory>
#include <vector>

#include "vexlo/media/media_files.h"
#include "vexlo/nle/saving/document_owner.h"

namespace vexlo::nle::saving {

struct HeldCloseFile {
  std::string path;
  Sha256Digest digest{};
  media::FrozenFd held;
};

class NleCloseToken {
 public:
  NleCloseToken(OwnerRef owner, PreparationWitness witness, std::shared_ptr<const json::Value> snapshot)
      : owner_(std::move(owner)), witness_(std::move(witness)), snapshot_(std::move(snapshot)) {}
  NleCloseToken(const NleCloseToken&) = delete;
  NleCloseToken& operator=(const NleCloseToken&) = delete;
  // Closes the held files and lets the owner write again.
  ~NleCloseToken();

  const PreparationWitness& witness() const { return witness_; }
  const std::vector<HeldCloseFile>& files() const { return files_; }
  std::vector<HeldCloseFile>& files() { return files_; }
  const OwnerRef& owner() const { return owner_; }
  // The document as the owner saved it, which the close proved on disk.
  const std::shared_ptr<const json::Value>& snapshot() const { return snapshot_; }

 private:
  OwnerRef owner_;
  PreparationWitness witness_;
  std::shared_ptr<const json::Value> snapshot_;
  std::vector<HeldCloseFile> files_;
};

Result<std::unique_ptr<NleCloseToken>> preflight_nle_document_owner(const OwnerRef& owner,
                                                                        const PreparationWitness& witness,
                                                                        std::shared_ptr<const json::Value> snapshot);

// The re-check of a held close: every file still leased (when the file
// system gave a lease), still the file at its path, and still holding the
// recorded bytes; the owner still held for this operation.
// "NLE_UPDATE_HELD_FILE_CHANGED", "NLE_UPDATE_CLOSE_CHANGED".
Status verify_nle_close_token(const NleCloseToken& token);

}  // namespace vexlo::nle::saving
