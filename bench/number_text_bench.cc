// The number conversions beside the C and C++ library conversions, on the
// same inputs: small whole numbers as job files hold them, and values of 17
// significant digits over the whole range of doubles.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "numbers/number_text.h"

namespace {

constexpr size_t kInputs = 4096;

enum Kind { kWhole = 0, kFull = 1 };

// Values of one kind: day numbers and intervals, or any 17-digit decimal.
const std::vector<double>& values(Kind kind) {
  static const std::array<std::vector<double>, 2> sets = [] {
    std::mt19937_64 rng(42);
    std::vector<double> whole, full;
    for (size_t i = 0; i < kInputs; ++i) {
      whole.push_back(static_cast<double>(1 + rng() % 366));
      char text[40];
      std::snprintf(text, sizeof text, "%.16e", std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52,
                                                           static_cast<int>(rng() % 2000) - 1000));
      full.push_back(std::strtod(text, nullptr));
    }
    return std::array<std::vector<double>, 2>{whole, full};
  }();
  return sets[static_cast<size_t>(kind)];
}

// The texts of those values, as a job file or a program would write them.
const std::vector<std::string>& texts(Kind kind) {
  static const std::array<std::vector<std::string>, 2> sets = [] {
    std::array<std::vector<std::string>, 2> out;
    for (int k = 0; k < 2; ++k) {
      for (double v : values(static_cast<Kind>(k))) {
        char text[40];
        std::snprintf(text, sizeof text, k == kWhole ? "%.0f" : "%.16E", v);
        out[static_cast<size_t>(k)].push_back(text);
      }
    }
    return out;
  }();
  return sets[static_cast<size_t>(kind)];
}

const char* kindName(Kind kind) { return kind == kWhole ? "whole" : "17 digits"; }

// Parsing.

void parseOurs(benchmark::State& state) {
  const auto& in = texts(static_cast<Kind>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvex::numberFromText(in[i]));
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(static_cast<Kind>(state.range(0))));
}

void parseStrtod(benchmark::State& state) {
  const auto& in = texts(static_cast<Kind>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strtod(in[i].c_str(), nullptr));
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(static_cast<Kind>(state.range(0))));
}

// Writing: width 32 for the whole numbers (day numbers are floats), width
// 64 for the rest; the library calls get the matching precision.

int widthOf(Kind kind) { return kind == kWhole ? 32 : 64; }

void textOurs(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto& in = values(kind);
  const int width = widthOf(kind);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvex::numberToText(in[i], width));
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(kind));
}

void textSnprintf(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto& in = values(kind);
  const char* format = kind == kWhole ? "%.7G" : "%.16G";
  size_t i = 0;
  char out[40];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(out, sizeof out, format, in[i]));
    benchmark::ClobberMemory();
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(kind));
}

void textToChars(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto& in = values(kind);
  size_t i = 0;
  char out[40];
  for (auto _ : state) {
    if (kind == kWhole) {
      benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, static_cast<float>(in[i])));
    } else {
      benchmark::DoNotOptimize(std::to_chars(out, out + sizeof out, in[i]));
    }
    benchmark::ClobberMemory();
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(kind));
}

// The library result made into a std::string, as numberToText gives it.
void textToCharsString(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const auto& in = values(kind);
  size_t i = 0;
  char out[40];
  for (auto _ : state) {
    const auto r = kind == kWhole ? std::to_chars(out, out + sizeof out, static_cast<float>(in[i]))
                                  : std::to_chars(out, out + sizeof out, in[i]);
    benchmark::DoNotOptimize(std::string(out, r.ptr));
    i = (i + 1) % kInputs;
  }
  state.SetLabel(kindName(kind));
}

}  // namespace

BENCHMARK(parseOurs)->Name("numberFromText")->Arg(kWhole)->Arg(kFull);
BENCHMARK(parseStrtod)->Name("strtod")->Arg(kWhole)->Arg(kFull);
BENCHMARK(textOurs)->Name("numberToText")->Arg(kWhole)->Arg(kFull);
BENCHMARK(textSnprintf)->Name("snprintf")->Arg(kWhole)->Arg(kFull);
BENCHMARK(textToChars)->Name("to_chars")->Arg(kWhole)->Arg(kFull);
BENCHMARK(textToCharsString)->Name("to_chars+string")->Arg(kWhole)->Arg(kFull);
