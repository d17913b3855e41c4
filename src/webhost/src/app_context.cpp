#include "vexlo/webhost/app_context.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vexlo::webhost {
namespace {

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "vexlo: %s\n", what);
  std::abort();
}

WindowDeclaration main_window() {
  WindowDeclaration w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Vexlo — Settings";
  w.width = 1180;
  w.height = 720;
  w.min_width = 900;
  w.min_height = 600;
  w.center = true;
  w.browser_arguments = std::string(kBrowserArguments);
  return w;
}

WindowDeclaration first_overlay_window() {
  WindowDeclaration w;
  w.label = "overlay-0";
  w.page = "overlay.html";
  w.title = "Vexlo";
  w.width = 800;
  w.height = 600;
  w.decorations = false;
  w.resizable = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.host_handles_file_drops = true;
  w.browser_arguments = std::string(kBrowserArguments);
  return w;
}

constexpr DefaultIconPixels make_default_icon() {
  // A rounded square in the product colour with a light lens in the middle,
  // drawn at build time so nothing is decoded at start.
  DefaultIconPixels px{};
  constexpr int n = static_cast<int>(kDefaultIconSide);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int i = (y * n + x) * 4;
      const int cx = x < 4 ? 4 - x : (x > n - 5 ? x - (n - 5) : 0);
      const int cy = y < 4 ? 4 - y : (y > n - 5 ? y - (n - 5) : 0);
      const bool inside = cx * cx + cy * cy <= 16;
      const int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n;
      const int r2 = dx * dx + dy * dy;
      const bool lens = r2 <= 14 * 14 && r2 >= 8 * 8;
      px[i + 0] = static_cast<std::uint8_t>(inside ? (lens ? 240 : 74) : 0);
      px[i + 1] = static_cast<std::uint8_t>(inside ? (lens ? 244 : 92) : 0);
      px[i + 2] = static_cast<std::uint8_t>(inside ? (lens ? 255 : 230) : 0);
      px[i + 3] = static_cast<std::uint8_t>(inside ? 255 : 0);
    }
  }
  return px;
}

constexpr DefaultIconPixels kDefaultIcon = make_default_icon();

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (p == end || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9')) return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

const DefaultIconPixels& default_window_icon() { return kDefaultIcon; }

AppContext generate_app_context(const EmbeddedAssetProvider& assets) {
  AppContext context;
  AppConfig& config = context.config;
  config.product_name = std::string(kProductName);
  config.version = std::string(kVersion);
  config.identifier = std::string(kIdentifier);
  config.windows.reserve(2);
  config.windows.push_back(main_window());
  config.windows.push_back(first_overlay_window());
  config.security.csp = std::string(kContentSecurityPolicy);
  config.build.dev_url = "http://localhost:1420/";
  config.build.frontend_dist = "../dist";
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};

  auto version = SemVer::parse(kVersion);
  if (!version) fatal("the built-in version does not parse");
  context.package = PackageInfo{kProductName, *version, "Vexlo developers",
                                "Screen capture, screen recording and video editing", "vexlo"};
  context.default_icon = &kDefaultIcon;
  context.access_policy = build_page_access_policy();
  context.assets = assets;
  return context;
}

const WindowDeclaration* find_window(const AppConfig& config, std::string_view label) {
  for (const WindowDeclaration& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace vexlo::webhost
