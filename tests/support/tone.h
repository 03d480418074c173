#pragma once
// TEST TOOL: a sine tone, and how much of a sound lies at one frequency (Goertzel's filter).
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace pg::testing {

inline std::vector<float> Tone(double hz, double seconds, float amplitude = 0.4f, int rate = 48000) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return out;
}

// The power of `samples` at `hz`.
inline double Power(std::span<const float> samples, double hz, int rate = 48000) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    const double s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// How far the power at `hz` stands above the stronger of its neighbours 100 Hz below and above.
inline double AboveNeighbours(std::span<const float> samples, double hz, int rate = 48000) {
  const double side = std::max(Power(samples, hz - 100, rate), Power(samples, hz + 100, rate));
  return Power(samples, hz, rate) / std::max(side, 1e-12);
}

}  // namespace pg::testing
