/*
 * Checks a parsed project document from the outside in and reports the first rule it breaks. The
 * header comes first, because later steps use the collections it has proved to exist; then assets,
 * then sequences with their tracks and clips. While sequences are walked, the tracks they list are
 * collected in one shared set, which serves to refuse double ownership and, at the end, tracks
 * that no sequence owns. The integer and id rules are also offered on their own to other callers.
 */
#include "vexlo/nle/packages/document_validation.h"

#include "vexlo/nle/document/json_members.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

namespace vexlo::nle::packages {
namespace {

using detail::member;

using json::Value;

// Exclusive bound of 9007199254740992 microseconds. Below it, every integer has an exact value as
// a double.
constexpr std::uint64_t kKeyframeTimeLimit = std::uint64_t{1} << 53;

Error invalid(std::string message) { return make_error(kInvalidDocumentCode, std::move(message)); }
Error invalid_named(std::string_view before, std::string_view id, std::string_view after) {
  std::string message(before);
  message += id;
  message += after;
  return invalid(std::move(message));
}
Error not_microseconds(std::string_view label) {
  return invalid_named("NLE ", label, " must be a non-negative integer number of microseconds");
}

// The integer at `key`, or none.
std::optional<std::uint64_t> integer_at(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? as_document_integer(*v) : std::nullopt;
}

// A missing value, a negative one and a fraction all give the same message; the label tells the
// user which time was meant.
Result<std::uint64_t> time_at(const Value& object, std::string_view key, std::string_view label) {
  auto v = integer_at(object, key);
  if (!v) return not_microseconds(label);
  return *v;
}

bool is_string_equal(const Value* v, std::string_view text) { return v && v->is_string() && v->get_ref<const std::string&>() == text; }

// Clamps at the greatest value instead of wrapping. A start near the top of the range plus a
// duration would otherwise wrap to a small end time and pass the range checks.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Holds references into the document being validated, which must outlive the walk. The owned set
// spans all sequences, so a track listed by two of them is noticed.
struct Walk {
  const Value& assets;
  const Value& tracks;
  std::unordered_set<std::string> owned;
};

// An asset is stored under its own id, so the key and the "id" member must agree; references
// elsewhere look it up by key.
Status check_asset(const std::string& key, const Value& asset) {
  if (!is_valid_document_id(key) || !asset.is_object() || !is_string_equal(member(asset, "id"), key))
    return invalid_named("NLE asset ", key, " is invalid");
  const Value* fingerprint = member(asset, "fingerprint");
  if (!fingerprint || !fingerprint->is_object()) return invalid_named("NLE asset ", key, " is invalid");
  const Value* duration = member(asset, "durationUs");
  // The duration is optional: absent or null means that none is recorded, and clips are then not
  // measured against the length of their media.
  if (duration && !duration->is_null() && !is_document_integer(*duration)) return not_microseconds("asset duration");
  return {};
}

// An absent or null transition is fine. Otherwise its length must run from 1 up to the clip's
// duration: in a clip of 500000 microseconds, 500000 passes while 0 and 500001 fail.
Status check_transition(const Value& clip, std::string_view key, const std::string& id, std::uint64_t duration) {
  const Value* transition = member(clip, key);
  if (!transition || transition->is_null()) return {};
  VX_ASSIGN_OR_RETURN(std::uint64_t length, time_at(*transition, "durationUs", "transition duration"));
  if (length == 0 || length > duration) return invalid_named("NLE clip ", id, " transition duration is invalid");
  return {};
}

// The effects list must be present even when it is empty. The same holds at each level below it:
// keyframe tracks inside an effect, and keyframes inside a track.
Status check_effects(const Value& clip, const std::string& id) {
  const Value* effects = member(clip, "effects");
  if (!effects || !effects->is_array()) return invalid_named("NLE clip ", id, " effects are invalid");
  for (const Value& effect : *effects) {
    const Value* tracks = member(effect, "keyframes");
    if (!tracks || !tracks->is_array()) return invalid_named("NLE clip ", id, " keyframe tracks are invalid");
    for (const Value& track : *tracks) {
      const Value* keyframes = member(track, "keyframes");
      if (!keyframes || !keyframes->is_array()) return invalid_named("NLE clip ", id, " keyframes are invalid");
      for (const Value& keyframe : *keyframes) {
        VX_ASSIGN_OR_RETURN(std::uint64_t time, time_at(keyframe, "timeUs", "keyframe time"));
        if (time >= kKeyframeTimeLimit) return invalid_named("NLE clip ", id, " keyframe time is out of range");
      }
    }
  }
  return {};
}

// |source - speed x duration| may exceed neither one microsecond nor one
// part per billion of the expected span.
bool source_mapping_holds(std::uint64_t source, double speed, std::uint64_t duration) {
  const double expected = speed * static_cast<double>(duration);
  // The two allowances are added together. At speed 2 and a duration of 1000000000 the expected
  // span is 2000000000 and the tolerance 3, so a source span of 2000000003 passes and 2000000004
  // does not.
  const double tolerance = std::fma(expected, 1e-9, 1.0);
  return !(std::fabs(static_cast<double>(source) - expected) > tolerance);
}

// Relies on the assets having been checked already, and on the sequence duration having been read
// by the caller. The id comes first because most later messages name the clip by it.
Status check_clip(const Walk& walk, const Value& clip, std::uint64_t sequence_duration) {
  const Value* id_value = member(clip, "id");
  if (!id_value || !id_value->is_string() || !is_valid_document_id(id_value->get_ref<const std::string&>()))
    return invalid("NLE clip id is invalid");
  const std::string& id = id_value->get_ref<const std::string&>();
  const Value* asset_id = member(clip, "assetId");
  if (!asset_id || !asset_id->is_string()) return invalid("NLE clip asset id is invalid");
  const Value* asset = member(walk.assets, asset_id->get_ref<const std::string&>());
  if (!asset) return invalid_named("NLE clip ", id, " references missing media");

  VX_ASSIGN_OR_RETURN(std::uint64_t start, time_at(clip, "timelineStartUs", "clip start"));
  VX_ASSIGN_OR_RETURN(std::uint64_t duration, time_at(clip, "durationUs", "clip duration"));
  VX_ASSIGN_OR_RETURN(std::uint64_t source_start, time_at(clip, "sourceStartUs", "source start"));
  VX_ASSIGN_OR_RETURN(std::uint64_t source_duration, time_at(clip, "sourceDurationUs", "source duration"));

  const Value* speed_value = member(clip, "speed");
  if (!speed_value || !speed_value->is_number()) return invalid("NLE clip speed is invalid");
  const double speed = speed_value->get<double>();
  // Written so that zero and negative speeds fail the second test, while infinities and NaN fail
  // the first.
  if (!std::isfinite(speed) || !(speed > 0)) return invalid("NLE clip speed is invalid");

  // A clip may end exactly where its sequence ends: start 4000000 with duration 1000000 fits a
  // sequence of 5000000, but not one of 4999999.
  if (duration == 0 || source_duration == 0 || saturating_add(start, duration) > sequence_duration)
    return invalid_named("NLE clip ", id, " exceeds its sequence");
  if (!source_mapping_holds(source_duration, speed, duration))
    return invalid_named("NLE clip ", id, " has inconsistent source time mapping");
  // The part taken from the source must lie within the media, but this can be tested only when the
  // asset records a duration.
  if (auto media = integer_at(*asset, "durationUs"); media && saturating_add(source_start, source_duration) > *media)
    return invalid_named("NLE clip ", id, " exceeds its source media");
  return check_clip_transitions_and_keyframes(clip, id, duration);
}

Status check_frame_rate(const Value& sequence) {
  const Value* rate = member(sequence, "frameRate");
  if (!rate || !rate->is_object()) return invalid("NLE frame rate is invalid");
  // Both parts must be integers of at least 1, so 30000 over 1001 is accepted and a zero
  // denominator is not.
  for (std::string_view key : {"numerator", "denominator"}) {
    auto v = integer_at(*rate, key);
    if (!v || *v == 0) return invalid("NLE frame rate is invalid");
  }
  return {};
}

// Both ends of the range are allowed, so 2 and 32768 pass. A missing or fractional size fails like
// one out of range.
bool dimension_ok(const Value& sequence, std::string_view key) {
  auto v = integer_at(sequence, key);
  return v && *v >= 2 && *v <= 32768;
}

// Works in two passes over the track list: the first claims every track for this sequence, the
// second checks the clips. Ownership errors are therefore reported ahead of clip errors.
Status check_sequence(Walk& walk, const std::string& key, const Value& sequence) {
  if (!is_valid_document_id(key) || !sequence.is_object() || !is_string_equal(member(sequence, "id"), key) ||
      !dimension_ok(sequence, "width") || !dimension_ok(sequence, "height"))
    return invalid_named("NLE sequence ", key, " is invalid");
  VX_ASSIGN_OR_RETURN(std::uint64_t duration, time_at(sequence, "durationUs", "sequence duration"));
  VX_TRY(check_frame_rate(sequence));
  const Value* track_ids = member(sequence, "trackIds");
  if (!track_ids || !track_ids->is_array()) return invalid("NLE sequence track list is invalid");
  for (const Value& track_id : *track_ids) {
    if (!track_id.is_string()) return invalid("NLE sequence track id is invalid");
    const std::string& id = track_id.get_ref<const std::string&>();
    // The insertion fails when the id is already in the set, whether an earlier sequence claimed
    // it or this one lists it twice.
    if (!member(walk.tracks, id) || !walk.owned.insert(id).second)
      return invalid_named("NLE track ", id, " is missing or owned more than once");
  }
  for (const Value& track_id : *track_ids) {
    // The first pass proved that every listed id exists among the tracks, which is why the inner
    // lookup is dereferenced without a test.
    const Value* clips = member(*member(walk.tracks, track_id.get_ref<const std::string&>()), "clips");
    if (!clips || !clips->is_array()) return invalid("NLE track clips are invalid");
    for (const Value& clip : *clips) VX_TRY(check_clip(walk, clip, duration));
  }
  return {};
}

// Must succeed before anything else runs, since the main routine dereferences the assets, tracks
// and sequences without testing them again.
Status check_header(const Value& document) {
  const Value* version = member(document, "documentVersion");
  if (!is_string_equal(member(document, "format"), "vexlo-nle-project") || !version ||
      as_document_integer(*version) != std::uint64_t{1})
    return invalid("Unsupported Vexlo NLE project");
  const Value* id = member(document, "id");
  if (!id || !id->is_string() || !is_valid_document_id(id->get_ref<const std::string&>()))
    return invalid("NLE document id is invalid");
  const Value* assets = member(document, "assets");
  if (!assets || !assets->is_object()) return invalid("NLE document assets are invalid");
  const Value* sequences = member(document, "sequences");
  if (!sequences || !sequences->is_object()) return invalid("NLE document sequences are invalid");
  const Value* tracks = member(document, "tracks");
  if (!tracks || !tracks->is_object()) return invalid("NLE document tracks are invalid");
  const Value* active = member(document, "activeSequenceId");
  // The active sequence has to exist, so a document without any sequence cannot pass.
  if (!active || !active->is_string() || !member(*sequences, active->get_ref<const std::string&>()))
    return invalid("NLE active sequence does not exist");
  return {};
}

}  // namespace

// Covers the rules that depend on nothing but the clip and its duration, so it can be called
// without the rest of the document. The duration is taken as given: with 0, any transition is
// refused.
Status check_clip_transitions_and_keyframes(const json::Value& clip, std::string_view clip_id,
                                           std::uint64_t duration_us) {
  const std::string id(clip_id);
  VX_TRY(check_transition(clip, "transitionIn", id, duration_us));
  VX_TRY(check_transition(clip, "transitionOut", id, duration_us));
  return check_effects(clip, id);
}

// Accepts ASCII letters, digits and the four signs below, and measures length in bytes. An empty
// id is refused, as is any byte outside ASCII.
bool is_valid_document_id(std::string_view id) {
  if (id.empty() || id.size() > kDocumentIdMaxBytes) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The type counts, not just the value: a number held as floating point, such as 3.0, is refused
// even though it is whole.
bool is_document_integer(const json::Value& value) {
  // Values parsed from text hold non-negative integers as unsigned; values
  // built in code may hold them as signed.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

std::optional<std::uint64_t> as_document_integer(const json::Value& value) {
  if (!is_document_integer(value)) return std::nullopt;
  // The cast keeps the value, because a signed number reaches this point only when it is zero or
  // more.
  return value.is_number_unsigned() ? value.get<std::uint64_t>() : static_cast<std::uint64_t>(value.get<std::int64_t>());
}

// The order matters. Clips look up assets whose shape has to be settled first, and the search for
// unowned tracks needs the set that the sequence walk fills.
Status validate_nle_document(const json::Value& document) {
  VX_TRY(check_header(document));
  Walk walk{*member(document, "assets"), *member(document, "tracks"), {}};
  // nlohmann objects keep their keys in ascending byte order.
  for (const auto& [key, asset] : walk.assets.items()) VX_TRY(check_asset(key, asset));
  for (const auto& [key, sequence] : member(document, "sequences")->items()) VX_TRY(check_sequence(walk, key, sequence));
  for (const auto& [key, track] : walk.tracks.items()) {
    (void)track;
    // Runs after every sequence has claimed its tracks; any earlier, a track of a later sequence
    // would be taken for an orphan.
    if (!walk.owned.contains(key)) return invalid_named("NLE track ", key, " has no sequence owner");
  }
  return {};
}

}  // namespace vexlo::nle::packages
