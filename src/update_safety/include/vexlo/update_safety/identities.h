#pragma once
// Identities and witnesses that the update-safety registry hands out and
// takes back. Every identity carries the registry's token by shared
// reference: comparing tokens is a pointer comparison, so an identity issued
// by another registry can never match.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexlo::update_safety {

struct RegistryToken {};
using TokenRef = std::shared_ptr<const RegistryToken>;

struct WindowIdentity {
  TokenRef token;
  std::uint64_t id = 0;  // the window generation: a window created again gets a larger id
  bool operator==(const WindowIdentity& o) const { return token == o.token && id == o.id; }
};

struct OwnerIdentity {
  TokenRef token;
  std::uint64_t id = 0;
  bool operator==(const OwnerIdentity& o) const { return token == o.token && id == o.id; }
};

// Owners that live in the native core without a window.
enum class NativeComponent : std::uint8_t { Preferences = 0, UserLibrary = 1 };

// Who performs an owner operation: a window, or a native component.
class CallerIdentity {
 public:
  static CallerIdentity window(WindowIdentity w) { return CallerIdentity(std::move(w)); }
  static CallerIdentity native(NativeComponent c) { return CallerIdentity(static_cast<std::uint8_t>(c)); }
  static CallerIdentity native_number(std::uint8_t c) { return CallerIdentity(c); }

  bool is_window() const { return std::holds_alternative<WindowIdentity>(v_); }
  const WindowIdentity& window_identity() const { return std::get<WindowIdentity>(v_); }
  std::uint8_t component() const { return std::get<std::uint8_t>(v_); }
  bool operator==(const CallerIdentity& o) const { return v_ == o.v_; }

 private:
  explicit CallerIdentity(WindowIdentity w) : v_(std::move(w)) {}
  explicit CallerIdentity(std::uint8_t c) : v_(c) {}
  std::variant<WindowIdentity, std::uint8_t> v_;
};

// Kinds of document a window may host.
enum class DocumentRole : std::uint8_t { Editor = 0, Nle = 1, Reels = 2, Presentation = 3 };

// A file an owner writes. Two resources are the same when their paths are
// equal as file-system paths, component by component ("a//b" is "a/b"; letter
// case counts); the kind travels with the path and takes no part in that.
class OwnedResource {
 public:
  OwnedResource() = default;
  OwnedResource(std::string path, std::uint8_t kind);

  const std::string& path() const { return path_; }
  std::uint8_t kind() const { return kind_; }
  // The normalised form the registry compares and orders by.
  const std::string& key() const { return key_; }
  bool same_resource(const OwnedResource& o) const { return key_ == o.key_; }

 private:
  std::string path_;
  std::uint8_t kind_ = 0;
  std::string key_;
};

// What an owner presents with a strict preparation save or an acknowledgement.
struct SaveWitness {
  OwnerIdentity owner;
  std::uint64_t operation = 0;
  std::uint64_t revision = 0;
};

// Optional proof carried by a witnessed lease that it writes for an owner.
struct LeaseOwnerWitness {
  CallerIdentity caller;
  OwnerIdentity owner;
  std::uint64_t revision = 0;
};

struct InventoryWitness {
  TokenRef token;
  std::uint64_t revision = 0;
};

struct CoverageWitness {
  TokenRef token;
  std::uint64_t revision = 0;
};

struct CoverageBoundary {
  std::uint8_t index = 0;
  std::vector<std::string> participants;  // operations that implement the hook
  std::string evidence;                   // how the hook is proven
};

// What an update's status shows of the coverage: the boundaries of 0..13 not
// registered yet, ascending, and those that are, by index.
struct CoverageSnapshot {
  std::vector<std::uint8_t> missing;
  std::vector<CoverageBoundary> registered;
};

// One participant of a preparation, per registered owner in owner-id order.
struct PreparationParticipant {
  std::optional<std::string> window_label;  // none for a native owner
  OwnerIdentity owner;
  std::uint64_t operation = 0;
  std::uint64_t revision = 0;
  std::uint8_t kind = 2;  // 0 preferences, 1 editor user library, 2 window owner
};

struct PreparationBegun {
  std::vector<PreparationParticipant> participants;
  std::uint64_t operation = 0;
};

struct ClosePlanWindow {
  std::string label;
  WindowIdentity identity;
  std::set<std::uint8_t> roles;
};

// What the installation path takes from a saved preparation and presents again.
struct ClosePlan {
  std::vector<ClosePlanWindow> windows;  // window-id order
  TokenRef token;
  std::uint64_t operation = 0;
  std::uint64_t inventory_revision = 0;
  std::set<std::uint64_t> window_ids;
  std::set<std::pair<std::uint64_t, std::uint64_t>> owners;  // (owner id, revision)
};

}  // namespace vexlo::update_safety
