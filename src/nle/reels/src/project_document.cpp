/*
 * Validates a Reels project held as JSON, and reads or encodes it within a byte limit.
 * read_reels_project takes a package path through normalising, a bounded read, parsing and
 * validation, so a caller gets nothing, a refusal or a validated document. Validation covers the
 * project's identity, the working timeline, the moments, the active selection and last the
 * transcripts, which are checked against assets gathered from the timelines. The first failure
 * ends it with a refusal text. Later steps dereference members that earlier ones proved present,
 * so the order matters.
 */
#include "vexlo/nle/reels/project_document.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <unordered_set>
#include <vector>

#include "vexlo/core/bounded_read.h"
#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/packages/package_files.h"
#include "vexlo/core/error_text.h"

namespace vexlo::nle::reels {

using vexlo::nle::packages::normalize_nle_package_path;
using vexlo::nle::packages::validate_nle_document;
using vexlo::nle::saving::refuse;

namespace {

// 2^53 - 1, or 9007199254740991, the largest safe integer in JavaScript, where numbers are
// doubles.
constexpr std::uint64_t kSafeLimit = (std::uint64_t{1} << 53) - 1;

using detail::member;

// Accepts 1 in either integer storage form but not 1.0, which the JSON library stores as a float.
bool is_integer_one(const json::Value* value) {
  if (!value) return false;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() == 1;
  if (value->is_number_integer()) return value->get<std::int64_t>() == 1;
  return false;
}

bool non_empty_text(const json::Value* value) {
  return value && value->is_string() && !value->get_ref<const std::string&>().empty();
}

// Reads exactly count ASCII digits from position at, with no sign or space allowed: "2024-06" at 5
// with count 2 gives 6. When the result is false, out may be untouched or hold a partial number,
// so it must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// The month must already be known to lie in 1 to 12, since it indexes the table. 2024 and 2000
// count as leap years, 1900 does not.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Shared by the project and each timeline inside it. An absent member is replaced by a JSON null,
// which the predicates refuse, so missing and mistyped values get the same text. Once this has
// passed, id is known to be present and a string.
Status check_identity(const json::Value& doc) {
  if (!is_reels_identifier(member(doc, "id") ? *member(doc, "id") : json::Value()))
    return refuse("Invalid Reels identifier");
  if (!is_reels_name(member(doc, "name") ? *member(doc, "name") : json::Value())) return refuse("Invalid Reels name");
  if (!is_safe_count(member(doc, "revision") ? *member(doc, "revision") : json::Value()))
    return refuse("Expected a non-negative safe integer");
  for (const char* key : {"createdAt", "updatedAt"}) {
    const json::Value* at = member(doc, key);
    if (!at || !at->is_string() || !is_reels_timestamp(at->get_ref<const std::string&>()))
      return refuse("Invalid Reels timestamp");
  }
  return {};
}

// The start must lie below the end, so an empty range is refused, while the end may equal the
// duration. With a duration of 1000, 0 to 1000 passes, but 500 to 500 and 900 to 1001 fail.
// Without a duration only the order of the two is checked.
Status check_range(const json::Value& range, std::optional<std::uint64_t> duration) {
  const json::Value* start = member(range, "startUs");
  const json::Value* end = member(range, "endUs");
  if (!start || !end || !is_safe_count(*start) || !is_safe_count(*end))
    return refuse("Expected a non-negative safe integer");
  const auto s = start->get<std::uint64_t>(), e = end->get<std::uint64_t>();
  if (s >= e || (duration && e > *duration)) return refuse("Transcript range is outside its source");
  return {};
}

// The set holds views into the strings of the parsed document, so the document must outlive it and
// stay unchanged. A failed insert means that an earlier token of the same transcript has this id.
Status check_token(const json::Value& token, std::unordered_set<std::string_view>& ids,
                       std::optional<std::uint64_t> duration) {
  const json::Value* id = member(token, "id");
  if (!non_empty_text(id)) return refuse("Invalid token identifier");
  if (!ids.insert(id->get_ref<const std::string&>()).second) return refuse("Invalid transcript token");
  const json::Value* precision = member(token, "precision");
  const json::Value* text = member(token, "text");
  const json::Value* original = member(token, "originalText");
  if (!precision || !precision->is_string() || (*precision != "segment" && *precision != "word") || !text ||
      !text->is_string() || !original || !original->is_string() || !non_empty_text(member(token, "language")))
    return refuse("Invalid transcript token");
  return check_range(token, duration);
}

// The key is the transcript's name in the project's table. It has to be repeated in assetId and
// has to name a video, audio or webcam asset in one of the timelines.
Status check_transcript(const std::string& key, const json::Value& transcript,
                            const std::map<std::string_view, const json::Value*>& assets) {
  const json::Value* asset_id = member(transcript, "assetId");
  if (!asset_id || !is_reels_identifier(*asset_id)) return refuse("Invalid Reels identifier");
  if (asset_id->get_ref<const std::string&>() != key || !is_integer_one(member(transcript, "version")) ||
      !non_empty_text(member(transcript, "language")))
    return refuse("Invalid source transcript");
  const json::Value* revision = member(transcript, "revision");
  if (!revision || !is_safe_count(*revision)) return refuse("Expected a non-negative safe integer");
  auto asset = assets.find(key);
  if (asset == assets.end()) return refuse("Transcript references missing media");
  const json::Value* kind = member(*asset->second, "kind");
  if (!kind || !kind->is_string() || (*kind != "video" && *kind != "audio" && *kind != "webcam"))
    return refuse("Transcript source has no speech");
  std::optional<std::uint64_t> duration;
  // Only a duration stored as an unsigned integer bounds the ranges; with any other the optional
  // stays empty and check_range skips that test.
  if (const json::Value* d = member(*asset->second, "durationUs"); d && d->is_number_unsigned())
    duration = d->get<std::uint64_t>();
  const json::Value* coverage = member(transcript, "coverage");
  if (!coverage || !coverage->is_array() || coverage->size() > kMaxTranscriptItems)
    return refuse("Invalid transcript coverage");
  for (const auto& range : *coverage) VX_TRY(check_range(range, duration));
  const json::Value* tokens = member(transcript, "tokens");
  if (!tokens || !tokens->is_array() || tokens->size() > kMaxTranscriptItems)
    return refuse("Invalid transcript tokens");
  std::unordered_set<std::string_view> ids;
  ids.reserve(tokens->size());
  for (const auto& token : *tokens) VX_TRY(check_token(token, ids, duration));
  return {};
}

}  // namespace

// Allows 1 to 120 bytes of ASCII letters, digits, hyphen, dot, colon and underscore. The three
// words refused at the end have a special meaning as JavaScript property names, and identifiers
// serve as object keys here, as in the transcripts table.
bool is_reels_identifier(const json::Value& value) {
  if (!value.is_string()) return false;
  const std::string& id = value.get_ref<const std::string&>();
  if (id.empty() || id.size() > 120) return false;
  for (unsigned char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return id != "constructor" && id != "__proto__" && id != "prototype";
}

std::size_t utf16_length(std::string_view text) { return vexlo::utf16_length(text); }

// The length is counted in UTF-16 units, as JavaScript counts it, so an emoji outside the basic
// plane uses two of the 200 although it takes four bytes here. A name of whitespace alone is
// refused.
bool is_reels_name(const json::Value& value) {
  if (!value.is_string()) return false;
  const std::string& name = value.get_ref<const std::string&>();
  return !trim_unicode_whitespace(name).empty() && utf16_length(name) <= 200;
}

// Zero passes. The unsigned test comes first because nlohmann's is_number_integer is true for
// unsigned values as well, and a very large one read as signed could turn negative.
bool is_safe_count(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= kSafeLimit;
  if (value.is_number_integer()) return value.get<std::int64_t>() >= 0;
  return false;
}

// Takes a full date and time with a mandatory zone, such as 2024-02-29T23:59:60.5+05:30, where
// second 60 allows for a leap second. 2023-02-29T00:00:00Z fails on its day, and a dot without
// digits after it fails too.
bool is_reels_timestamp(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The size is tested before the first direct index into t. Twenty is the nineteen characters of
  // date and time plus at least a one-letter zone.
  if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day))
    return false;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second))
    return false;
  // The month is tested before days_in_month uses it as an index, so these conditions must keep
  // their order.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 60)
    return false;
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    const std::size_t first = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == first) return false;
  }
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) return i + 1 == t.size();
  int oh = 0, om = 0;
  // An offset must be exactly the last six characters, as in +05:30. Testing the length first also
  // proves that i is inside the text before t[i] is read.
  return i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && digits(t, i + 1, 2, oh) && t[i + 3] == ':' &&
         digits(t, i + 4, 2, om) && oh <= 23 && om <= 59;
}

// The identity check comes first, and passing it guarantees the string id that
// validate_reels_project_document later dereferences without a test.
Status validate_timeline_document(const json::Value& document) {
  VX_TRY(check_identity(document));
  if (auto valid = validate_nle_document(document); !valid.ok()) return refuse(text_of_error(valid.error()));
  if (!read_document(document).ok()) return refuse("Malformed NLE montage data");
  return {};
}

Status validate_reels_project_document(const json::Value& project) {
  const json::Value* format = member(project, "format");
  if (!format || *format != "vexlo-reels-project" || !is_integer_one(member(project, "version")))
    return refuse("Unsupported Reels project");
  VX_TRY(check_identity(project));
  const json::Value* fps = member(project, "fpsMode");
  if (!fps || (*fps != "manual" && *fps != "auto")) return refuse("Invalid project FPS mode");
  const json::Value* working = member(project, "working");
  if (!working) return refuse("Missing working timeline");
  VX_TRY(validate_timeline_document(*working));
  const json::Value* moments = member(project, "moments");
  if (!moments || !moments->is_array() || moments->size() > kMaxMoments) return refuse("Invalid Reels moments");

  // The working timeline's id goes in first, so a moment's document can share its id neither with
  // the working timeline nor with another moment. The views point into project, which outlives
  // these sets.
  std::unordered_set<std::string_view> documents{member(*working, "id")->get_ref<const std::string&>()};
  std::unordered_set<std::string_view> moment_ids;
  std::vector<const json::Value*> timelines{working};
  for (const auto& moment : *moments) {
    const json::Value* id = member(moment, "id");
    if (!id || !is_reels_identifier(*id)) return refuse("Invalid Reels identifier");
    const json::Value* name = member(moment, "name");
    if (!name || !is_reels_name(*name)) return refuse("Invalid Reels name");
    if (!moment_ids.insert(id->get_ref<const std::string&>()).second) return refuse("Duplicate Reels moment");
    const json::Value* document = member(moment, "document");
    if (!document) return refuse("Missing moment document");
    VX_TRY(validate_timeline_document(*document));
    if (!documents.insert(member(*document, "id")->get_ref<const std::string&>()).second)
      return refuse("Moment must have an independent document");
    timelines.push_back(document);
  }

  // A kind of "working" needs nothing more, while "moment" must name an id collected in the loop
  // above, so this check cannot move ahead of it.
  const json::Value* active = member(project, "activeTimeline");
  if (!active) return refuse("Missing active timeline");
  const json::Value* kind = member(*active, "kind");
  if (!kind || *kind != "working") {
    if (!kind || *kind != "moment") return refuse("Active Reels moment does not exist");
    const json::Value* moment_id = member(*active, "momentId");
    if (!moment_id || !is_reels_identifier(*moment_id)) return refuse("Invalid Reels identifier");
    if (!moment_ids.count(moment_id->get_ref<const std::string&>()))
      return refuse("Active Reels moment does not exist");
  }

  // Assets of the working timeline and the moments are merged by id. Where several timelines hold
  // the same id, the entry of the last one in order is the one the transcripts are checked
  // against.
  std::map<std::string_view, const json::Value*> assets;
  for (const json::Value* timeline : timelines) {
    const json::Value* table = member(*timeline, "assets");
    if (!table || !table->is_object()) return refuse("Missing assets");
    for (auto it = table->begin(); it != table->end(); ++it) assets[it.key()] = &it.value();
  }
  const json::Value* transcripts = member(project, "transcripts");
  if (!transcripts || !transcripts->is_object()) return refuse("Invalid source transcripts");
  // The value's object keeps its keys in ascending byte order.
  for (auto it = transcripts->begin(); it != transcripts->end(); ++it)
    VX_TRY(check_transcript(it.key(), it.value(), assets));
  return {};
}

// Stricter than the library's own equality: a signed 1 equals an unsigned 1, but 1 and 1.0 differ,
// at any depth of nesting.
bool same_reels_value(const json::Value& a, const json::Value& b) {
  using T = json::Value::value_t;
  const bool a_int = a.is_number_integer(), b_int = b.is_number_integer();
  if (a_int || b_int) return a_int && b_int && a == b;  // nlohmann compares signed and unsigned by value
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::object: {
      if (a.size() != b.size()) return false;
      // Both objects are walked in step, which relies on each keeping its keys in the same sorted
      // order. The sizes are already equal, so y cannot run past its end.
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x.key() != y.key() || !same_reels_value(*x, *y)) return false;
      return true;
    }
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_reels_value(a[i], b[i])) return false;
      return true;
    }
    default:
      return a == b;
  }
}

// Applies the same limit as read_reels_project, so text that passes here is not refused for its
// size when it is read back.
Result<std::string> encode_reels_json(const json::Value& value) {
  std::string bytes = json::to_compact(value);
  if (bytes.size() > kReelsByteLimit) return refuse("Reels project exceeds size limit");
  return bytes;
}

// A failed stat gives a successful but empty optional, and later problems give a refusal. Callers
// therefore have to test both the result and the optional, as bound_reels_package does.
Result<std::optional<json::Value>> read_reels_project(const std::filesystem::path& package_path) {
  auto normalized = normalize_nle_package_path(package_path);
  if (!normalized.ok()) return refuse(normalized.error().message);
  const std::filesystem::path file = *normalized / kReelsFileName;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::optional<json::Value>();
  if (static_cast<std::uint64_t>(st.st_size) > kReelsByteLimit) return refuse("Reels project exceeds 64 MB");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return refuse(io::errno_text(errno));
  // Owns the descriptor from here on, so each return below closes it. The read repeats the size
  // limit because the file can grow after the stat.
  fs::UniqueFd held(fd);
  auto bytes = fs::read_fd_bounded(fd, kReelsByteLimit);
  if (!bytes.ok()) {
    if (bytes.error().code == fs::kFileTooLarge) return refuse("Reels project exceeds 64 MB");
    return refuse(bytes.error().message);
  }
  auto parsed = json::parse_value(*bytes);
  if (!parsed.ok()) return refuse(parsed.error().message);
  VX_TRY(validate_reels_project_document(*parsed));
  return std::optional<json::Value>(std::move(parsed).value());
}

}  // namespace vexlo::nle::reels
