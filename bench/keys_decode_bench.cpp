// How fast typed and pasted input turns into key codes: a paste of text with accented
// letters and escape sequences mixed in, fed in reads of 512 bytes as the terminal does.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/io/keys_decode.h"

namespace {

std::string paste(size_t bytes) {
  const std::string unit = "Smith & Sons, caf\xc3\xa9 \x1b[A\x1b[6;5~\r\x1b[27;5;13~\t";
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

void BM_DecodePaste(benchmark::State& state) {
  const std::string input = paste(static_cast<size_t>(state.range(0)));
  size_t keys = 0;
  for (auto _ : state) {
    corvane::platform::KeyDecoder d;
    for (size_t i = 0; i < input.size(); i += 512) {
      d.feed(std::string_view(input).substr(i, 512));
      while (auto k = d.next()) {
        benchmark::DoNotOptimize(*k);
        ++keys;
      }
    }
    d.flush();
    while (d.next()) ++keys;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["keys"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodePaste)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
