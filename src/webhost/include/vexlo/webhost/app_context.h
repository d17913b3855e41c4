#pragma once
// The application's built-in configuration: identity, the two windows the
// host creates itself, the content security policy of every page, and the
// embedded store and access policy the host serves and checks with. Built
// once per process and never changed.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/webhost/access_policy.h"
#include "vexlo/webhost/asset_store.h"

namespace vexlo::webhost {

inline constexpr std::string_view kProductName = "Vexlo";
inline constexpr std::string_view kVersion = "0.5.104";
inline constexpr std::string_view kIdentifier = "app.vexlo.desktop";

// Every window of the program passes the browser engine this one string.
inline constexpr std::string_view kBrowserArguments =
    "--force_high_performance_gpu --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,"
    "msEdgeMouseGestureSupported,msEdgeMouseGestureDefaultEnabled,CalculateNativeWinOcclusion,"
    "ApplyNativeOcclusionToCompositor --enable-features=kEdgeMouseGestureDisabledInCN "
    "--disable-backgrounding-occluded-windows --disable-renderer-backgrounding "
    "--disable-background-timer-throttling";

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; script-src-attr 'none'; "
    "style-src 'self' 'unsafe-inline'; style-src-elem 'self' 'unsafe-inline'; style-src-attr 'unsafe-inline'; "
    "connect-src 'self' ipc: http://ipc.localhost vexlo-media: http://vexlo-media.localhost blob: data:; "
    "img-src 'self' vexlo-media: http://vexlo-media.localhost blob: data:; "
    "media-src 'self' vexlo-media: http://vexlo-media.localhost blob: data:; "
    "font-src 'self' vexlo-media: http://vexlo-media.localhost blob: data:; worker-src 'self' blob:; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  static std::optional<SemVer> parse(std::string_view text);
  auto operator<=>(const SemVer&) const = default;
};

struct WindowDeclaration {
  std::string label;
  std::string page;  // path inside the embedded assets
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool create_at_start = true;
  bool center = false;
  bool visible = false;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool maximized = false, fullscreen = false;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false;
  bool skip_taskbar = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool host_handles_file_drops = false;
  std::string browser_arguments;
  bool zoom_hotkeys = false, incognito = false, browser_extensions = false, https_scheme = false;
};

struct SecurityConfig {
  std::string csp;
  bool host_may_extend_policy = true;
  bool freeze_prototype = false;
  bool asset_protocol = false;
};

struct BuildConfig {
  std::string dev_url;  // loopback development server
  std::string frontend_dist;
};

struct AppConfig {
  std::string product_name, version, identifier;
  std::vector<WindowDeclaration> windows;
  SecurityConfig security;
  bool expose_host_global = false;
  BuildConfig build;
  std::vector<std::string> icons;
};

struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view authors, description, crate_name;
};

inline constexpr std::size_t kDefaultIconSide = 32;
using DefaultIconPixels = std::array<std::uint8_t, kDefaultIconSide * kDefaultIconSide * 4>;
const DefaultIconPixels& default_window_icon();

struct AppContext {
  AppConfig config;
  PackageInfo package;
  const DefaultIconPixels* default_icon = nullptr;
  PageAccessPolicy access_policy;
  EmbeddedAssetProvider assets;
};

// Builds the context around the caller's asset provider. Its fixed texts
// always parse; a failure there is a programming error and ends the process.
AppContext generate_app_context(const EmbeddedAssetProvider& assets);

const WindowDeclaration* find_window(const AppConfig& config, std::string_view label);

}  // namespace vexlo::webhost
