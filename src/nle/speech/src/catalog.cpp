/*
 * Finds the speech runtime folder for a backend and accepts it only if its manifest, the listed
 * files and the folder's contents agree. The lookup takes the first root that has a folder for the
 * backend, and the verdict on that folder is final: if it fails verification, later roots are not
 * tried. Verification goes from cheap to costly, with the manifest's size and fields first, then
 * the digest of each listed file, then a scan for binaries the manifest does not list. The legacy
 * lookup stands apart and uses no manifest.
 */
#include "vexlo/nle/speech/catalog.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/digest.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/json.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/jobs/media_runner.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/speech_worker/protocol.h"

namespace vexlo::nle::speech {

using vexlo::jobs::sanitize_utf8;

namespace {

namespace stdfs = std::filesystem;

// Verification failures share this one error code and differ only in their text.
Error invalid(std::string message) { return speech_runtime_error(kRuntimeInvalid, std::move(message)); }
Error system_error(const std::error_code& ec) { return invalid(ec.message()); }

// Changes only A to Z and leaves other bytes alone, so UTF-8 names stay intact and the locale has
// no influence.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

// One listed file. path must be a bare name inside the runtime folder, and sha256 may use either
// letter case; both are enforced during verification, not while reading.
struct ManifestFile {
  std::string path;
  std::uint64_t byte_length = 0;
  std::string sha256;
};

// The manifest as read, before its values are judged. timing_policy stays empty when the key is
// absent, which lets verification answer with its own message instead of a reading error.
struct Manifest {
  Backend backend = Backend::Cpu;
  std::uint64_t protocol_version = 0;
  std::string runtime_version;
  std::string runtime_build;
  std::vector<ManifestFile> files;
  std::string timing_policy;
};

// Reads the members of an object node once each: a repeated key, a missing
// required key or a value of the wrong kind is a reading error, which makes
// the runtime invalid.
class Members {
 public:
  // Holds only a reference, so the node must outlive this object.
  explicit Members(const json::Node& node) : node_(node) {}
  // Has to be called before get, which looks up a key without noticing that it occurs twice.
  Result<void> unique() const {
    std::set<std::string> seen;
    for (const auto& [key, value] : node_.members)
      if (!seen.insert(key).second) return invalid("duplicate field `" + key + "`");
    return {};
  }
  // The pointer returned leads into the parsed document and is valid only as long as that document
  // lives.
  Result<const json::Node*> get(const char* key, json::Kind kind, const char* expected) const {
    const json::Node* v = node_.find(key);
    if (v == nullptr) return invalid(std::string("missing field `") + key + "`");
    if (v->kind != kind) return invalid("invalid type: " + json::describe_found(*v) + ", expected " + expected);
    return v;
  }

 private:
  const json::Node& node_;
};

// The manifest's text read, or runtime-invalid with the reader's text.
Result<Manifest> read_manifest(std::string_view text) {
  // doc stays alive for the whole function because the node pointers below lead into it; the
  // strings are copied into the result.
  auto doc = json::parse_document(text);
  if (!doc) return invalid(doc.error().message);
  if (doc->kind != json::Kind::Object)
    return invalid("invalid type: " + json::describe_found(*doc) + ", expected struct Manifest");
  Members m(*doc);
  VX_TRY(m.unique());
  Manifest out;
  VX_ASSIGN_OR_RETURN(const json::Node* backend, m.get("backend", json::Kind::String, "a string"));
  auto parsed_backend = parse_backend(backend->string_value);
  // The text names the accepted spellings, so it has to change together with parse_backend.
  if (!parsed_backend) return invalid("unknown variant `" + backend->string_value + "`, expected `cpu` or `vulkan`");
  out.backend = *parsed_backend;
  VX_ASSIGN_OR_RETURN(const json::Node* version, m.get("protocolVersion", json::Kind::Unsigned, "u64"));
  out.protocol_version = version->unsigned_value;
  VX_ASSIGN_OR_RETURN(const json::Node* runtime_version, m.get("runtimeVersion", json::Kind::String, "a string"));
  out.runtime_version = runtime_version->string_value;
  VX_ASSIGN_OR_RETURN(const json::Node* build, m.get("runtimeBuild", json::Kind::String, "a string"));
  out.runtime_build = build->string_value;
  VX_ASSIGN_OR_RETURN(const json::Node* files, m.get("files", json::Kind::Array, "a sequence"));
  for (const json::Node& entry : files->items) {
    if (entry.kind != json::Kind::Object)
      return invalid("invalid type: " + json::describe_found(entry) + ", expected struct File");
    // Each file entry gets the same duplicate and kind checks as the top level, and one bad entry
    // refuses the whole manifest.
    Members f(entry);
    VX_TRY(f.unique());
    VX_ASSIGN_OR_RETURN(const json::Node* path, f.get("path", json::Kind::String, "a string"));
    VX_ASSIGN_OR_RETURN(const json::Node* length, f.get("byteLength", json::Kind::Unsigned, "u64"));
    VX_ASSIGN_OR_RETURN(const json::Node* sha, f.get("sha256", json::Kind::String, "a string"));
    out.files.push_back({path->string_value, length->unsigned_value, sha->string_value});
  }
  // Looked up directly because this key is optional and get would turn its absence into an error.
  // Keys that are not read here are ignored.
  if (const json::Node* policy = doc->find("timingPolicy")) {
    if (policy->kind != json::Kind::String)
      return invalid("invalid type: " + json::describe_found(*policy) + ", expected a string");
    out.timing_policy = policy->string_value;
  }
  return out;
}

bool valid_entry_name(const std::string& name) {
  // Without separators, a colon or the dot names, joining the name to the folder cannot reach a
  // subdirectory or the parent by its text alone. Symbolic links are handled in check_listed_file.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool valid_digest(const std::string& hex) {
  // A SHA-256 digest is 32 bytes, written as 64 hex digits.
  return hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](unsigned char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// A name the loader or the system could run: a library, a model, an executable.
bool is_runtime_binary(const stdfs::directory_entry& entry, const std::string& lower) {
  const auto ends = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The inner ".so." catches versioned libraries such as libx.so.1, which have no fixed suffix.
  // These names count whatever their permissions are.
  if (lower.size() >= 4 && (ends(".so") || ends(".bin") || lower.find(".so.") != std::string::npos)) return true;
  std::error_code ec;
  // With other names, a regular file counts as soon as any one of the three execute bits is set.
  if (!entry.is_regular_file(ec)) return false;
  const auto perms = entry.status(ec).permissions();
  return !ec && (perms & (stdfs::perms::owner_exec | stdfs::perms::group_exec | stdfs::perms::others_exec)) !=
                    stdfs::perms::none;
}

// folder must already be canonical, because it is compared with the parent of a canonical path.
// Any other spelling of the same folder would refuse every file.
Result<void> check_listed_file(const stdfs::path& folder, const ManifestFile& file) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(folder / file.path, ec);
  if (ec) return system_error(ec);
  // canonical has followed symbolic links, so a link in the folder that leads elsewhere is refused
  // here.
  if (canonical.parent_path() != folder) return invalid("Speech runtime file leaves package");
  // Size and digest are both taken from this one descriptor, so they describe the same file even
  // if the name is pointed at another file meanwhile.
  fs::UniqueFd fd(::open(canonical.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return invalid(io::from_errno(errno).message);
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return invalid(io::from_errno(errno).message);
  // A wrong size is refused before the costlier hashing starts.
  if (static_cast<std::uint64_t>(st.st_size) != file.byte_length) return invalid("Speech runtime file size mismatch");
  FileDigestOptions options;
  options.block_size = kHashBlockBytes;
  auto digest = digest_fd_hex(fd.get(), options);
  if (!digest) return invalid(digest.error().message);
  // The manifest's digest is folded to lower case to match the form of the computed one.
  if (*digest != ascii_lower(file.sha256)) return invalid("Speech runtime checksum mismatch");
  return {};
}

}  // namespace

// Order is priority, since the lookups stop at the first match: the resource folder comes before
// the program folder, and a direct child before the one under resources. A base of /opt/app gives
// /opt/app/whisper-runtime, then /opt/app/resources/whisper-runtime.
SpeechRuntimeRoots speech_runtime_roots(const std::optional<stdfs::path>& resource_dir,
                                        const std::optional<stdfs::path>& program_dir) {
  SpeechRuntimeRoots roots;
  for (const auto& base : {resource_dir, program_dir}) {
    if (!base || base->empty()) continue;
    roots.runtime_roots.push_back(*base / "whisper-runtime");
    roots.runtime_roots.push_back(*base / "resources" / "whisper-runtime");
    roots.legacy_folders.push_back(*base / "whisper");
    roots.legacy_folders.push_back(*base / "resources" / "whisper");
  }
  return roots;
}

SpeechRuntimeRoots installed_speech_runtime_roots() {
  std::optional<stdfs::path> dir;
  // If the executable's path is unknown, dir stays empty and the lists come out empty, which the
  // lookups report as no runtime rather than as a failure here.
  if (auto exe = platform::executable_path(); exe && stdfs::path(*exe).has_parent_path())
    dir = stdfs::path(*exe).parent_path();
  return speech_runtime_roots(dir, dir);
}

// Three outcomes: a verified runtime, an empty optional when no root has a folder for the backend,
// and an error when a folder was found but refused.
Result<std::optional<SpeechRuntime>> resolve_speech_runtime(const SpeechRuntimeRoots& roots,
                                                            Backend backend) {
  for (const auto& root : roots.runtime_roots) {
    const stdfs::path folder = root / backend_name(backend);
    std::error_code ec;
    // A root that cannot be examined counts as absent, because exists returns false on an error
    // too.
    if (!stdfs::exists(folder, ec)) continue;
    // Looked at once more: a folder that vanished meanwhile means no runtime.
    if (!stdfs::exists(folder, ec)) return std::optional<SpeechRuntime>();
    VX_ASSIGN_OR_RETURN(auto verified, verify_speech_runtime(folder, backend));
    return std::optional<SpeechRuntime>(std::move(verified));
  }
  return std::optional<SpeechRuntime>();
}

Result<SpeechRuntime> verify_speech_runtime(const stdfs::path& folder, Backend backend) {
  std::error_code ec;
  const stdfs::path manifest_path = folder / "manifest.json";
  if (!stdfs::is_regular_file(manifest_path, ec)) return invalid("Speech runtime manifest is missing");
  const auto size = stdfs::file_size(manifest_path, ec);
  if (ec) return system_error(ec);
  // An early refusal on the reported size; the bounded read below applies the same limit to the
  // bytes actually read.
  if (size > kMaxManifestBytes) return invalid("Speech runtime manifest exceeds limit");
  const stdfs::path real_manifest = stdfs::canonical(manifest_path, ec);
  if (ec) return system_error(ec);
  auto bytes = fs::read_file_bounded(real_manifest, kMaxManifestBytes);
  if (!bytes) return invalid(bytes.error().message);
  VX_ASSIGN_OR_RETURN(auto manifest, read_manifest(*bytes));
  SpeechRuntime runtime;
  // Hashes the exact bytes of the manifest, so even a change in white space gives a new
  // fingerprint. The ordinary job puts it into its checkpoint settings, which ties stored answers
  // to the runtime.
  runtime.fingerprint = sha256_hex(*bytes);
  // Tested before the other fields so that a package with another timing policy gets this message
  // and not the general one.
  if (manifest.timing_policy != kTimingPolicy)
    return invalid("Speech runtime requires an updated package with source-aligned word timing");
  if (manifest.protocol_version != static_cast<std::uint64_t>(speech_worker::kProtocolVersion) ||
      manifest.runtime_version != speech_worker::kRuntimeVersion || manifest.backend != backend ||
      manifest.runtime_build.empty() || manifest.runtime_build.size() > 128 || manifest.files.empty() ||
      manifest.files.size() > kMaxManifestFiles)
    return invalid("Unsupported speech runtime manifest");
  // The canonical form is needed by check_listed_file and is also the base of the worker path
  // handed out.
  const stdfs::path canonical = stdfs::canonical(folder, ec);
  if (ec) return system_error(ec);
  std::set<std::string> listed;
  for (const ManifestFile& file : manifest.files) {
    // Names are recorded in lower case, so Tool and tool count as duplicates. The && chain checks
    // the name and digest format before the file is opened.
    if (!valid_entry_name(file.path) || !listed.insert(ascii_lower(file.path)).second || !valid_digest(file.sha256))
      return invalid("Invalid speech runtime file entry");
    VX_TRY(check_listed_file(canonical, file));
  }
  // listed holds lower-case names, so this constant and kWorkerFileName can only be found if they
  // are lower case themselves.
  if (!listed.contains(speech_worker::kVadModelFileName))
    return invalid("Verified speech activity model is missing from runtime manifest");
  // The activity model is the only .bin file a manifest may list, so a second model is refused
  // even when its digest is right.
  for (const auto& name : listed)
    if (name != speech_worker::kVadModelFileName && name.size() >= 4 && name.ends_with(".bin"))
      return invalid("Unsupported speech activity model");
  if (!listed.contains(kWorkerFileName)) return invalid("Speech worker missing from manifest");
  stdfs::directory_iterator it(canonical, ec);
  if (ec) return system_error(ec);
  // When an increment fails the iterator becomes the end iterator, so the loop stops without
  // reaching the test inside it. The check after the loop is what reports that error.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return system_error(ec);
    const std::string lower = ascii_lower(sanitize_utf8(it->path().filename().string()));
    // The manifest cannot carry its own digest, so it is left out of the comparison.
    if (lower == "manifest.json") continue;
    // Other unlisted files, such as a plain text file without execute bits, are tolerated.
    if (is_runtime_binary(*it, lower) && !listed.contains(lower)) return invalid("Unlisted speech runtime binary");
  }
  if (ec) return system_error(ec);
  runtime.worker_path = canonical / kWorkerFileName;
  runtime.runtime_build = manifest.runtime_build;
  runtime.backend = backend;
  return runtime;
}

// Takes the first folder where the tool is a regular file and returns its path with links
// resolved. If that resolution fails, the search ends with the missing error and does not move on
// to later folders.
Result<stdfs::path> resolve_legacy_cpu_runtime(const SpeechRuntimeRoots& roots) {
  const Error missing = speech_runtime_error(kRuntimeMissing, "Installed CPU speech runtime is unavailable");
  for (const auto& folder : roots.legacy_folders) {
    std::error_code ec;
    const stdfs::path tool = folder / kLegacyToolName;
    if (!stdfs::is_regular_file(tool, ec)) continue;
    const stdfs::path canonical = stdfs::canonical(tool, ec);
    if (ec) return missing;
    return canonical;
  }
  return missing;
}

}  // namespace vexlo::nle::speech
