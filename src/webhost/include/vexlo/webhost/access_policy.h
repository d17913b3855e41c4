#pragma once
// Which of the web host's own operations (events, window and monitor state,
// menus, tray, paths, images) the page of each window may call. The
// program's own commands stand outside this policy: local pages call them
// from every window, and the bodies that serve particular windows check the
// caller's label themselves.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::webhost {

// A whole-label pattern in which "*" matches any run of characters.
class LabelPattern {
 public:
  static Result<LabelPattern> compile(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<std::string> literals_;  // the text split at each "*"
};

struct OperationGrant {
  enum class Origin : std::uint8_t { Local, Remote };
  Origin origin = Origin::Local;
  std::vector<std::string> remote_patterns;  // Origin::Remote only
  std::vector<LabelPattern> window_labels;
  std::vector<LabelPattern> webview_labels;
  std::optional<std::size_t> scope;
};

struct PageAccessPolicy {
  // Keys are "<interface>|<operation>" (for example "window|inner_size").
  std::map<std::string, std::vector<OperationGrant>> allowed;
  std::map<std::string, std::vector<OperationGrant>> denied;
  std::vector<std::string> operation_scopes;
  std::vector<std::string> global_scopes;
  bool check_own_commands = false;
};

// The fixed policy of this program: the default operations of the nine core
// interfaces, for local pages of "main", "nle-editor", "overlay-*",
// "quick-overlay" and "recording-*".
PageAccessPolicy build_page_access_policy();

// The default operations of the core interfaces (92 keys), in key order.
const std::vector<std::string_view>& core_default_operations();

struct PageCaller {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = true;  // the page is served by the host itself
};

// The grants that admit the call, or the refusal that names the operation.
Result<std::vector<const OperationGrant*>> check_operation(const PageAccessPolicy& policy, std::string_view operation,
                                                           const PageCaller& caller);

// A call of one of the program's own commands: admitted from local pages
// only (no grant names a command, so a remote page is refused).
bool own_command_admitted(const PageAccessPolicy& policy, const PageCaller& caller);

}  // namespace vexlo::webhost
