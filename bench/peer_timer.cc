// Times programs side by side: each round starts every program once, in
// turn (in an order shuffled for each round, so that none always follows
// the same one), so drifts in machine load touch them all alike; prints the
// median wall time and the peak memory of each, and per-round ratios with
// their bootstrap intervals.
//
//   peer_timer [--ratio A/B]... [--memory-ratio A/B]... ROUNDS WARMUP
//              GROUP [-- GROUP ...]
//   GROUP:  LABEL DIR REPEAT [NAME=VALUE ...] PROGRAM [ARG ...]
//
// A group's timed unit is REPEAT starts of PROGRAM (a path) in DIR, one after
// the other, each waited for, with the NAME=VALUE entries added to this
// process's environment. Standard input, output and error are /dev/null.
// Before them every program's file is flushed and dropped from the page
// cache, so that each is read in as a program started from disk is: a file
// just written (such as a stripped copy) sits in the cache in the large
// blocks of its writing, which the kernel maps whole, however little of the
// program a run touches.
// WARMUP (at least 1) untimed rounds come first. Every timed round also
// starts each group's unit once more, forked, for its peak memory: the
// largest resident size (ru_maxrss) of its starts.
//
// Output, one line each:
//   group LABEL MEDIAN_US P10_US P90_US CPU_US PEAK_RSS_KB FAILURES
//     wall-time median and 10th and 90th percentiles, median CPU time (user
//     and system, of the program and what it waited for), median peak
//     memory, and the count of starts that did not exit with status 0;
//   ratio time|memory A B MEDIAN LOW HIGH
//     the median over the rounds of A's time (or peak memory) divided by
//     B's in the same round, and the 95% percentile-bootstrap interval of
//     that median (the rounds resampled with replacement, a fixed seed).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

constexpr int kResamples = 10000;

struct Group {
  std::string label;
  std::string dir;
  int repeat = 1;
  std::vector<char*> argv;  // null-terminated
  std::vector<char*> envp;  // null-terminated
  std::vector<double> micros;      // one per timed round
  std::vector<double> cpu_micros;  // one per timed round
  std::vector<double> peaks_kb;    // one per timed round
  double unit_cpu = 0;
  long unit_peak_kb = 0;
  long failures = 0;
};

struct Ratio {
  bool memory = false;
  std::string numerator, denominator;
};

double nowMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double micros(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
}

// Starts the group's program once; `forked` picks fork over posix_spawn.
// The spawn is the cheap start used for timing, but its child shares this
// process's memory until exec, and the kernel counts that towards the
// child's peak; a forked child carries over only this process's few
// private pages, so the peak memory is taken from forked starts.
pid_t start(const Group& g, bool forked) {
  if (forked) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null_in = open("/dev/null", O_RDONLY);
      const int null_out = open("/dev/null", O_WRONLY);
      if (null_in < 0 || null_out < 0 || chdir(g.dir.c_str()) != 0) _exit(127);
      dup2(null_in, 0);
      dup2(null_out, 1);
      dup2(null_out, 2);
      execve(g.argv[0], g.argv.data(), g.envp.data());
      _exit(127);
    }
    return pid;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, g.dir.c_str());
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, g.argv[0], &actions, nullptr, g.argv.data(), g.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// One start of the group's program, waited for; returns false when it could
// not be started at all.
bool startOnce(Group& g, bool forked) {
  const pid_t pid = start(g, forked);
  if (pid < 0) {
    std::fprintf(stderr, "peer_timer: cannot start %s: %s\n", g.argv[0], std::strerror(errno));
    return false;
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++g.failures;
  g.unit_peak_kb = std::max(g.unit_peak_kb, usage.ru_maxrss);
  g.unit_cpu += micros(usage.ru_utime) + micros(usage.ru_stime);
  return true;
}

enum class Unit { WarmUp, Timed, Memory };

bool runUnit(Group& g, Unit kind) {
  g.unit_cpu = 0;
  g.unit_peak_kb = 0;
  const double begin = nowMicros();
  for (int i = 0; i < g.repeat; ++i)
    if (!startOnce(g, kind == Unit::Memory)) return false;
  const double took = nowMicros() - begin;
  if (kind == Unit::Timed) {
    g.micros.push_back(took);
    g.cpu_micros.push_back(g.unit_cpu);
  } else if (kind == Unit::Memory) {
    g.peaks_kb.push_back(static_cast<double>(g.unit_peak_kb));
  }
  return true;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(pos);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

// The median, reordering v.
double medianInPlace(std::vector<double>& v) {
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  if (v.size() % 2 == 1) return v[mid];
  const double upper = v[mid];
  return (*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)) + upper) / 2;
}

// The median of the per-round ratios and its 95% bootstrap interval.
void printRatio(const Ratio& r, const Group& a, const Group& b) {
  const auto& x = r.memory ? a.peaks_kb : a.micros;
  const auto& y = r.memory ? b.peaks_kb : b.micros;
  std::vector<double> per_round(x.size());
  for (size_t i = 0; i < x.size(); ++i) per_round[i] = x[i] / y[i];

  std::mt19937_64 random(12345);
  std::uniform_int_distribution<size_t> pick(0, per_round.size() - 1);
  std::vector<double> sample(per_round.size()), medians;
  medians.reserve(kResamples);
  for (int k = 0; k < kResamples; ++k) {
    for (auto& s : sample) s = per_round[pick(random)];
    medians.push_back(medianInPlace(sample));
  }
  std::printf("ratio %s %s %s %.4f %.4f %.4f\n", r.memory ? "memory" : "time", a.label.c_str(),
              b.label.c_str(), quantile(per_round, 0.5), quantile(medians, 0.025),
              quantile(medians, 0.975));
}

int usage() {
  std::fprintf(stderr,
               "usage: peer_timer [--ratio A/B]... [--memory-ratio A/B]... ROUNDS WARMUP"
               " LABEL DIR REPEAT [NAME=VALUE...] PROGRAM [ARG...] [-- LABEL DIR REPEAT ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Ratio> ratios;
  int i = 1;
  for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
    Ratio r;
    if (std::strcmp(argv[i], "--memory-ratio") == 0) r.memory = true;
    else if (std::strcmp(argv[i], "--ratio") != 0) return usage();
    const char* slash = std::strchr(argv[i + 1], '/');
    if (slash == nullptr) return usage();
    r.numerator.assign(argv[i + 1], static_cast<size_t>(slash - argv[i + 1]));
    r.denominator = slash + 1;
    ratios.push_back(r);
  }
  if (argc - i < 6) return usage();
  const int rounds = std::atoi(argv[i]);
  const int warmup = std::atoi(argv[i + 1]);
  if (rounds < 1 || warmup < 1) return usage();

  std::vector<Group> groups;
  for (i += 2; i < argc;) {
    if (argc - i < 4) return usage();
    Group g;
    g.label = argv[i];
    g.dir = argv[i + 1];
    g.repeat = std::atoi(argv[i + 2]);
    if (g.repeat < 1) return usage();
    i += 3;
    std::vector<char*> extra;
    while (i < argc && argv[i][0] != '/' && std::strchr(argv[i], '=') != nullptr) extra.push_back(argv[i++]);
    for (char** e = environ; *e != nullptr; ++e) {
      const char* eq = std::strchr(*e, '=');
      const size_t name_len = eq ? static_cast<size_t>(eq - *e) + 1 : std::strlen(*e);
      const bool replaced = std::any_of(extra.begin(), extra.end(),
                                        [&](const char* x) { return std::strncmp(x, *e, name_len) == 0; });
      if (!replaced) g.envp.push_back(*e);
    }
    g.envp.insert(g.envp.end(), extra.begin(), extra.end());
    g.envp.push_back(nullptr);
    while (i < argc && std::strcmp(argv[i], "--") != 0) g.argv.push_back(argv[i++]);
    if (g.argv.empty()) return usage();
    g.argv.push_back(nullptr);
    if (i < argc) ++i;  // the "--"
    groups.push_back(std::move(g));
  }

  auto find = [&](const std::string& label) -> const Group* {
    for (const auto& g : groups)
      if (g.label == label) return &g;
    std::fprintf(stderr, "peer_timer: no group %s\n", label.c_str());
    return nullptr;
  };
  for (const auto& r : ratios)
    if (!find(r.numerator) || !find(r.denominator)) return 2;

  for (const auto& g : groups) {
    const int fd = open(g.argv[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
      std::fprintf(stderr, "peer_timer: %s: cannot drop it from the page cache: %s\n", g.argv[0],
                   std::strerror(errno));
    if (fd >= 0) close(fd);
  }

  std::vector<size_t> order(groups.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::mt19937_64 shuffler(54321);
  for (int r = 0; r < warmup + rounds; ++r) {
    const bool timed = r >= warmup;
    std::shuffle(order.begin(), order.end(), shuffler);
    for (size_t k : order)
      if (!runUnit(groups[k], timed ? Unit::Timed : Unit::WarmUp)) return 1;
    if (!timed) continue;
    for (size_t k : order)
      if (!runUnit(groups[k], Unit::Memory)) return 1;
  }

  for (const auto& g : groups)
    std::printf("group %s %.1f %.1f %.1f %.1f %.0f %ld\n", g.label.c_str(), quantile(g.micros, 0.5),
                quantile(g.micros, 0.1), quantile(g.micros, 0.9), quantile(g.cpu_micros, 0.5),
                quantile(g.peaks_kb, 0.5), g.failures);
  for (const auto& r : ratios) printRatio(r, *find(r.numerator), *find(r.denominator));
  return 0;
}
