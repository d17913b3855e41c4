// The embedded store: keyed hashing, the perfect-hash tables, packing a
// front-end output folder, lookups with their fall-backs, and the policy
// that each served page carries.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "asset_pack.h"
#include "vexlo/core/digest.h"
#include "vexlo/webhost/app_context.h"
#include "vexlo/webhost/serve.h"

namespace vexlo::webhost {
namespace {
namespace fs = std::filesystem;

// Tests the path of a page from the build's output folder to the response. pack_directory
// compresses the files, prepares the pages and builds the lookup table; asset_bytes finds an entry
// and unpacks it; serve_app_request picks the entry for a URL and adds the headers, with fresh
// nonces in the page and its policy. The first tests take hashing and page preparation alone, the
// fixture's tests share one small packed folder, and the last two check the store built into the
// program against the real pages.
void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps the bytes as given. The stream is closed on return, so the file is complete
  // before a caller packs its folder.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string and not as an error.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path scratch(const std::string& name) {
  const char* tmp = std::getenv("VEXLO_TEST_TMP");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / name;
  // Removes what an earlier run or call left under this name, so that a packed folder holds just
  // the files its test wrote. Two folders needed at the same time must have different names.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SipHash, SameConstructionAsTheReference24Variant) {
  // sodium_init returns 0 on the first call and 1 when the library is already set up, so both
  // count as success; -1 is failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[crypto_shorthash_siphashx24_KEYBYTES];
  for (unsigned i = 0; i < sizeof(key); ++i) key[i] = static_cast<unsigned char>(i * 7 + 3);
  std::uint64_t k0 = 0, k1 = 0;
  // The two key halves are read as little-endian numbers: the loop starts at the highest byte, so
  // key[0] ends up lowest in k0 and key[8] lowest in k1. The expected hash is split in the same
  // way below.
  for (int i = 7; i >= 0; --i) k0 = (k0 << 8) | key[i];
  for (int i = 15; i >= 8; --i) k1 = (k1 << 8) | key[i];
  std::string message;
  // The message grows by one byte at the end of each round, so lengths 0 to 63 are covered: the
  // empty message, whole 8-byte blocks and each possible remainder.
  for (int len = 0; len < 64; ++len) {
    unsigned char expected[crypto_shorthash_siphashx24_BYTES];
    crypto_shorthash_siphashx24(expected, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
    // The last two arguments are the round counts, 2 for each block and 4 at the end, matching the
    // libsodium function used as the reference.
    Hash128 h = siphash_128(k0, k1, message, 2, 4);
    std::uint64_t e1 = 0, e2 = 0;
    for (int i = 7; i >= 0; --i) e1 = (e1 << 8) | expected[i];
    for (int i = 15; i >= 8; --i) e2 = (e2 << 8) | expected[i];
    EXPECT_EQ(h.h1, e1) << "length " << len;
    EXPECT_EQ(h.h2, e2) << "length " << len;
    message += static_cast<char>(len * 13 + 1);
  }
}

TEST(PerfectHash, EveryKeyGetsASlotOfItsOwnWithFiveKeysABucket) {
  // The sizes cover a single key, a last bucket that is not full and larger sets. Rounded up to
  // five keys a bucket, they need 1, 2, 45 and 200 displacements.
  for (std::size_t n : {1u, 9u, 224u, 1000u}) {
    std::vector<std::string> owned;
    for (std::size_t i = 0; i < n; ++i) owned.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
    // The views point into the owned strings, so they are made only after that vector has stopped
    // growing.
    std::vector<std::string_view> keys(owned.begin(), owned.end());
    PerfectHashLayout layout = build_perfect_hash(keys, kFirstSeed);
    EXPECT_EQ(layout.displacements.size(), (n + 4) / 5);
    std::set<std::size_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
      // The lookup must use the layout's own seed, since the displacements are valid for that seed
      // only. It has to arrive at the slot that the builder noted for the key.
      auto slot = perfect_hash_slot(layout.seed, layout.displacements, n, keys[i]);
      ASSERT_TRUE(slot.has_value());
      EXPECT_EQ(*slot, layout.slot_of[i]);
      slots.insert(*slot);
    }
    // A set drops duplicates, so n different slots for n keys means that no two keys collide.
    EXPECT_EQ(slots.size(), n);
  }
  EXPECT_EQ(build_perfect_hash(std::vector<std::string_view>{}, kFirstSeed).displacements.size(), 0u);
  // An empty table has no slot to offer, and the lookup must say so and not compute a position
  // among zero slots.
  EXPECT_FALSE(perfect_hash_slot(1, {}, 0, "/index.html").has_value());
}

TEST(PagePreparation, StylesGetTheNoncePlaceholderAndInlineScriptsTheirDigest) {
  std::vector<std::string> digests;
  std::string page = prepare_page(
      "<html><head><STYLE media=\"all\">a{}</STYLE><style>b{}</style><stylesheet-x></stylesheet-x>"
      "<script>var x = 1;</script><script type=\"module\" src=\"/assets/a-12345678.js\"></script><script></script>"
      "</head></html>",
      digests);
  // The nonce goes in directly behind the tag's name, with the name's case and the other
  // attributes kept. <stylesheet-x> starts with the same letters but is another element and stays
  // unchanged.
  EXPECT_NE(page.find("<STYLE nonce=\"__VEXLO_STYLE_NONCE__\" media=\"all\">"), std::string::npos) << page;
  EXPECT_NE(page.find("<style nonce=\"__VEXLO_STYLE_NONCE__\">b{}"), std::string::npos) << page;
  EXPECT_NE(page.find("<stylesheet-x>"), std::string::npos) << page;
  // Of the three scripts only the first counts: the second loads its code from a src and the third
  // is empty.
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0], policy_digest_of("var x = 1;"));
  // The 53 characters are 8 for the opening quote and "sha256-", 44 for the base64 of 32 bytes,
  // and 1 for the closing quote.
  EXPECT_EQ(digests[0].size(), 53u);
  EXPECT_TRUE(digests[0].starts_with("'sha256-") && digests[0].ends_with("='"));
}

// One packed store serves all tests of the suite. It is built once, read only through provider(),
// and deleted after the last test, so no test may change it.
class PackedStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::path dist = scratch("dist");
    // This page brings one inline script and one module loaded by src; only the inline one adds a
    // digest to the page's list.
    write_file(dist / "index.html",
               "<!doctype html><html><head><script>document.title='t'</script>"
               "<script type=\"module\" crossorigin src=\"/assets/main-AbCd_-12.js\"></script></head></html>");
    // Has a style, an inline script and two bytes that are not valid UTF-8, which the nonce test
    // looks for in the served page.
    write_file(dist / "nle.html",
               "<html><head><style>.card{}</style><script>boot()</script></head>"
               "<body>\xff\xfe broken</body></html>");
    // A page without styles or scripts, used to see a policy that gets the shared digests only.
    write_file(dist / "overlay.html", "<html><head></head><body>overlay</body></html>");
    write_file(dist / "assets/main-AbCd_-12.js", "export const main = 1;\n");
    write_file(dist / "assets/event-Zz9_-xYq.js", "export function invoke() {}\n");
    write_file(dist / "assets/index.html", "<p>assets index</p>");
    write_file(dist / "assets/logo-12345678.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'));
    // The length is passed because the signature starts with a NUL byte, at which a string made
    // from the bare literal would end.
    write_file(dist / "assets/font-12345678.ttf", std::string("\x00\x01\x00\x00", 4) + "glyphs");
    write_file(dist / "assets/data-12345678.json", "{\"a\":1}");
    write_file(dist / "assets/readme", "plain");
    write_file(dist / "assets/icon-12345678.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write_file(dist / "assets/odd-12345678.xyz", "?");
    write_file(dist / "sub dir/page.html", "<p>spaced</p>");
    auto packed = pack_directory(dist);
    ASSERT_TRUE(packed.ok()) << packed.error().message;
    // The provider takes over the packed data, so nothing depends on the local result after this.
    store = new PackedProvider(std::move(packed).value());
  }
  static void TearDownTestSuite() {
    delete store;
    store = nullptr;
  }
  static const EmbeddedAssetProvider& provider() { return store->provider(); }
  static std::string served_key(std::string_view url) {
    auto r = serve_app_request(provider(), kContentSecurityPolicy, url, kAppOrigin);
    // The error text has no leading slash, so it cannot be mistaken for a served key.
    return r.ok() ? r->served_key : "<error>";
  }
  static PackedProvider* store;
};
PackedProvider* PackedStoreTest::store = nullptr;

TEST_F(PackedStoreTest, EveryKeyFindsItsOwnEntryAndOthersAreAbsent) {
  // One entry for each of the thirteen files written during setup, pages and folders' index files
  // included.
  ASSERT_EQ(asset_entries(provider()).size(), 13u);
  for (const AssetEntry& entry : asset_entries(provider())) {
    auto bytes = asset_bytes(provider(), entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    // entry.stored is the compressed stream, and asset_bytes must return exactly what it unpacks
    // to.
    EXPECT_EQ(*brotli_decompress(entry.stored), *bytes);
  }
  EXPECT_EQ(*asset_bytes(provider(), "/assets/main-AbCd_-12.js"), "export const main = 1;\n");
  // Keys that differ only a little land anywhere but never match another entry.
  for (std::string_view absent : {"/index.htm", "/Index.html", "index.html", "/assets/main-AbCd_-12.jsx", "/", ""})
    EXPECT_FALSE(asset_bytes(provider(), absent).has_value()) << absent;
}

TEST_F(PackedStoreTest, DigestListsCoverScriptModulesInKeyOrderAndInlineScriptsPerPage) {
  const auto& global = provider().global_digests;
  // Only the two .js files are listed, and "/assets/event" sorts before "/assets/main".
  ASSERT_EQ(global.size(), 2u);
  EXPECT_EQ(global[0].source, policy_digest_of(*asset_bytes(provider(), "/assets/event-Zz9_-xYq.js")));
  EXPECT_EQ(global[1].source, policy_digest_of(*asset_bytes(provider(), "/assets/main-AbCd_-12.js")));
  // The list of a page starts with the two shared digests and continues with its inline scripts: 2
  // + 1 for index.html, 2 + 0 for overlay.html. A page that is not in the store gets the shared
  // ones.
  EXPECT_EQ(page_digests(provider(), "/index.html").size(), 3u);
  EXPECT_EQ(page_digests(provider(), "/index.html")[2].source, policy_digest_of("document.title='t'"));
  EXPECT_EQ(page_digests(provider(), "/overlay.html").size(), 2u);
  EXPECT_EQ(page_digests(provider(), "/not-a-page.html").size(), 2u);
}

TEST_F(PackedStoreTest, RequestsFallBackThroughTheFourCandidates) {
  // A path is tried as it stands, then with ".html", then with "/index.html", and at last
  // "/index.html" itself is served. So "/nle/" loses its slash and is found as "/nle.html", while
  // "/assets/" ends at "/assets/index.html". Before that, percent escapes are decoded, a backslash
  // or %2F separates like a slash, and empty, "." and ".." segments are resolved. A foreign host
  // or undecodable bytes lead to the start page, not to an error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"vexlo://localhost", "/index.html"},
      {"vexlo://localhost/", "/index.html"},
      {"vexlo://localhost/nle.html?project=%2Ftmp%2Fa&mode=open#x", "/nle.html"},
      {"vexlo://localhost/nle", "/nle.html"},
      {"vexlo://localhost/nle/", "/nle.html"},
      {"vexlo://localhost/assets/", "/assets/index.html"},
      {"vexlo://localhost/assets/missing-12345678.js", "/index.html"},
      {"vexlo://localhost/%69ndex.html", "/index.html"},
      {"vexlo://localhost/assets%2Fmain-AbCd_-12.js", "/assets/main-AbCd_-12.js"},
      {"vexlo://localhost/assets\\main-AbCd_-12.js", "/assets/main-AbCd_-12.js"},
      {"vexlo://localhost/./assets//main-AbCd_-12.js", "/assets/main-AbCd_-12.js"},
      {"vexlo://localhost/assets/../index.html", "/index.html"},
      {"vexlo://localhost/sub%20dir/page", "/sub dir/page.html"},
      {"vexlo://localhost/%ff%fe", "/index.html"},
      {"vexlo://elsewhere/nle.html", "/index.html"},
      {"vexlo://localhostx/nle.html", "/index.html"},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(served_key(url), key) << url;
}

TEST_F(PackedStoreTest, ContentTypesComeFromSignaturesThenExtensions) {
  // A file without an extension and without a known signature is plain binary data, while an
  // unknown extension such as .xyz falls to text/html.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/assets/logo-12345678.png", "image/png"},    {"/assets/font-12345678.ttf", "font/ttf"},
      {"/assets/main-AbCd_-12.js", "text/javascript"}, {"/assets/data-12345678.json", "application/json"},
      {"/assets/icon-12345678.svg", "image/svg+xml"}, {"/assets/readme", "application/octet-stream"},
      {"/assets/odd-12345678.xyz", "text/html"},      {"/nle.html", "text/html"},
  };
  for (const auto& [key, type] : cases) {
    auto r = serve_app_request(provider(), kContentSecurityPolicy, std::string(kAppOrigin) + key, "vexlo://localhost");
    ASSERT_TRUE(r.ok()) << key;
    EXPECT_EQ(r->content_type, type) << key;
    bool has_policy = false, has_origin = false;
    // Looks through all headers and lets |= keep a hit, so the position of a header does not
    // matter.
    for (const auto& [name, value] : r->headers) {
      has_policy |= name == "Content-Security-Policy";
      has_origin |= name == "Access-Control-Allow-Origin" && value == "vexlo://localhost";
    }
    // Whether the policy is sent depends on the key ending in ".html", not on the content type.
    EXPECT_EQ(has_policy, key.ends_with(".html")) << key;
    EXPECT_TRUE(has_origin) << key;
  }
}

std::string header(const AppResponse& r, std::string_view name) {
  // Names are compared exactly, case included, and a missing header gives an empty string.
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::size_t from = 0;
  while (from < policy.size()) {
    // Directives are separated by "; ". The last one has no separator behind it, so it ends with
    // the text, and from then moves past the end and stops the loop.
    std::size_t end = policy.find("; ", from);
    if (end == std::string::npos) end = policy.size();
    std::string d = policy.substr(from, end - from);
    // The first word becomes the key and the value keeps the whole directive, name included: "a b;
    // c" gives a -> "a b" and c -> "c". Without a space, find returns npos and the whole text is
    // the name.
    out[d.substr(0, d.find(' '))] = d;
    from = end + 2;
  }
  return out;
}

TEST_F(PackedStoreTest, EachLoadGetsFreshNoncesMatchingItsOwnHeader) {
  auto first = serve_app_request(provider(), kContentSecurityPolicy, "vexlo://localhost/nle.html", kAppOrigin);
  auto second = serve_app_request(provider(), kContentSecurityPolicy, "vexlo://localhost/nle.html", kAppOrigin);
  ASSERT_TRUE(first.ok() && second.ok());
  std::regex nonce_attr("<style nonce=\"([0-9]+)\">");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(first->body, m1, nonce_attr)) << first->body;
  ASSERT_TRUE(std::regex_search(second->body, m2, nonce_attr));
  // The same page served twice must carry two different nonces, otherwise one taken from an
  // earlier load would be valid again.
  EXPECT_NE(m1[1].str(), m2[1].str());
  auto d1 = directives(header(*first, "Content-Security-Policy"));
  // The nonce in the header must be the one in this response's body, or the browser would reject
  // the page's own style. It is appended to the sources as they are written in the policy.
  EXPECT_TRUE(d1["style-src"] == "style-src 'self' 'unsafe-inline' 'nonce-" + m1[1].str() + "'") << d1["style-src"];
  // The order is fixed: the written sources, the shared digests in key order, then the page's
  // inline script.
  EXPECT_EQ(d1["script-src"], "script-src 'self' 'wasm-unsafe-eval' " + std::string(provider().global_digests[0].source) +
                                  " " + std::string(provider().global_digests[1].source) + " " +
                                  policy_digest_of("boot()"));
  // Invalid UTF-8 in a page is served with replacement characters.
  EXPECT_NE(first->body.find("\xEF\xBF\xBD\xEF\xBF\xBD broken"), std::string::npos);

  // Every directive but the two extended ones goes out exactly as written.
  auto written = directives(std::string(kContentSecurityPolicy));
  // Pins the number of directives, so that one the splitting missed cannot slip through the
  // comparison below.
  EXPECT_EQ(written.size(), 15u);
  for (const auto& [name, text] : written) {
    if (name == "script-src" || name == "style-src") continue;
    EXPECT_EQ(d1[name], text) << name;
  }

  auto overlay = serve_app_request(provider(), kContentSecurityPolicy, "vexlo://localhost/overlay.html", kAppOrigin);
  auto d3 = directives(header(*overlay, "Content-Security-Policy"));
  // No style in the page means no nonce to add, so style-src goes out as written; script-src still
  // gets the shared digests.
  EXPECT_EQ(d3["style-src"], written["style-src"]);
  EXPECT_EQ(d3["script-src"], written["script-src"] + " " + std::string(provider().global_digests[0].source) + " " +
                                  std::string(provider().global_digests[1].source));
}

TEST(PagePolicy, SelfIsAddedOnlyWhereMissingAndEveryPlaceholderGetsItsOwnNonce) {
  // One digest of each kind, to see that a script digest goes to script-src only and a style
  // digest to style-src only.
  std::vector<PolicyDigest> digests = {{PolicyDigest::Kind::Script, "'sha256-a'"}, {PolicyDigest::Kind::Style, "'sha256-b'"}};
  PolicedPage page = apply_page_policy("default-src 'none'; script-src 'wasm-unsafe-eval'; style-src 'self'",
                                       "<style nonce=\"__VEXLO_STYLE_NONCE__\"></style><style nonce=\"__VEXLO_STYLE_NONCE__\"></style>"
                                       "<script nonce=\"__VEXLO_SCRIPT_NONCE__\"></script>",
                                       digests);
  std::regex nonce("nonce=\"([0-9]+)\"");
  std::vector<std::string> found;
  // Collects the nonces in page order, so found[0] and found[1] belong to the styles and found[2]
  // to the script.
  for (auto it = std::sregex_iterator(page.html.begin(), page.html.end(), nonce); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_NE(found[0], found[1]);
  // script-src lacks 'self' and gets it ahead of the nonce and the digest; style-src has it
  // already and it is not repeated. default-src is left alone.
  EXPECT_EQ(page.policy, "default-src 'none'; script-src 'wasm-unsafe-eval' 'self' 'nonce-" + found[2] +
                             "' 'sha256-a'; style-src 'self' 'nonce-" + found[0] + "' 'nonce-" + found[1] + "' 'sha256-b'");
  PolicedPage plain = apply_page_policy("script-src 'none'", "<p></p>", {});
  // With no nonce and no digest to add, 'self' is not added either: 'none' has its meaning only
  // when it stands alone.
  EXPECT_EQ(plain.policy, "script-src 'none'");
}

TEST(StoreFailures, DamagedStreamsCountAsMissingAndAnEmptyStoreFails) {
  fs::path dist = scratch("damaged");
  write_file(dist / "index.html", "<p>home</p>");
  write_file(dist / "a.js", "1");
  auto packed = pack_directory(dist);
  ASSERT_TRUE(packed.ok());
  // The packed data is taken out as a plain value so that one stream can be damaged before a
  // provider is made from it.
  PackedStore store = std::move(packed).value();
  for (PackedEntry& e : store.entries)
    if (e.key == "/a.js") e.stored.resize(e.stored.size() - 1);  // truncated stream
  PackedProvider damaged(std::move(store));
  EXPECT_FALSE(asset_bytes(damaged.provider(), "/a.js").has_value());
  auto r = serve_app_request(damaged.provider(), kContentSecurityPolicy, "vexlo://localhost/a.js", kAppOrigin);
  ASSERT_TRUE(r.ok());
  // An entry that cannot be unpacked is treated like a missing one, so the request goes on to the
  // fall-back page and still succeeds.
  EXPECT_EQ(r->served_key, "/index.html");

  EXPECT_FALSE(brotli_decompress("not brotli at all").has_value());

  fs::path none = scratch("no-index");
  write_file(none / "other.html", "<p>x</p>");
  // Without /index.html the last candidate is missing too, and only then does a request fail.
  PackedProvider without_index(std::move(pack_directory(none)).value());
  auto missing = serve_app_request(without_index.provider(), kContentSecurityPolicy, "vexlo://localhost/x", kAppOrigin);
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(pack_directory(scratch("missing") / "nothing").ok());
}

TEST(GeneratedStore, TheProgramsStoreHoldsThePagesBuildOutput) {
  fs::path dist = VEXLO_PAGES_DIST;
  const EmbeddedAssetProvider& embedded = embedded_asset_provider();
  std::size_t files = 0, scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The key is the path relative to the folder, with a leading slash and forward slashses on any
    // platform.
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    auto bytes = asset_bytes(embedded, key);
    ASSERT_TRUE(bytes.has_value()) << key;
    if (key.ends_with(".html")) continue;  // stored with nonce placeholders
    EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    if (key.ends_with(".js")) {
      ++scripts;
      bool listed = false;
      // Compares digests by content and not by position, so the order of the shared list plays no
      // part here.
      for (const PolicyDigest& d : embedded.global_digests) listed |= d.source == policy_digest_of(*bytes);
      EXPECT_TRUE(listed) << key;
    }
  }
  // The loop has shown that each file has an entry; equal counts then show that the store holds
  // nothing beyond those files. The scripts and their digests are compared in the same way.
  EXPECT_EQ(asset_entries(embedded).size(), files);
  EXPECT_EQ(embedded.global_digests.size(), scripts);
  ASSERT_TRUE(asset_bytes(embedded, "/index.html").has_value());
  // Without an index of its own, a folder falls back to the settings page.
  auto folder = serve_app_request(embedded, kContentSecurityPolicy, "vexlo://localhost/assets/", kAppOrigin);
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder->served_key, "/index.html");
  EXPECT_EQ(folder->content_type, "text/html");
}

// The nine stored pages as the native side relies on them: each page's
// title, the language of its root, its root `data-mode`, a nonce
// placeholder on every style and the inline scripts admitted by digest.
TEST(EmbeddedPages, RootsTitlesStylesAndInlineScripts) {
  struct PageCase {
    const char* key;
    const char* title;
    const char* lang;  // none: set by the page's own bootstrap
    const char* mode;  // none: no root data-mode
    std::size_t inline_scripts;
  };
  const PageCase cases[] = {
      {"/index.html", "Vexlo", "ru", nullptr, 1},
      {"/overlay.html", "Vexlo", "ru", "overlay", 0},
      {"/nle.html", "Vexlo NLE", nullptr, nullptr, 1},
      {"/quick-overlay.html", "Vexlo Quick Access", "ru", "quick-overlay", 1},
      {"/quick-overlay-handoff.html", "Vexlo Quick Access Handoff", "ru", "quick-overlay-handoff", 1},
      {"/recording-overlay.html", "Vexlo Recording", "ru", "recording-overlay", 0},
      {"/recording-teleprompter.html", "Vexlo Teleprompter", "ru", "recording-teleprompter", 0},
      {"/recording-launcher-menu.html", "Vexlo Presentation Menu", "ru", "recording-launcher-menu", 0},
      {"/recording-launcher-handoff.html", "Vexlo Presentation Launcher Handoff", "ru", "recording-launcher-handoff",
       0},
  };
  const EmbeddedAssetProvider& embedded = embedded_asset_provider();
  // The shared digests head the list of each page, so what exceeds this number belongs to the
  // page's inline scripts.
  const std::size_t global = embedded.global_digests.size();
  const std::regex root_tag(R"(<html([^>]*)>)");
  const std::regex style_tag(R"(<style([^>]*)>)");
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.key);
    auto html = asset_bytes(embedded, c.key);
    ASSERT_TRUE(html.has_value());
    EXPECT_NE(html->find(std::string("<title>") + c.title + "</title>"), std::string::npos);
    std::smatch root;
    ASSERT_TRUE(std::regex_search(*html, root, root_tag));
    const std::string attributes = root[1];
    // Presence is compared in both directions: a null lang demands that the tag has no lang at
    // all, not merely that the value goes unchecked. The mode below is handled in the same way.
    EXPECT_EQ(attributes.find("lang=") != std::string::npos, c.lang != nullptr) << attributes;
    if (c.lang) {
      EXPECT_NE(attributes.find(std::string("lang=\"") + c.lang + "\""), std::string::npos) << attributes;
    }
    EXPECT_EQ(attributes.find("data-mode=") != std::string::npos, c.mode != nullptr) << attributes;
    if (c.mode) {
      EXPECT_NE(attributes.find(std::string("data-mode=\"") + c.mode + "\""), std::string::npos) << attributes;
    }
    // The whole attribute text must equal the placeholder, so a style tag may carry no other
    // attribute. A page without any style passes with nothing to compare.
    for (auto it = std::sregex_iterator(html->begin(), html->end(), style_tag); it != std::sregex_iterator(); ++it)
      EXPECT_EQ((*it)[1], std::string(" nonce=\"") + std::string(kStyleNoncePlaceholder) + "\"");
    EXPECT_EQ(page_digests(embedded, c.key).size(), global + c.inline_scripts);
  }
  // The quick-access pages paint no background of their own from the start.
  for (const char* key : {"/quick-overlay.html", "/quick-overlay-handoff.html"}) {
    // The result is dereferenced without a check because both pages are in the table above, where
    // their absence ends the test.
    const std::string html = *asset_bytes(embedded, key);
    EXPECT_NE(html.find("background: transparent"), std::string::npos) << key;
    EXPECT_NE(html.find("vexlo-resolved-theme-v1"), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace vexlo::webhost
