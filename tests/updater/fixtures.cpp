/*
 * Makes release test data by running the minisign tool on files in one scratch folder and reading
 * back what it writes. Key pairs come first, then signatures over content written to a fresh file,
 * then manifests and envelopes put together as text. The shared fixture does this once for its two
 * keys and its artifact; later envelopes reuse those keys but are signed anew on each call. A tool
 * run that fails throws, so a test does not go on with missing signatures.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vexlo/core/digest.h"
#include "vexlo/core/json.h"
#include "vexlo/updater/encoding.h"

namespace vexlo::updater::testing {
namespace {

// A file that cannot be opened gives empty text, not an exception.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void run(const std::string& command) {
  // Empty input keeps the tool from waiting for an answer. Its output is dropped, so the exception
  // names the command that failed.
  const std::string full = command + " </dev/null >/dev/null 2>&1";
  const int rc = std::system(full.c_str());
  if (rc != 0) throw std::runtime_error("command failed: " + command);
}

// Gives names such as message-4242-0. The counter is shared by all stems and atomic, so two calls
// in one process do not get the same name.
std::string unique_name(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::filesystem::path scratch_dir() {
  // Chosen on the first call and kept, so all files of one run share a folder. A folder named by
  // the environment is used as it is and must already exist.
  static const std::filesystem::path dir = [] {
    if (const char* env = std::getenv("VEXLO_TEST_TMP"); env && *env) return std::filesystem::path(env);
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexlo-updater-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

std::string write_file(const std::string& name, std::string_view content) {
  const auto path = scratch_dir() / unique_name(name);
  // The stream is flushed and closed when the function returns, so the tool can read the whole
  // file by the returned path.
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return path.string();
}

TestKey generate_key(const std::string& name) {
  TestKey key;
  const auto stem = scratch_dir() / unique_name(name);
  key.pub = stem.string() + ".pub";
  key.sec = stem.string() + ".key";
  // -W makes a secret key without a password, which is needed because run gives the tool no input.
  run("minisign -G -W -f -p '" + key.pub.string() + "' -s '" + key.sec.string() + "'");
  key.pub_text = read_all(key.pub);
  // The whole file is encoded, comment line included, not only the key line.
  key.text_box = encode_base64(key.pub_text);
  return key;
}

std::string sign(const TestKey& key, std::string_view content, bool legacy, const std::string& trusted_comment) {
  const std::string message = write_file("message", content);
  // The signature goes beside its message under the same unique name, so repeated signing does not
  // overwrite earlier results.
  const std::string sig = message + ".minisig";
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + key.sec.string() + "' -m '" + message +
      "' -x '" + sig + "' -t '" + trusted_comment + "'");
  return read_all(sig);
}

// Most values are quoted as JSON strings, but releaseSequence, size and extra_platforms go in raw,
// so a test can write a bad number: size "-1" becomes "size":-1. Text in extra_platforms has to
// start with its own comma.
std::string manifest_json(const ManifestFields& f) {
  std::string platforms = "{" + json::quote(kPlatform) + ":{\"url\":" + json::quote(f.url) +
                          ",\"signature\":" + json::quote(f.artifact_signature) + ",\"sha256\":" + json::quote(f.sha256) +
                          ",\"size\":" + f.size + "}" + f.extra_platforms + "}";
  return "{\"schema\":" + json::quote(f.schema) + ",\"appId\":" + json::quote(f.appId) + ",\"channel\":" +
         json::quote(f.channel) + ",\"releaseSequence\":" + f.releaseSequence + ",\"version\":" + json::quote(f.version) +
         ",\"artifactKeyId\":" + json::quote(f.artifactKeyId) + ",\"commit\":" + json::quote(f.commit) +
         ",\"notes\":" + json::quote(f.notes) + ",\"platforms\":" + platforms + "}";
}

std::string envelope_json(std::string_view payload, std::string_view signature_file) {
  // Base64 has no characters that JSON must escape, so plain quotes are enough.
  return "{\"payload\":\"" + encode_base64(payload) + "\",\"signature\":\"" + encode_base64(signature_file) + "\"}";
}

ReleaseFixture& ReleaseFixture::shared() {
  // Built on first use, because the constructor runs the tool several times.
  static ReleaseFixture fixture;
  return fixture;
}

ReleaseFixture::ReleaseFixture()
    : envelope_key(generate_key("envelope")), artifact_key(generate_key("artifact")) {
  artifact = "installer bytes: " + std::string(3000, 'x');
  // Signing needs the finished artifact key, which the initializer list has made by this point.
  artifact_signature = encode_base64(sign(artifact_key, artifact));
}

PolicyInputs ReleaseFixture::inputs() const {
  return PolicyInputs{envelope_key.text_box, artifact_key.text_box, std::string(kTestEndpoint)};
}

ManifestFields ReleaseFixture::fields(std::uint64_t sequence, const std::string& version) const {
  ManifestFields f;
  f.releaseSequence = std::to_string(sequence);
  f.version = version;
  // The endpoint ends with a slash, so the relative path is joined directly.
  f.url = std::string(kTestEndpoint) + artifact_relative_path(version);
  f.artifact_signature = artifact_signature;
  f.sha256 = sha256_hex(artifact);
  // The 17 characters of the prefix and 3000 more give "3017". Size, digest and signature describe
  // the same artifact whatever the version is.
  f.size = std::to_string(artifact.size());
  return f;
}

std::string ReleaseFixture::envelope(const ManifestFields& f, const TestKey& signer, bool legacy) const {
  return envelope_of_payload(manifest_json(f), signer, legacy);
}

std::string ReleaseFixture::envelope_of_payload(const std::string& payload, const TestKey& signer, bool legacy) const {
  // The same bytes are signed and encoded, so even a payload that is not a valid manifest can
  // carry a good signature.
  return envelope_json(payload, sign(signer, payload, legacy));
}

}  // namespace vexlo::updater::testing
