#pragma once
// Unscaled real-input FFTs of power-of-two lengths, double precision. The
// forward transform of n real values gives the n/2 + 1 non-redundant bins of
// the complex transform (e^-i); the inverse takes those bins and gives the n
// real values of the complex inverse (e^+i), unscaled, as long as the bins
// are those of a real signal, which every cross-correlation here is.
//
// Plans are made once per length and kept for the process: FFTW's planner is
// not thread-safe, so planning happens under one lock, while executing a plan
// on the caller's own buffers is safe from any thread.

#include <complex>
#include <cstddef>
#include <memory>

namespace vexlo::nle::audio_sync {

// A buffer with FFTW's alignment, so that every cached plan fits it.
template <class T>
class FftBuffer {
 public:
  explicit FftBuffer(std::size_t n);
  FftBuffer(FftBuffer&&) noexcept = default;
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_.get()[i]; }
  const T& operator[](std::size_t i) const { return data_.get()[i]; }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(T* p) const;
  };
  std::unique_ptr<T, Free> data_;
  std::size_t size_;
};

using RealBuffer = FftBuffer<double>;
using SpectrumBuffer = FftBuffer<std::complex<double>>;

// The smallest power of two not below n (1 for n below 2).
std::size_t fft_length_for(std::size_t n);

// in: n reals (kept); out: n/2 + 1 bins. n is a power of two of at least 2.
void forward_real_fft(std::size_t n, const RealBuffer& in, SpectrumBuffer& out);
// in: n/2 + 1 bins (destroyed); out: n reals.
void inverse_real_fft(std::size_t n, SpectrumBuffer& in, RealBuffer& out);

}  // namespace vexlo::nle::audio_sync
