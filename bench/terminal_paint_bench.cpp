// What presenting a screen costs before the bytes reach the terminal: a full repaint of all
// 2000 cells (after a resize or another program), the worst case of a colour change on every
// cell, and the usual case of a key echoed into a field.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/screen.h"
#include "platform/io/terminal_paint.h"

namespace {

using namespace corvane::platform;

void frame(Screen& s) {
  s.fill(Rect{}, ' ', colour::attr(colour::BrightWhite, colour::Blue));
  s.fill(Rect{5, 10, 15, 60}, '\xB0', colour::attr(colour::Yellow, colour::Red));
  s.write(2, 30, "Corvane contacts", colour::attr(colour::Yellow, colour::Blue));
}

void BM_FullRepaint(benchmark::State& state) {
  const bool utf8 = state.range(0) != 0;
  Painter p(xterm_codes(utf8));
  Screen s;
  frame(s);
  std::string out;
  for (auto _ : state) {
    out.clear();
    p.invalidate();
    p.update(s.cells(), true, 3, 4, kScreenRows, kScreenCols, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RepaintEveryCellAnotherColour(benchmark::State& state) {
  Painter p(xterm_codes(true));
  Screen s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      s.put(r, c, static_cast<uint8_t>('A' + c % 26), static_cast<uint8_t>(r * 80 + c));
  std::string out;
  for (auto _ : state) {
    out.clear();
    p.invalidate();
    p.update(s.cells(), true, 3, 4, kScreenRows, kScreenCols, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_RepaintEveryCellAnotherColour)->Unit(benchmark::kMicrosecond);

void BM_OneKeyEchoed(benchmark::State& state) {
  Painter p(xterm_codes(true));
  Screen s;
  frame(s);
  std::string out;
  p.update(s.cells(), true, 3, 4, kScreenRows, kScreenCols, out);
  int n = 0;
  for (auto _ : state) {
    out.clear();
    s.put(10, 20 + n % 30, static_cast<uint8_t>('a' + n % 26),
          colour::attr(colour::Black, colour::Cyan));
    s.set_cursor(10, 21 + n % 30);
    ++n;
    p.update(s.cells(), true, s.cursor_row(), s.cursor_col(), kScreenRows, kScreenCols, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_OneKeyEchoed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
