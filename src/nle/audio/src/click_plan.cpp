/*
 * Turns a sequence's click and transition sound settings into one WAV stem and wires it into the
 * document as an ordinary audio track. The settings are checked first; then a stem file is created
 * beside the export destination, rendered through a buffered writer and measured. After that the
 * document gains an asset and a track with one clip, all under one id. An empty result means there
 * is nothing to hear, and no file is created for it. On success the file stays on disk and its
 * path is returned.
 */
#include "vexlo/nle/audio/click_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "vexlo/core/io_error.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/nle/audio/click_stem.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/json_members.h"
#include "vexlo/nle/document/records.h"

namespace vexlo::nle::audio {

namespace {

// Numbers the stems made by this process. Combined with the process id in the file name, it keeps
// exports that run side by side from picking the same name.
std::atomic<std::uint64_t> g_stem_counter{0};

Error plan_error(std::string text) { return make_error("NLE_CLICK_SOUND", std::move(text)); }

using detail::member;

bool is_true(const json::Value* v) { return v != nullptr && v->is_boolean() && v->get<bool>(); }

// A number clamped to 0..1 and kept in single precision; 0.5 when missing
// or not a number.
float volume_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return 0.5f;
  const double d = v->get<double>();
  return static_cast<float>(std::clamp(d, 0.0, 1.0));
}

// A JSON whole number may be stored signed or unsigned, so both forms are taken. Negative numbers,
// missing values and numbers stored as floating point, such as 5.0, give no value.
std::optional<std::uint64_t> non_negative_integer(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The leading bits give the length of the sequence: 0xC3 starts with 110, so two bytes are
    // expected. A continuation byte in this place, such as 0x80, matches no pattern, gives 0 and
    // fails.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Gives an empty value, not an error, when the sound is off, has zero volume or has no matching
// motion. The whole document is parsed only after the sound is known to be audible, so a document
// that fails this parse does not stop an export without a transition sound.
Result<std::optional<TransitionSound>> transition_of(const json::Value& document, const json::Value* sequence,
                                                     std::string_view sequence_id) {
  const json::Value* sound = member(member(sequence, "presentationComposition"), "sound");
  if (!is_true(member(sound, "enabled"))) return std::optional<TransitionSound>{};
  const float volume = volume_of(member(sound, "volume"));
  if (volume == 0.0f) return std::optional<TransitionSound>{};
  auto typed = read_document(document);
  if (!typed.ok()) return plan_error("Invalid transition sound document: " + typed.error().message);
  const auto motion = find_side_by_side_end_motion(*typed, sequence_id);
  if (!motion) return std::optional<TransitionSound>{};
  // These times are signed here and become unsigned below, where a negative value would turn into
  // a huge one.
  if (motion->startUs < 0) return plan_error("Invalid transition sound time");
  if (motion->durationUs < 0) return plan_error("Invalid transition sound duration");
  return std::optional<TransitionSound>(TransitionSound{static_cast<std::uint64_t>(motion->startUs),
                                                        std::min<std::uint64_t>(motion->durationUs, kTransitionMaxUs),
                                                        volume});
}

// Looks at the tracks listed by this sequence, not at the whole document, so a solo track in
// another sequence has no effect. Entries that are not strings are skipped.
bool any_solo(const json::Value& document, const json::Value* sequence) {
  const json::Value* ids = member(sequence, "trackIds");
  const json::Value* tracks = member(&document, "tracks");
  if (ids == nullptr || !ids->is_array()) return false;
  for (const json::Value& id : *ids) {
    if (!id.is_string()) continue;
    if (is_true(member(member(tracks, id.get<std::string>()), "solo"))) return true;
  }
  return false;
}

// An open stem with its path; removed on destruction unless handed over.
struct StemFile {
  std::filesystem::path path;
  fs::UniqueFd fd;
  // Set once the document refers to the file. Until then an early return deletes the stem through
  // the destructor.
  bool keep = false;
  ~StemFile() {
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

// Tries one name after another until a new file could be created. Only a name that is already
// taken leads to another try; other errors end the loop.
Result<void> create_stem(const std::filesystem::path& folder, StemFile& stem) {
  for (;;) {
    const std::uint64_t counter = g_stem_counter.fetch_add(1);
    std::filesystem::path path =
        folder / (".vexlo-click-" + std::to_string(::getpid()) + "-" + std::to_string(counter) + ".wav");
    // O_EXCL makes the open fail when the name exists, so a file or link that is already there is
    // not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      stem.path = std::move(path);
      stem.fd = fs::UniqueFd(fd);
      return {};
    }
    if (errno == EEXIST) continue;
    return plan_error("Create click sound stem: " + io::errno_text(errno));
  }
}

// The caller's buffered writer: 8192 bytes between writes to the file.
class BufferedStemWriter {
 public:
  explicit BufferedStemWriter(int fd) : fd_(fd) {}
  Status write(std::string_view bytes) {
    // Input is cut to fill the buffer exactly. Writing 10000 bytes into an empty buffer sends 8192
    // to the file and keeps 1808 for later.
    while (!bytes.empty()) {
      const std::size_t take = std::min(bytes.size(), kSize - buffer_.size());
      buffer_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (buffer_.size() == kSize) VX_TRY(flush());
    }
    return {};
  }
  // Must also be called after the last write, because the destructor does not write out what is
  // left in the buffer.
  Status flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      // A write may take fewer bytes than asked, so the loop goes on with the rest. Zero counts as
      // a failure, since retrying it could loop forever.
      if (n <= 0) return make_error("NLE_CLICK_SOUND", n < 0 ? io::errno_text(errno) : "failed to write whole buffer");
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
    return {};
  }

 private:
  static constexpr std::size_t kSize = 8192;
  int fd_;
  std::string buffer_;
};

// The id has to be free among both assets and tracks, because one id is used for both. An
// underscore is added until it is: if the base id is taken, the next try is the base with "_".
std::string generated_id(const json::Value& document) {
  std::string id(kClickSoundId);
  const json::Value* assets = member(&document, "assets");
  const json::Value* tracks = member(&document, "tracks");
  while (member(assets, id) != nullptr || member(tracks, id) != nullptr) id += "_";
  return id;
}

// Describes the stem as external mono audio, in line with the one channel its header declares. The
// picture fields are null because the file has none.
json::Value click_asset(const std::string& id, const std::string& path, std::uint64_t duration, std::uint64_t bytes) {
  return json::Value{{"id", id},
                     {"revision", 0},
                     {"kind", "audio"},
                     {"name", "Click sound"},
                     {"location", {{"ownership", "external"}, {"path", path}}},
                     {"offline", false},
                     {"durationUs", duration},
                     {"width", nullptr},
                     {"height", nullptr},
                     {"frameRate", nullptr},
                     {"sampleRate", 48000},
                     {"audioChannels", 1},
                     {"fingerprint",
                      {{"byteLength", bytes}, {"modifiedTimeMs", 0}, {"partialSha256", std::string(64, '0')}}}};
}

// One clip covers the stem from start to end at speed 1 and 0 dB. The click and transition volumes
// are already mixed into the samples, so they must not be applied again here.
json::Value click_track(const std::string& id, std::uint64_t duration) {
  json::Value clip{{"id", id},
                   {"revision", 0},
                   {"name", "Click sound"},
                   {"assetId", id},
                   {"timelineStartUs", 0},
                   {"durationUs", duration},
                   {"sourceStartUs", 0},
                   {"sourceDurationUs", duration},
                   {"speed", 1},
                   {"linkedGroupId", nullptr},
                   {"transform",
                    {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0},
                     {"anchorX", 0.5}, {"anchorY", 0.5}}},
                   {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                   {"opacity", 1},
                   {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}},
                   {"effects", json::Value::array()},
                   {"transitionIn", nullptr},
                   {"transitionOut", nullptr}};
  return json::Value{{"id", id},          {"revision", 0},  {"kind", "audio"}, {"name", "Click sound"},
                     {"visible", true},   {"locked", false}, {"muted", false},  {"solo", false},
                     {"clips", json::Value::array({std::move(clip)})}};
}

// Replaces a missing or non-object member with an empty object, so that the caller can add entries
// by key. The result refers into the document itself.
json::Value& object_member(json::Value& parent, const std::string& key) {
  json::Value& v = parent[key];
  if (!v.is_object()) v = json::Value::object();
  return v;
}

}  // namespace

// `click_events` holds click times in microseconds and is required only when the click sound is
// on. A transition sound alone is enough to produce a stem.
Result<std::optional<std::filesystem::path>> plan_click_sound_stem(
    json::Value& document, std::string_view sequence_id,
    const std::optional<std::vector<std::uint64_t>>& click_events, const std::filesystem::path& destination) {
  const json::Value* sequence = member(member(&document, "sequences"), sequence_id);
  const json::Value* click_sound = member(sequence, "clickSound");
  const bool clicks_on = is_true(member(click_sound, "enabled"));
  VX_ASSIGN_OR_RETURN(std::optional<TransitionSound> transition, transition_of(document, sequence, sequence_id));
  if (!clicks_on && !transition) return std::optional<std::filesystem::path>{};
  const auto duration = non_negative_integer(member(sequence, "durationUs"));
  if (!duration) return plan_error("Invalid click sound duration");
  const float click_volume = volume_of(member(click_sound, "volume"));
  std::vector<std::uint64_t> times;
  if (clicks_on) {
    const json::Value* sound_id = member(click_sound, "soundId");
    if (sound_id != nullptr && sound_id->is_string() && sound_id->get<std::string>() != "sfx-click")
      return plan_error("Unknown click sound");
    if (!click_events) return plan_error("Click sound event plan is missing; reopen the editor and retry");
    if (click_events->size() > kClickPlanMaxTimes) return plan_error("Invalid click sound event plan");
    times = *click_events;
  }
  // A click must start before the sequence ends: with a duration of 1000000, 999999 passes and
  // 1000000 is refused. With clicks off the list is empty and nothing is tested.
  for (std::uint64_t t : times)
    if (t >= *duration) return plan_error("Invalid click sound event plan");
  // The renderer walks the clicks forward and needs them in ascending order. Duplicates go,
  // because two clicks at the same time would add up to double loudness: 500, 200, 500 becomes
  // 200, 500.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  // If another track of the sequence is solo, the click track becomes solo too, so that it is not
  // silenced with the tracks that are not.
  const bool solo = any_solo(document, sequence);
  // Comes after the checks of the event plan, so an invalid plan is reported even when the click
  // volume is zero.
  if (!transition && (times.empty() || click_volume == 0.0f)) return std::optional<std::filesystem::path>{};
  if (!destination.has_filename() || !destination.has_parent_path())
    return plan_error("Export destination has no parent");

  StemFile stem;
  VX_TRY(create_stem(destination.parent_path(), stem));
  // Stored in the document as text: a path with no UTF-8 form cannot be.
  if (!is_valid_utf8(stem.path.native())) return plan_error("path contains invalid UTF-8 characters");
  BufferedStemWriter writer(stem.fd.get());
  // The renderer hands over its bytes in pieces, header first. An error from the writer comes back
  // through it and ends the plan, which also deletes the stem.
  VX_TRY(render_click_sound_stem([&](std::string_view b) { return writer.write(b); }, *duration, times, click_volume,
                                 transition));
  if (Status flushed = writer.flush(); !flushed.ok())
    return plan_error("Write click sound stem: " + flushed.error().message);
  stem.fd.reset();
  // Measured after the flush, so that the size recorded in the asset includes the last partly
  // filled buffer.
  struct stat st {};
  if (::stat(stem.path.c_str(), &st) != 0) return plan_error(io::errno_text(errno));

  const std::string id = generated_id(document);
  json::Value& sequence_entry = document["sequences"][std::string(sequence_id)];
  json::Value& track_ids = sequence_entry["trackIds"];
  // Checked before the asset and track are added, so a failure here does not leave them behind
  // without a sequence that uses them.
  if (!track_ids.is_array()) return plan_error("Invalid sequence tracks");
  object_member(document, "assets")[id] =
      click_asset(id, stem.path.string(), *duration, static_cast<std::uint64_t>(st.st_size));
  json::Value& track = object_member(document, "tracks")[id] = click_track(id, *duration);
  track["solo"] = solo;
  document["sequences"][std::string(sequence_id)]["trackIds"].push_back(id);
  // Nothing below can return an error, so from here on the file belongs to the caller.
  stem.keep = true;
  return std::optional<std::filesystem::path>(stem.path);
}

}  // namespace vexlo::nle::audio
