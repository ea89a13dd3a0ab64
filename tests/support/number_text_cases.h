// The documented cases of the number conversions, shared by the unit tests
// and the probe tests.
#pragma once

#include <string>
#include <vector>

namespace qtest {

struct ParseCase {
  std::string text;
  double value;   // the result when error is 0
  int error = 0;  // the RunError code expected, or 0
};

struct TextCase {
  double value;  // a float's value for width 32
  int width;
  std::string text;
};

inline std::vector<ParseCase> parseCases() {
  return {
      {"7", 7},
      {" 42", 42},
      {"1 2 3", 123},
      {"7 days", 7},  // the D opens an exponent part without digits
      {"7 d2", 700},
      {"14 (two weeks)", 14},
      {"3.5", 3.5},
      {".5", 0.5},
      {"-.5", -0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1 E 3", 1000},
      {"1E", 1},
      {"1.5+3", 1.5},
      {"1,234", 1},
      {"1.2.3", 1.2},
      {"", 0.0},
      {"abc", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"-0", 0.0},
      {"E5", 0.0},
      {"..5", 0.0},
      {"--5", 0.0},
      {"00012", 12},
      {"12abc", 12},
      {"&H10", 16},
      {"&h1f", 31},
      {"&O17", 15},
      {"&17", 15},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&H-10", -16},
      {"&HFFFF&", 65535},
      {"&H", 0.0},
      {"&H 10", 0.0},
      {"&", 0.0},
      {"12%", 12},
      {"-32768%", -32768},
      {"12&", 12},
      {"12#", 12},
      {"12!", 12},
      {"40000%", 0, 13},
      {"32768%", 0, 13},
      {"1.5%", 0, 13},
      {"1E3%", 0, 13},
      {"%", 0, 13},
      {"-&H10", 0, 13},  // after a lone sign the ampersand is a type mark
      {"1E308", 1e308},
      {"1E309", 0, 6},
      {"1E-400", 0.0},
      {"-1E-400", -0.0},
      {"400.7", 400.7},
  };
}

inline std::vector<TextCase> textCases() {
  const double yearEnd = static_cast<double>(static_cast<long double>(400.7) - 365.0L);
  return {
      {0.0f, 32, " 0"},
      {7.0f, 32, " 7"},
      {366.0f, 32, " 366"},
      {-5.0f, 32, "-5"},
      {0.5f, 32, " .5"},
      {1.5f, 32, " 1.5"},
      {-0.25f, 32, "-.25"},
      {9999999.0f, 32, " 9999999"},
      {1e7f, 32, " 1E+07"},
      {0.1f, 32, " .1"},
      {1.0f / 3.0f, 32, " .3333333"},
      {2.0f / 3.0f, 32, " .6666667"},
      {1e-7f, 32, " .0000001"},
      {1.5e-7f, 32, " 1.5E-07"},
      {1e-8f, 32, " 1E-08"},
      {0.1234567f, 32, " .1234567"},
      {0.01234567f, 32, " 1.234567E-02"},
      {35.0, 64, " 35"},
      {-1.0, 64, "-1"},
      {yearEnd, 64, " 35.69999999999999"},  // parsed 400.7 minus 365
      {1e16, 64, " 1D+16"},
      {1.0 / 3.0, 64, " .3333333333333333"},
      {1e-16, 64, " .0000000000000001"},
      {1.5e-17, 64, " 1.5D-17"},
      {1e100, 64, " 1D+100"},
      {-0.0, 64, " 0"},
  };
}

}  // namespace qtest
