/*
 * Converts images of the supported pixel layouts to RGB matrices and resizes 8-bit images with a
 * triangle or Lanczos filter. Resizing is separable: make_taps works out, for each axis, which
 * source pixels feed an output coordinate and with what weight, then resample applies the vertical
 * weights and after them the horizontal ones. Both passes run in parallel over output rows, and
 * each task writes only its own row. rgb_image and resample may return a matrix that shares the
 * input's pixels, so their results must be treated as read-only and not outlive the input buffer.
 */
#include "image_ops.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vexlo/ocr/ocr.h"

namespace vexlo::ocr {
namespace {

// Falls linearly from 1 at the centre to 0 at a distance of 1; a distance of 0.25 weighs 0.75.
float triangle_kernel(float x) {
  x = std::fabs(x);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

float sinc(float x) {
  // The limit at 0 is 1; the formula below would divide 0 by 0.
  if (x == 0.0f) return 1.0f;
  const float a = x * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

// Weights are negative between distances 1 and 2, so a filtered value can fall below 0 or rise
// above 255. to_byte clamps it.
float lanczos3_kernel(float x) {
  return std::fabs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
}

// The source range and normalised weights of every output coordinate.
struct Taps {
  // The vectors first, count and offsets are indexed by output coordinate; weights is one flat
  // list for all of them.
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // count[o] entries from offsets[o]
  std::vector<std::size_t> offsets;
};

// Shrinking 4 pixels to 2 with the triangle filter gives ratio 2 and a reach of 2. Output 0 has
// its centre at 1.0 and takes source pixels 0 to 2 with raw weights 0.75, 0.75 and 0.25. Divided
// by their sum of 1.75 they become about 0.43, 0.43 and 0.14.
Taps make_taps(int in_size, int out_size, ResampleFilter filter) {
  const float support = filter == ResampleFilter::Triangle ? 1.0f : 3.0f;
  const auto kernel = filter == ResampleFilter::Triangle ? triangle_kernel : lanczos3_kernel;
  const float ratio = static_cast<float>(in_size) / static_cast<float>(out_size);
  // When shrinking, the kernel is stretched by the ratio so that source pixels between output
  // centres still count. When enlarging it keeps its natural width.
  const float sratio = ratio < 1.0f ? 1.0f : ratio;
  const float src_support = support * sratio;
  Taps taps;
  taps.first.resize(out_size);
  taps.count.resize(out_size);
  taps.offsets.resize(out_size);
  for (int o = 0; o < out_size; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const auto left64 = static_cast<long long>(std::floor(centre - src_support));
    const int left = static_cast<int>(std::clamp<long long>(left64, 0, in_size - 1));
    const auto right64 = static_cast<long long>(std::ceil(centre + src_support));
    // The lower bound left + 1 guarantees at least one source pixel per output. It never exceeds
    // in_size, because left is at most in_size - 1.
    const int right = static_cast<int>(std::clamp<long long>(right64, left + 1, in_size));
    // The kernel puts a pixel's centre at 0: compare against the pixel's
    // left edge.
    const float origin = centre - 0.5f;
    taps.first[o] = left;
    taps.count[o] = right - left;
    taps.offsets[o] = taps.weights.size();
    float sum = 0;
    for (int i = left; i < right; ++i) {
      const float w = kernel((static_cast<float>(i) - origin) / sratio);
      taps.weights.push_back(w);
      sum += w;
    }
    for (int i = 0; i < right - left; ++i) {
      float& w = taps.weights[taps.offsets[o] + i];
      // Normalising keeps a flat colour unchanged, also at the borders, where part of the kernel
      // is cut off. A sum of 0 falls back to equal weights instead of dividing by it.
      w = sum != 0.0f ? w / sum : 1.0f / static_cast<float>(right - left);
    }
  }
  return taps;
}

// Clamping comes before the cast, since converting an out-of-range float to a byte is undefined.
std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

Result<cv::Mat> rgb_image(const ImageView& image) {
  // An empty image is not an error: it gives an empty matrix, before the pixel pointer is looked
  // at.
  if (image.width == 0 || image.height == 0) return cv::Mat(0, 0, CV_8UC3);
  const std::size_t bpp = bytes_per_pixel(image.layout);
  // The size limits keep the casts to int below valid, and a row of up to four bytes per pixel
  // within int range.
  if (image.pixels == nullptr || image.stride < static_cast<std::size_t>(image.width) * bpp ||
      image.width > static_cast<std::uint32_t>(INT32_MAX) / 4 || image.height > static_cast<std::uint32_t>(INT32_MAX)) {
    return make_ocr_error(OcrErrorKind::General, "the image has no pixels or a row stride shorter than its width");
  }
  const int rows = static_cast<int>(image.height);
  const int cols = static_cast<int>(image.width);
  auto* data = const_cast<std::uint8_t*>(image.pixels);
  cv::Mat rgb;
  try {
    switch (image.layout) {
      // No copy: the matrix uses the caller's buffer and stride. The other layouts are converted
      // into memory of their own.
      case PixelLayout::Rgb8: return cv::Mat(rows, cols, CV_8UC3, data, image.stride);
      case PixelLayout::Gray8: cv::cvtColor(cv::Mat(rows, cols, CV_8UC1, data, image.stride), rgb, cv::COLOR_GRAY2RGB); break;
      case PixelLayout::Rgba8: cv::cvtColor(cv::Mat(rows, cols, CV_8UC4, data, image.stride), rgb, cv::COLOR_RGBA2RGB); break;
      case PixelLayout::Bgr8: cv::cvtColor(cv::Mat(rows, cols, CV_8UC3, data, image.stride), rgb, cv::COLOR_BGR2RGB); break;
      case PixelLayout::Bgra8: cv::cvtColor(cv::Mat(rows, cols, CV_8UC4, data, image.stride), rgb, cv::COLOR_BGRA2RGB); break;
      case PixelLayout::GrayAlpha8: {
        cv::Mat grey;
        // Alpha is dropped, not blended, as in the two four-channel conversions above.
        cv::extractChannel(cv::Mat(rows, cols, CV_8UC2, data, image.stride), grey, 0);
        cv::cvtColor(grey, rgb, cv::COLOR_GRAY2RGB);
        break;
      }
    }
  } catch (const cv::Exception& e) {
    return make_ocr_error(OcrErrorKind::General, e.what());
  }
  return rgb;
}

// Needs a non-empty 8-bit source and a positive target size; CV_Assert throws cv::Exception
// otherwise.
cv::Mat resample(const cv::Mat& source, int width, int height, ResampleFilter filter) {
  CV_Assert(source.depth() == CV_8U && width > 0 && height > 0 && !source.empty());
  // At equal size the source itself is returned, sharing its pixels.
  if (source.cols == width && source.rows == height) return source;
  const int channels = source.channels();
  const int in_w = source.cols;
  const Taps vertical = make_taps(source.rows, height, filter);
  const Taps horizontal = make_taps(in_w, width, filter);

  // Holds the new height at the old width. Values stay floats between the passes, so rounding
  // happens once, at the end.
  std::vector<float> middle(static_cast<std::size_t>(height) * in_w * channels);
  const std::size_t row_len = static_cast<std::size_t>(in_w) * channels;
  tbb::parallel_for(0, height, [&](int y) {
    float* out = middle.data() + static_cast<std::size_t>(y) * row_len;
    std::fill(out, out + row_len, 0.0f);
    const float* w = vertical.weights.data() + vertical.offsets[y];
    for (int k = 0; k < vertical.count[y]; ++k) {
      const std::uint8_t* in = source.ptr<std::uint8_t>(vertical.first[y] + k);
      const float wk = w[k];
      for (std::size_t i = 0; i < row_len; ++i) out[i] += wk * static_cast<float>(in[i]);
    }
  });

  cv::Mat result(height, width, CV_MAKETYPE(CV_8U, channels));
  tbb::parallel_for(0, height, [&](int y) {
    const float* in = middle.data() + static_cast<std::size_t>(y) * row_len;
    std::uint8_t* out = result.ptr<std::uint8_t>(y);
    // Declared inside the task so that parallel rows do not share it. Its four slots are why more
    // channels take the slower branch, which sums one channel at a time.
    float acc[4];
    for (int x = 0; x < width; ++x) {
      const float* w = horizontal.weights.data() + horizontal.offsets[x];
      const float* px = in + static_cast<std::size_t>(horizontal.first[x]) * channels;
      if (channels <= 4) {
        std::fill(acc, acc + channels, 0.0f);
        for (int k = 0; k < horizontal.count[x]; ++k) {
          for (int c = 0; c < channels; ++c) acc[c] += w[k] * px[k * channels + c];
        }
        for (int c = 0; c < channels; ++c) out[x * channels + c] = to_byte(acc[c]);
      } else {
        for (int c = 0; c < channels; ++c) {
          float sum = 0;
          for (int k = 0; k < horizontal.count[x]; ++k) sum += w[k] * px[k * channels + c];
          out[x * channels + c] = to_byte(sum);
        }
      }
    }
  });
  return result;
}

}  // namespace vexlo::ocr

namespace vexlo::ocr {

// Expects tightly packed rows with no stride. Invalid arguments give an empty vector, not an
// error.
std::vector<std::uint8_t> resample_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                          int channels, std::uint32_t new_width, std::uint32_t new_height,
                                          ResampleFilter filter) {
  if (pixels == nullptr || width == 0 || height == 0 || new_width == 0 || new_height == 0 || channels < 1 ||
      channels > 4) {
    return {};
  }
  const cv::Mat source(static_cast<int>(height), static_cast<int>(width), CV_8UC(channels),
                       const_cast<std::uint8_t*>(pixels));
  const cv::Mat out = resample(source, static_cast<int>(new_width), static_cast<int>(new_height), filter);
  // The copy below takes the bytes as one run, so the rows must be adjacent. It also detaches the
  // result from the caller's buffer when resample returned the source unchanged.
  const cv::Mat packed = out.isContinuous() ? out : out.clone();
  return std::vector<std::uint8_t>(packed.datastart, packed.dataend);
}

}  // namespace vexlo::ocr
