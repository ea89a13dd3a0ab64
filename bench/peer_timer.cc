// Times programs side by side: each round starts every program STARTS
// times (one by default), all the starts of the round in one order shuffled
// for each round, so that none always follows the same one and drifts in
// machine load touch them all alike; prints the median wall time and the
// peak memory of each, per-round ratios, and ratios of the work above a
// base program (such as /bin/true), with their bootstrap intervals.
//
//   peer_timer [OPTION]... ROUNDS WARMUP GROUP [-- GROUP ...]
//   OPTION: --ratio A/B, --memory-ratio A/B, --work-ratio A/B/BASE,
//           --starts STARTS, --no-memory
//   GROUP:  LABEL DIR REPEAT [NAME=VALUE ...] PROGRAM [ARG ...]
//
// A group's start is REPEAT starts of PROGRAM (a path) in DIR, one after the
// other, each waited for, with the NAME=VALUE entries added to this
// process's environment. Standard input, output and error are /dev/null.
// A group's time in a round is the median of its STARTS starts in it.
// Before them every program's file is flushed and dropped from the page
// cache, so that each is read in as a program started from disk is: a file
// just written (such as a stripped copy) sits in the cache in the large
// blocks of its writing, which the kernel maps whole, however little of the
// program a run touches.
// WARMUP (at least 1) untimed rounds come first, each starting every group
// once. Every timed round also starts each group once more, forked, for its
// peak memory: the largest resident size (ru_maxrss) of its start (left out
// with --no-memory).
//
// Output, one line each:
//   group LABEL MEDIAN_US P10_US P90_US CPU_US PEAK_RSS_KB FAILURES
//     the median and the 10th and 90th percentiles over the rounds of the
//     group's time, the median CPU time (user and system, of the program
//     and what it waited for), the median peak memory, and the count of
//     starts that did not exit with status 0;
//   ratio time|memory A B MEDIAN LOW HIGH
//     the median over the rounds of A's time (or peak memory) divided by
//     B's in the same round, and the 95% percentile-bootstrap interval of
//     that median (the rounds resampled with replacement, a fixed seed);
//   work A B BASE RATIO LOW HIGH A_ABOVE_US B_ABOVE_US
//     median(A - BASE) / median(B - BASE), each difference taken within a
//     round, with its 95% bootstrap interval over the rounds, and the two
//     medians: what A and B cost beyond starting BASE.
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

#include "peer_stats.h"

extern char** environ;

namespace {

using peer_stats::quantile;

struct Group {
  std::string label;
  std::string dir;
  int repeat = 1;
  std::vector<char*> argv;  // null-terminated
  std::vector<char*> envp;  // null-terminated
  std::vector<double> micros;      // one per timed round
  std::vector<double> cpu_micros;  // one per timed round
  std::vector<double> peaks_kb;    // one per timed round
  std::vector<double> round_micros, round_cpu;  // the starts of this round
  double unit_cpu = 0;
  long unit_peak_kb = 0;
  long failures = 0;
};

enum class Kind { Time, Memory, Work };

struct Ratio {
  Kind kind = Kind::Time;
  std::string numerator, denominator, base;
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

// The group's REPEAT starts: timed ones are kept for the round, a memory
// start gives the round's peak.
bool runUnit(Group& g, Unit kind) {
  g.unit_cpu = 0;
  g.unit_peak_kb = 0;
  const double begin = nowMicros();
  for (int i = 0; i < g.repeat; ++i)
    if (!startOnce(g, kind == Unit::Memory)) return false;
  const double took = nowMicros() - begin;
  if (kind == Unit::Timed) {
    g.round_micros.push_back(took);
    g.round_cpu.push_back(g.unit_cpu);
  } else if (kind == Unit::Memory) {
    g.peaks_kb.push_back(static_cast<double>(g.unit_peak_kb));
  }
  return true;
}

// The round's figure of each group: the median of its starts in it.
void closeRound(Group& g) {
  g.micros.push_back(peer_stats::medianInPlace(g.round_micros));
  g.cpu_micros.push_back(peer_stats::medianInPlace(g.round_cpu));
  g.round_micros.clear();
  g.round_cpu.clear();
}

void printRatio(const Ratio& r, const Group& a, const Group& b, const Group* base) {
  if (r.kind == Kind::Work) {
    const auto ratio = peer_stats::ratioOfMediansAbove(a.micros, b.micros, base->micros);
    std::printf("work %s %s %s %.4f %.4f %.4f %.1f %.1f\n", a.label.c_str(), b.label.c_str(),
                base->label.c_str(), ratio.estimate, ratio.low, ratio.high,
                peer_stats::medianAbove(a.micros, base->micros), peer_stats::medianAbove(b.micros, base->micros));
    return;
  }
  const bool memory = r.kind == Kind::Memory;
  const auto ratio = peer_stats::medianOfRatios(memory ? a.peaks_kb : a.micros, memory ? b.peaks_kb : b.micros);
  std::printf("ratio %s %s %s %.4f %.4f %.4f\n", memory ? "memory" : "time", a.label.c_str(), b.label.c_str(),
              ratio.estimate, ratio.low, ratio.high);
}

int usage() {
  std::fprintf(stderr,
               "usage: peer_timer [--ratio A/B]... [--memory-ratio A/B]... [--work-ratio A/B/BASE]..."
               " [--starts N] [--no-memory] ROUNDS WARMUP"
               " LABEL DIR REPEAT [NAME=VALUE...] PROGRAM [ARG...] [-- LABEL DIR REPEAT ...]\n");
  return 2;
}

// "A/B" or "A/B/BASE" into the ratio's labels.
bool parseLabels(const char* text, Ratio& r) {
  const char* slash = std::strchr(text, '/');
  if (slash == nullptr) return false;
  r.numerator.assign(text, static_cast<size_t>(slash - text));
  const char* second = std::strchr(slash + 1, '/');
  if ((r.kind == Kind::Work) != (second != nullptr)) return false;
  if (second == nullptr) {
    r.denominator = slash + 1;
    return true;
  }
  r.denominator.assign(slash + 1, static_cast<size_t>(second - slash - 1));
  r.base = second + 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Ratio> ratios;
  int starts = 1;
  bool memory = true;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
    if (std::strcmp(argv[i], "--no-memory") == 0) {
      memory = false;
      continue;
    }
    if (i + 1 >= argc) return usage();
    if (std::strcmp(argv[i], "--starts") == 0) {
      starts = std::atoi(argv[++i]);
      if (starts < 1) return usage();
      continue;
    }
    Ratio r;
    if (std::strcmp(argv[i], "--memory-ratio") == 0) r.kind = Kind::Memory;
    else if (std::strcmp(argv[i], "--work-ratio") == 0) r.kind = Kind::Work;
    else if (std::strcmp(argv[i], "--ratio") != 0) return usage();
    if (!parseLabels(argv[++i], r)) return usage();
    if (r.kind == Kind::Memory && !memory) return usage();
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
    if (!find(r.numerator) || !find(r.denominator) || (r.kind == Kind::Work && !find(r.base))) return 2;

  for (const auto& g : groups) {
    const int fd = open(g.argv[0], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
      std::fprintf(stderr, "peer_timer: %s: cannot drop it from the page cache: %s\n", g.argv[0],
                   std::strerror(errno));
    if (fd >= 0) close(fd);
  }

  // A warm-up round starts each group once; a timed round each STARTS
  // times, all in one shuffled sequence.
  std::vector<size_t> once(groups.size()), sequence;
  for (size_t k = 0; k < groups.size(); ++k) {
    once[k] = k;
    sequence.insert(sequence.end(), static_cast<size_t>(starts), k);
  }
  std::mt19937_64 shuffler(54321);
  for (int r = 0; r < warmup; ++r) {
    std::shuffle(once.begin(), once.end(), shuffler);
    for (size_t k : once)
      if (!runUnit(groups[k], Unit::WarmUp)) return 1;
  }
  for (int r = 0; r < rounds; ++r) {
    std::shuffle(sequence.begin(), sequence.end(), shuffler);
    for (size_t k : sequence)
      if (!runUnit(groups[k], Unit::Timed)) return 1;
    for (auto& g : groups) closeRound(g);
    if (!memory) continue;
    std::shuffle(once.begin(), once.end(), shuffler);
    for (size_t k : once)
      if (!runUnit(groups[k], Unit::Memory)) return 1;
  }

  for (const auto& g : groups)
    std::printf("group %s %.1f %.1f %.1f %.1f %.0f %ld\n", g.label.c_str(), quantile(g.micros, 0.5),
                quantile(g.micros, 0.1), quantile(g.micros, 0.9), quantile(g.cpu_micros, 0.5),
                quantile(g.peaks_kb, 0.5), g.failures);
  for (const auto& r : ratios)
    printRatio(r, *find(r.numerator), *find(r.denominator), r.kind == Kind::Work ? find(r.base) : nullptr);
  return 0;
}
