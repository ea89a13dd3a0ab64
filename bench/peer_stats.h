// The statistics peer_timer prints: medians of per-round figures and their
// 95% percentile-bootstrap intervals (the rounds resampled with
// replacement, a fixed seed, so that a run's figures can be reproduced).
#ifndef QUORVEX_BENCH_PEER_STATS_H
#define QUORVEX_BENCH_PEER_STATS_H

#include <vector>

namespace peer_stats {

// The q-quantile of v, interpolated between neighbours.
double quantile(std::vector<double> v, double q);

// The median, reordering v.
double medianInPlace(std::vector<double>& v);

struct Interval {
  double estimate = 0, low = 0, high = 0;
};

// The median over the rounds of x[r] / y[r], with its interval.
Interval medianOfRatios(const std::vector<double>& x, const std::vector<double>& y);

// The median over the rounds of a[r] - base[r].
double medianAbove(const std::vector<double>& a, const std::vector<double>& base);

// median(a[r] - base[r]) / median(b[r] - base[r]): the ratio of what a and
// b cost beyond base, the differences paired within each round, with its
// interval (each resample of the rounds gives both medians).
Interval ratioOfMediansAbove(const std::vector<double>& a, const std::vector<double>& b,
                             const std::vector<double>& base);

}  // namespace peer_stats

#endif
