// Number text rates: our digit strings and formatters beside std::to_chars,
// and the strict parser TavParseDouble beside std::from_chars, on the same
// doubles and the same texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tav/foundation/numparse.h"
#include "tav/values/numtext.h"

namespace {

// Values of table columns: mixed magnitudes, short decimals and full-width
// doubles, half of them negative.
const std::vector<double>& Values() {
  // Built on the first call and shared afterwards. The benchmarks call Values() or Texts() before
  // their loops, so the building stays out of the timing.
  static const std::vector<double> values = [] {
    // The fixed seed gives the same values on each run with the same standard library. Another
    // library's distributions may draw different ones.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(1.0, 10.0);
    // With a leading factor from 1 up to 10, these exponents spread the full-width values from
    // 1e-10 to just under 1e16.
    std::uniform_int_distribution<int> magnitude(-10, 15);
    // Divided by 100 below, this gives amounts from 0.00 to 999999.99.
    std::uniform_int_distribution<int64_t> cents(0, 99999999);
    std::vector<double> v;
    // The count must stay a power of two: the loops below wrap their index with & 4095, which is
    // 4096 - 1.
    for (int i = 0; i < 4096; ++i) {
      double x = i % 2 ? unit(random) * std::pow(10.0, magnitude(random)) : cents(random) / 100.0;
      // The sign changes every two values while the kind changes every value, so the pattern is
      // decimal, wide, -decimal, -wide. Each kind is thus half negative; a test on i % 2 would
      // have made one kind wholly negative.
      v.push_back(i % 4 < 2 ? x : -x);
    }
    return v;
  }();
  return values;
}

// The same values as our DOUBLE PRECISION texts.
const std::vector<std::string>& Texts() {
  // Text k is made from value k, so the parsers work through the same numbers, in the same order,
  // as the formatters.
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    char buffer[kTavNumTextBytes];
    for (double x : Values()) {
      TavNumberText(x, TavNumTextForm::kDouble, 0, 0, buffer, sizeof buffer);
      // The string is built from a plain char pointer, so this relies on TavNumberText ending its
      // text with a zero.
      t.emplace_back(buffer);
    }
    return t;
  }();
  return texts;
}

void BM_NumberTextDouble(benchmark::State& state) {
  const auto& values = Values();
  char buffer[kTavNumTextBytes];
  size_t i = 0;
  for (auto _ : state) {
    // The mask takes the index from 4095 back to 0 without a branch or a division, so the loop
    // adds little to the measured call.
    TavNumberText(values[i++ & 4095], TavNumTextForm::kDouble, 0, 0, buffer, sizeof buffer);
    benchmark::DoNotOptimize(buffer);
  }
  // One number is handled per iteration, so items per second means numbers per second in each
  // benchmark here.
  state.SetItemsProcessed(state.iterations());
}

void BM_NumberTextNumeric(benchmark::State& state) {
  const auto& values = Values();
  char buffer[kTavNumTextBytes];
  size_t i = 0;
  for (auto _ : state) {
    // Differs from BM_NumberTextDouble only in the form and its two numbers, 32 and 2, so the gap
    // between the results is the cost of this form.
    TavNumberText(values[i++ & 4095], TavNumTextForm::kNumeric, 32, 2, buffer, sizeof buffer);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}

// The digit string alone: the exact 18-digit conversion and its rounding.
void BM_DoubleToDigits(benchmark::State& state) {
  const auto& values = Values();
  char digits[kTavDigitsBytes];
  int32_t e = 0;
  int32_t negative = 0;
  size_t i = 0;
  for (auto _ : state) {
    TavDoubleToDigits(digits, values[i++ & 4095], &e, &negative);
    benchmark::DoNotOptimize(digits);
  }
  state.SetItemsProcessed(state.iterations());
}

// Baselines: the shortest round-trip text, and 16 significant digits.
void BM_ToCharsShortest(benchmark::State& state) {
  const auto& values = Values();
  char buffer[kTavNumTextBytes];
  size_t i = 0;
  for (auto _ : state) {
    // std::to_chars writes no terminating zero; r.ptr marks the end of the text. Both the pointer
    // and the buffer are kept alive so that neither part of the work is optimized away.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095]);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ToCharsGeneral16(benchmark::State& state) {
  const auto& values = Values();
  char buffer[kTavNumTextBytes];
  size_t i = 0;
  for (auto _ : state) {
    // Sixteen digits are a fixed amount of work, but not always enough to read the same double
    // back, which can take 17. The shortest form above always reads back exactly.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, values[i++ & 4095], std::chars_format::general, 16);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TavParseDouble(benchmark::State& state) {
  const auto& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 4095];
    int32_t consumed = 0;
    // The length is passed in, so no strlen is timed; std::from_chars below likewise gets the end
    // of its text.
    benchmark::DoNotOptimize(TavParseDouble(t.c_str(), static_cast<int32_t>(t.size()), &consumed));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FromChars(benchmark::State& state) {
  const auto& texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 4095];
    // Reset for each text because std::from_chars leaves its result untouched when it fails; a
    // value from the round before cannot carry over.
    double x = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), x);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_NumberTextDouble);
BENCHMARK(BM_NumberTextNumeric);
BENCHMARK(BM_DoubleToDigits);
BENCHMARK(BM_ToCharsShortest);
BENCHMARK(BM_ToCharsGeneral16);
BENCHMARK(BM_TavParseDouble);
BENCHMARK(BM_FromChars);

}  // namespace
