#include "vexlo/nle/audio_sync/fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace vexlo::nle::audio_sync {

template <class T>
FftBuffer<T>::FftBuffer(std::size_t n) : data_(static_cast<T*>(fftw_malloc(sizeof(T) * (n ? n : 1)))), size_(n) {
  if (!data_) throw std::bad_alloc();
  for (std::size_t i = 0; i < n; ++i) data_.get()[i] = T{};
}

template <class T>
void FftBuffer<T>::Free::operator()(T* p) const {
  fftw_free(p);
}

template class FftBuffer<double>;
template class FftBuffer<std::complex<double>>;

namespace {

// Plans of the process, by direction and length; never destroyed, so that
// a job thread still running at exit never meets a freed plan.
struct PlanCache {
  std::mutex mu;
  std::map<std::pair<bool, std::size_t>, fftw_plan> plans;
};

PlanCache& plan_cache() {
  static PlanCache* cache = new PlanCache();
  return *cache;
}

fftw_plan plan_for(bool forward, std::size_t n) {
  PlanCache& cache = plan_cache();
  std::lock_guard lock(cache.mu);
  auto it = cache.plans.find({forward, n});
  if (it != cache.plans.end()) return it->second;
  // Planned on scratch buffers of FFTW's alignment; FFTW_ESTIMATE leaves them
  // untouched and makes the plan at once.
  RealBuffer real(n);
  SpectrumBuffer bins(n / 2 + 1);
  auto* spectrum = reinterpret_cast<fftw_complex*>(bins.data());
  const int length = static_cast<int>(n);
  fftw_plan plan = forward ? fftw_plan_dft_r2c_1d(length, real.data(), spectrum, FFTW_ESTIMATE)
                           : fftw_plan_dft_c2r_1d(length, spectrum, real.data(), FFTW_ESTIMATE);
  cache.plans.emplace(std::make_pair(forward, n), plan);
  return plan;
}

}  // namespace

std::size_t fft_length_for(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void forward_real_fft(std::size_t n, const RealBuffer& in, SpectrumBuffer& out) {
  fftw_execute_dft_r2c(plan_for(true, n), const_cast<double*>(in.data()),
                       reinterpret_cast<fftw_complex*>(out.data()));
}

void inverse_real_fft(std::size_t n, SpectrumBuffer& in, RealBuffer& out) {
  fftw_execute_dft_c2r(plan_for(false, n), reinterpret_cast<fftw_complex*>(in.data()), out.data());
}

}  // namespace vexlo::nle::audio_sync
