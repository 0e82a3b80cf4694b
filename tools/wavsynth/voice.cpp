#include "voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wavsynth {
namespace {

// Raised-cosine ramps: no step at either end, so no click when a sound starts or stops.
double envelope(const Note& n, double t) {
  if (t <= 0 || t >= n.length) return 0;
  auto ramp = [](double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0)); };
  const double rise = ramp(t / n.attack), fall = ramp((n.length - t) / n.release);
  const double decay = 1 - 0.25 * t / n.length;  // a struck note fades a little while it sounds
  return rise * fall * decay;
}

double waveform(const Note& n, double t) {
  double sum = 0, norm = 0;
  for (int k = 1; k <= n.harmonics; ++k) {
    if (k * n.frequency >= kSampleRate / 2.0) break;  // nothing above the Nyquist frequency
    const double a = 1 / std::pow(k, n.rolloff);
    sum += a * std::sin(2 * std::numbers::pi * k * n.frequency * t);
    norm += a;
  }
  return sum / norm;
}

}  // namespace

std::vector<int16_t> render(const std::vector<Note>& notes) {
  double end = 0;
  for (const Note& n : notes) end = std::max(end, n.start + n.length);
  std::vector<double> mix(static_cast<size_t>(std::ceil(end * kSampleRate)), 0.0);
  for (const Note& n : notes) {
    const size_t first = static_cast<size_t>(n.start * kSampleRate);
    const size_t last = std::min(mix.size(), static_cast<size_t>(std::ceil((n.start + n.length) * kSampleRate)));
    for (size_t i = first; i < last; ++i) {
      const double t = static_cast<double>(i) / kSampleRate - n.start;
      mix[i] += n.level * envelope(n, t) * waveform(n, t);
    }
  }
  std::vector<int16_t> out(mix.size());
  std::transform(mix.begin(), mix.end(), out.begin(), [](double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
  });
  return out;
}

}  // namespace wavsynth
