/*
 * Turns per-round figures into medians and resampled intervals. The interval functions reduce
 * their inputs to one figure per round and series, then hand bootstrap a callback that works out
 * the statistic for a list of round indices. It runs first on the rounds as they are, then on
 * random picks, whose spread gives the bounds.
 */
#include "peer_stats.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace peer_stats {

namespace {

constexpr int kResamples = 10000;
constexpr unsigned kSeed = 12345;

// The estimate of `statistic` on the rounds as measured, and the 2.5% and
// 97.5% quantiles of it over resamples of the rounds. `statistic` is given
// the indices of the rounds to use.
template <typename Statistic>
Interval bootstrap(size_t rounds, Statistic statistic) {
  std::vector<size_t> picks(rounds);
  for (size_t r = 0; r < rounds; ++r) picks[r] = r;
  Interval result;
  result.estimate = statistic(picks);
  std::mt19937_64 random(kSeed);
  // Needs at least one round: with 0, rounds - 1 would wrap to the largest size_t.
  std::uniform_int_distribution<size_t> pick(0, rounds - 1);
  std::vector<double> estimates;
  estimates.reserve(kResamples);
  for (int k = 0; k < kResamples; ++k) {
    for (auto& p : picks) p = pick(random);
    estimates.push_back(statistic(picks));
  }
  // quantile sorts its own copy, so estimates is still whole for the second call, which may give
  // it away.
  result.low = quantile(estimates, 0.025);
  result.high = quantile(std::move(estimates), 0.975);
  return result;
}

}  // namespace

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // For five values and q = 0.1, pos is 0.4: the result lies 0.4 of the way from v[0] to v[1].
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(pos);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

double medianInPlace(std::vector<double>& v) {
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (v.size() % 2 == 1) return v[mid];
  const double upper = v[mid];
  // An even count also needs the lower middle, the largest of what nth_element left before mid: 4
  // 1 3 2 gives upper 3, lower 2, result 2.5.
  return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

Interval medianOfRatios(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> per_round(x.size()), sample(x.size());
  for (size_t r = 0; r < x.size(); ++r) per_round[r] = x[r] / y[r];
  return bootstrap(per_round.size(), [&](const std::vector<size_t>& picks) {
    // Refilled on every call because medianInPlace reorders sample; per_round must keep its round
    // order for the picks.
    for (size_t k = 0; k < picks.size(); ++k) sample[k] = per_round[picks[k]];
    return medianInPlace(sample);
  });
}

double medianAbove(const std::vector<double>& a, const std::vector<double>& base) {
  std::vector<double> above(a.size());
  for (size_t r = 0; r < a.size(); ++r) above[r] = a[r] - base[r];
  return medianInPlace(above);
}

Interval ratioOfMediansAbove(const std::vector<double>& a, const std::vector<double>& b,
                             const std::vector<double>& base) {
  std::vector<double> a_above(a.size()), b_above(a.size()), sample_a(a.size()), sample_b(a.size());
  for (size_t r = 0; r < a.size(); ++r) {
    a_above[r] = a[r] - base[r];
    b_above[r] = b[r] - base[r];
  }
  return bootstrap(a.size(), [&](const std::vector<size_t>& picks) {
    for (size_t k = 0; k < picks.size(); ++k) {
      // The same pick indexes both samples, so a and b stay paired by round.
      sample_a[k] = a_above[picks[k]];
      sample_b[k] = b_above[picks[k]];
    }
    return medianInPlace(sample_a) / medianInPlace(sample_b);
  });
}

}  // namespace peer_stats
