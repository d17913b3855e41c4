#include "asset_pack.h"

#include <brotli/encode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "vexlo/core/base64.h"
#include "vexlo/core/digest.h"
#include "vexlo/webhost/serve.h"

namespace vexlo::webhost {
namespace fs = std::filesystem;
namespace {

constexpr int kWindowBits = 22;

Result<std::string> compress(std::string_view bytes) {
  // Large media is mostly stored blocks anyway; a lower quality keeps the
  // build quick without changing how entries are read.
  int quality = bytes.size() > (4u << 20) ? 9 : BROTLI_MAX_QUALITY;
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, kWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return make_error("ASSET_PACK", "brotli compression failed");
  out.resize(size);
  return out;
}

Result<std::string> read_file(const fs::path& path, std::uint64_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("ASSET_PACK", "Read asset " + path.string() + ": cannot open");
  std::string bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof(buffer));
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > limit) return make_error("ASSET_PACK", "Read asset " + path.string() + ": larger than the limit");
  }
  if (in.bad()) return make_error("ASSET_PACK", "Read asset " + path.string() + ": read failed");
  return bytes;
}

// Case-insensitive search for an ASCII tag opening such as "<style".
std::size_t find_tag(std::string_view html, std::string_view open, std::size_t from) {
  while (true) {
    std::size_t at = from;
    for (; at + open.size() <= html.size(); ++at) {
      bool same = true;
      for (std::size_t i = 0; i < open.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(html[at + i])) == open[i];
      if (same) break;
    }
    if (at + open.size() > html.size()) return std::string_view::npos;
    char next = at + open.size() < html.size() ? html[at + open.size()] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/') return at;
    from = at + 1;
  }
}

}  // namespace

std::string policy_digest_of(std::string_view bytes) {
  Sha256Digest digest = sha256_bytes(bytes);
  return "'sha256-" + encode_base64(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
         "'";
}

std::string prepare_page(std::string_view html, std::vector<std::string>& inline_script_digests) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = find_tag(html, "<style", from)) != std::string_view::npos;) {
    out.append(html.substr(from, at + 6 - from));
    out += " nonce=\"";
    out.append(kStyleNoncePlaceholder);
    out += '"';
    from = at + 6;
  }
  out.append(html.substr(from));

  for (std::size_t at = 0; (at = find_tag(out, "<script", at)) != std::string_view::npos;) {
    std::size_t tag_end = out.find('>', at);
    if (tag_end == std::string::npos) break;
    std::string tag = out.substr(at, tag_end - at);
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t close = find_tag(out, "</script", tag_end + 1);
    if (close == std::string_view::npos) break;
    bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                    tag.find("\nsrc=") != std::string::npos;
    if (!external && close > tag_end + 1)
      inline_script_digests.push_back(policy_digest_of(std::string_view(out).substr(tag_end + 1, close - tag_end - 1)));
    at = close + 1;
  }
  return out;
}

Result<PackedStore> pack_directory(const fs::path& dist, std::uint64_t max_file_bytes) {
  std::error_code ec;
  if (!fs::is_directory(dist, ec)) return make_error("ASSET_PACK", "no front-end output folder at " + dist.string());
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file()) paths.push_back(fs::relative(it->path(), dist).generic_string());
  }
  if (ec) return make_error("ASSET_PACK", "List " + dist.string() + ": " + ec.message());
  std::sort(paths.begin(), paths.end());

  struct Loose {
    std::string key, stored;
  };
  std::vector<Loose> loose;
  std::vector<PackedPage> loose_pages;
  PackedStore store;
  for (const std::string& path : paths) {
    VX_ASSIGN_OR_RETURN(std::string bytes, read_file(dist / path, max_file_bytes));
    std::string key = "/" + path;
    if (key.ends_with(".html")) {
      PackedPage page{key, {}};
      bytes = prepare_page(bytes, page.script_digests);
      loose_pages.push_back(std::move(page));
    } else if (key.ends_with(".js") || key.ends_with(".mjs")) {
      store.global_digests.push_back(policy_digest_of(bytes));
    }
    VX_ASSIGN_OR_RETURN(std::string stored, compress(bytes));
    loose.push_back({std::move(key), std::move(stored)});
  }

  std::vector<std::string_view> keys;
  for (const Loose& l : loose) keys.push_back(l.key);
  PerfectHashLayout assets = build_perfect_hash(keys, kFirstSeed);
  store.asset_seed = assets.seed;
  store.asset_displacements = assets.displacements;
  store.entries.resize(loose.size());
  for (std::size_t i = 0; i < loose.size(); ++i)
    store.entries[assets.slot_of[i]] = PackedEntry{std::move(loose[i].key), std::move(loose[i].stored)};

  std::vector<std::string_view> page_keys;
  for (const PackedPage& p : loose_pages) page_keys.push_back(p.key);
  PerfectHashLayout pages = build_perfect_hash(page_keys, kFirstSeed);
  store.page_seed = pages.seed;
  store.page_displacements = pages.displacements;
  store.pages.resize(loose_pages.size());
  for (std::size_t i = 0; i < loose_pages.size(); ++i) store.pages[pages.slot_of[i]] = std::move(loose_pages[i]);
  return store;
}

PackedProvider::PackedProvider(PackedStore store) : store_(std::move(store)) {
  for (const PackedEntry& e : store_.entries) entries_.push_back(AssetEntry{e.key, e.stored});
  for (const std::string& d : store_.global_digests) global_.push_back(PolicyDigest{PolicyDigest::Kind::Script, d});
  page_lists_.resize(store_.pages.size());
  for (std::size_t i = 0; i < store_.pages.size(); ++i)
    for (const std::string& d : store_.pages[i].script_digests)
      page_lists_[i].push_back(PolicyDigest{PolicyDigest::Kind::Script, d});
  for (std::size_t i = 0; i < store_.pages.size(); ++i) pages_.push_back(PageDigests{store_.pages[i].key, page_lists_[i]});
  provider_.assets.seed = store_.asset_seed;
  provider_.assets.displacements = store_.asset_displacements;
  provider_.assets.entries = entries_;
  provider_.global_digests = global_;
  provider_.pages.seed = store_.page_seed;
  provider_.pages.displacements = store_.page_displacements;
  provider_.pages.entries = pages_;
}

namespace {

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string displacements_array(const char* name, const std::vector<Displacement>& d) {
  std::ostringstream out;
  if (d.empty()) return "constexpr std::span<const Displacement> " + std::string(name) + ";\n";
  out << "constexpr Displacement " << name << "[] = {";
  for (const Displacement& x : d) out << "{" << x.d1 << "u, " << x.d2 << "u}, ";
  out << "};\n";
  return out.str();
}

std::string digest_array(const std::string& name, const std::vector<std::string>& digests) {
  if (digests.empty()) return "constexpr std::span<const PolicyDigest> " + name + ";\n";
  std::string out = "constexpr PolicyDigest " + name + "[] = {\n";
  for (const std::string& d : digests) out += "    {PolicyDigest::Kind::Script, " + cpp_string(d) + "},\n";
  return out + "};\n";
}

}  // namespace

Status write_store_sources(const PackedStore& store, const fs::path& cpp_path, const fs::path& blob_path) {
  std::ostringstream cpp;
  cpp << "// Generated from the pages' build output; do not edit.\n"
         "#include <array>\n#include <span>\n#include <string_view>\n\n"
         "#include \"vexlo/webhost/asset_store.h\"\n\n";
  std::string blob;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const PackedEntry& e : store.entries) {
    spans.emplace_back(blob.size(), e.stored.size());
    blob += e.stored;
  }
  cpp << "asm(\".section .rodata\\n.balign 16\\n.hidden vexlo_embedded_asset_blob\\n.globl vexlo_embedded_asset_blob\\n"
         "vexlo_embedded_asset_blob:\\n.incbin \\\"" << blob_path.string() << "\\\"\\n.byte 0\\n.previous\\n\");\n"
         "extern \"C\" const char vexlo_embedded_asset_blob[];\n\n"
         "namespace vexlo::webhost {\nnamespace {\n\n";
  cpp << "struct StoredSpan {\n  std::string_view key;\n  std::size_t offset, size;\n};\n";
  cpp << "constexpr std::array<StoredSpan, " << store.entries.size() << "> kSpans = {{\n";
  for (std::size_t i = 0; i < store.entries.size(); ++i)
    cpp << "    {" << cpp_string(store.entries[i].key) << ", " << spans[i].first << "u, " << spans[i].second << "u},\n";
  cpp << "}};\n";
  cpp << displacements_array("kAssetDisplacements", store.asset_displacements);
  cpp << displacements_array("kPageDisplacements", store.page_displacements);
  cpp << digest_array("kGlobalDigests", store.global_digests);
  for (std::size_t i = 0; i < store.pages.size(); ++i)
    cpp << digest_array("kPage" + std::to_string(i), store.pages[i].script_digests);
  cpp << "constexpr std::array<PageDigests, " << store.pages.size() << "> kPages = {{\n";
  for (std::size_t i = 0; i < store.pages.size(); ++i)
    cpp << "    {" << cpp_string(store.pages[i].key) << ", kPage" << i << "},\n";
  cpp << "}};\n\n}  // namespace\n\n";
  cpp << "const EmbeddedAssetProvider& embedded_asset_provider() {\n"
         "  static const std::array<AssetEntry, kSpans.size()> entries = [] {\n"
         "    std::array<AssetEntry, kSpans.size()> out{};\n"
         "    for (std::size_t i = 0; i < kSpans.size(); ++i)\n"
         "      out[i] = AssetEntry{kSpans[i].key, std::string_view(vexlo_embedded_asset_blob + kSpans[i].offset, kSpans[i].size)};\n"
         "    return out;\n"
         "  }();\n"
         "  static const EmbeddedAssetProvider provider = [] {\n"
         "    EmbeddedAssetProvider p;\n"
         "    p.assets.seed = " << store.asset_seed << "ull;\n"
         "    p.assets.displacements = kAssetDisplacements;\n"
         "    p.assets.entries = entries;\n"
         "    p.global_digests = kGlobalDigests;\n"
         "    p.pages.seed = " << store.page_seed << "ull;\n"
         "    p.pages.displacements = kPageDisplacements;\n"
         "    p.pages.entries = kPages;\n"
         "    return p;\n"
         "  }();\n"
         "  return provider;\n}\n\n}  // namespace vexlo::webhost\n";

  // Written to temporaries and renamed, so an interrupted build never
  // leaves a half store for the next one to embed.
  auto publish = [](const fs::path& path, const std::string& bytes) -> Status {
    fs::path tmp = path;
    tmp += ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) return make_error("ASSET_PACK", "Write " + tmp.string() + ": failed");
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) return make_error("ASSET_PACK", "Rename " + tmp.string() + ": " + ec.message());
    return {};
  };
  VX_TRY(publish(blob_path, blob));
  return publish(cpp_path, cpp.str());
}

}  // namespace vexlo::webhost
