#include "vexlo/speech_worker/model_file_check.h"

#include <limits>

#include <ggml.h>
#include <whisper.h>

namespace vexlo::speech_worker {
namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676D6C;
// whisper.cpp's fixed token layout: the English-only vocabulary has 51,864
// ids, a multilingual one adds one id per language it knows and one more.
constexpr std::int32_t kEnglishVocab = 51864;
constexpr std::int32_t kVocabBeforeLanguages = 51765;
// The spectrogram's frequency bins: a 400-sample FFT, DC to Nyquist.
constexpr std::int32_t kFftBins = 201;
// Far above every published model (large: state 1280, 20 heads, 32 layers,
// contexts 1500 and 448, 128 mel bins) and small enough that no product below
// overflows 64 bits.
constexpr std::int32_t kMaxState = 8192;
constexpr std::int32_t kMaxHeads = 256;
constexpr std::int32_t kMaxLayers = 128;
constexpr std::int32_t kMaxContext = 16384;
constexpr std::int32_t kMaxMels = 512;
constexpr std::uint32_t kMaxTokenBytes = 4096;
constexpr std::int32_t kMaxTensorName = 255;
// ftype = quantisation version * 1000 + file type.
constexpr std::int32_t kQuantVersionFactor = 1000;
constexpr std::int32_t kMaxQuantVersion = 16;

struct HyperParameters {
  std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer;
  std::int32_t n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype;
};

// Reads forward through the file and never past its stated size.
class Cursor {
 public:
  Cursor(std::istream& in, std::uint64_t size) : in_(in), left_(size) {}

  bool i32(std::int32_t& out) { return bytes(&out, sizeof out); }
  bool u32(std::uint32_t& out) { return bytes(&out, sizeof out); }
  bool skip(std::uint64_t count) {
    if (count > left_) return false;
    in_.seekg(static_cast<std::streamoff>(count), std::ios::cur);
    left_ -= count;
    return static_cast<bool>(in_);
  }
  std::uint64_t left() const { return left_; }

 private:
  bool bytes(void* out, std::size_t count) {
    if (count > left_) return false;
    // The file is little-endian, as is every machine this worker is built for.
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    left_ -= count;
    return static_cast<bool>(in_);
  }
  std::istream& in_;
  std::uint64_t left_;
};

bool in_range(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

bool known_file_type(std::int32_t ftype) {
  if (!in_range(ftype, 0, kMaxQuantVersion * kQuantVersionFactor - 1)) return false;
  switch (ftype % kQuantVersionFactor) {
    case GGML_FTYPE_ALL_F32: case GGML_FTYPE_MOSTLY_F16: case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0: case GGML_FTYPE_MOSTLY_Q4_1: case GGML_FTYPE_MOSTLY_Q1_0:
    case GGML_FTYPE_MOSTLY_Q5_0: case GGML_FTYPE_MOSTLY_Q5_1: case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_MXFP4: case GGML_FTYPE_MOSTLY_NVFP4: case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K: case GGML_FTYPE_MOSTLY_Q4_K: case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K: case GGML_FTYPE_MOSTLY_IQ2_XXS: case GGML_FTYPE_MOSTLY_IQ2_XS:
    case GGML_FTYPE_MOSTLY_IQ3_XXS: case GGML_FTYPE_MOSTLY_IQ1_S: case GGML_FTYPE_MOSTLY_IQ1_M:
    case GGML_FTYPE_MOSTLY_IQ4_NL: case GGML_FTYPE_MOSTLY_IQ4_XS: case GGML_FTYPE_MOSTLY_IQ3_S:
    case GGML_FTYPE_MOSTLY_IQ2_S:
      return true;
    default:
      return false;  // the library asserts on these
  }
}

// A tensor element type the library can size: known, and not one of the
// retired ones whose block size is zero.
bool usable_type(std::int64_t type) {
  if (type < 0 || type >= GGML_TYPE_COUNT) return false;
  const auto t = static_cast<ggml_type>(type);
  return ggml_blck_size(t) > 0 && ggml_type_size(t) > 0;
}

// Bytes of `elements` of `type`, rounded down to whole blocks: a floor.
std::uint64_t bytes_of(ggml_type type, std::uint64_t elements) {
  return elements / static_cast<std::uint64_t>(ggml_blck_size(type)) * ggml_type_size(type);
}

bool read_hyper_parameters(Cursor& c, HyperParameters& h) {
  return c.i32(h.n_vocab) && c.i32(h.n_audio_ctx) && c.i32(h.n_audio_state) && c.i32(h.n_audio_head) &&
         c.i32(h.n_audio_layer) && c.i32(h.n_text_ctx) && c.i32(h.n_text_state) && c.i32(h.n_text_head) &&
         c.i32(h.n_text_layer) && c.i32(h.n_mels) && c.i32(h.ftype);
}

bool hyper_parameters_are_sane(const HyperParameters& h) {
  const std::int32_t max_vocab = kVocabBeforeLanguages + 1 + whisper_lang_max_id() + 1;
  return in_range(h.n_vocab, kEnglishVocab, max_vocab) && in_range(h.n_audio_ctx, 1, kMaxContext) &&
         in_range(h.n_text_ctx, 1, kMaxContext) && in_range(h.n_audio_state, 1, kMaxState) &&
         h.n_text_state == h.n_audio_state && in_range(h.n_audio_head, 1, kMaxHeads) &&
         in_range(h.n_text_head, 1, kMaxHeads) && h.n_audio_state % h.n_audio_head == 0 &&
         h.n_text_state % h.n_text_head == 0 && in_range(h.n_audio_layer, 1, kMaxLayers) &&
         in_range(h.n_text_layer, 1, kMaxLayers) && in_range(h.n_mels, 1, kMaxMels) && known_file_type(h.ftype);
}

// What the library allocates for the weights before it reads any of them,
// from below: the two position embeddings (32-bit floats), the token
// embedding and the square matrices of every layer (4 attention and 8 MLP
// state-by-state blocks per encoder layer, 16 per decoder layer). A file
// smaller than that cannot hold the model its header describes.
std::uint64_t least_weight_bytes(const HyperParameters& h) {
  const ggml_type wtype = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(h.ftype % kQuantVersionFactor));
  const std::uint64_t s = static_cast<std::uint64_t>(h.n_audio_state);
  const std::uint64_t squares = static_cast<std::uint64_t>(h.n_audio_layer) * 12 + static_cast<std::uint64_t>(h.n_text_layer) * 16;
  return 4 * s * (static_cast<std::uint64_t>(h.n_audio_ctx) + static_cast<std::uint64_t>(h.n_text_ctx)) +
         bytes_of(wtype, static_cast<std::uint64_t>(h.n_vocab) * s) + squares * bytes_of(wtype, s * s);
}

bool mel_filters_are_sound(Cursor& c, const HyperParameters& h) {
  std::int32_t n_mel = 0;
  std::int32_t n_fft = 0;
  if (!c.i32(n_mel) || !c.i32(n_fft) || n_mel != h.n_mels || n_fft != kFftBins) return false;
  return c.skip(static_cast<std::uint64_t>(n_mel) * static_cast<std::uint64_t>(n_fft) * sizeof(float));
}

bool vocabulary_is_sound(Cursor& c, const HyperParameters& h) {
  std::int32_t count = 0;
  if (!c.i32(count) || !in_range(count, 0, h.n_vocab)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!c.u32(length) || length > kMaxTokenBytes || !c.skip(length)) return false;
  }
  return true;
}

bool tensor_record_is_sound(Cursor& c) {
  std::int32_t n_dims = 0;
  std::int32_t name_length = 0;
  std::int32_t type = 0;
  if (!c.i32(n_dims) || !c.i32(name_length) || !c.i32(type)) return false;
  if (!in_range(n_dims, 1, 4) || !in_range(name_length, 1, kMaxTensorName) || !usable_type(type)) return false;
  std::uint64_t elements = 1;
  for (std::int32_t i = 0; i < n_dims; ++i) {
    std::int32_t extent = 0;
    if (!c.i32(extent) || extent < 1) return false;
    elements *= static_cast<std::uint64_t>(extent);
    // The library counts elements in 32 bits.
    if (elements > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
  }
  const auto t = static_cast<ggml_type>(type);
  if (elements % static_cast<std::uint64_t>(ggml_blck_size(t)) != 0) return false;
  return c.skip(static_cast<std::uint64_t>(name_length)) && c.skip(bytes_of(t, elements));
}

}  // namespace

bool whisper_model_layout_is_sound(std::istream& in, std::uint64_t size) {
  Cursor c(in, size);
  std::uint32_t magic = 0;
  HyperParameters h{};
  if (!c.u32(magic) || magic != kGgmlMagic || !read_hyper_parameters(c, h) || !hyper_parameters_are_sane(h)) return false;
  if (least_weight_bytes(h) > c.left()) return false;
  if (!mel_filters_are_sound(c, h) || !vocabulary_is_sound(c, h)) return false;
  // At least one tensor: the library takes a file without any for an empty
  // test model and would run on weights it never read.
  do {
    if (!tensor_record_is_sound(c)) return false;
  } while (c.left() > 0);
  return true;
}

}  // namespace vexlo::speech_worker
