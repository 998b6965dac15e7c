// The text area over a full memo of 16,029 characters (411 lines of 39, 13 rows shown): the
// work per key while typing in its middle, per scroll by a window of rows, and a whole visit
// of the area (entered, completed, stored). Items are keys.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "platform/ui/runtime.h"

using namespace corvane::platform;
using namespace corvane::platform::colour;

namespace {

constexpr int kMemo = 16029, kCols = 39;

struct Fixture {
  ScriptedTerminal term;
  FixedClock clock{make_date(12, 21, 2026), make_time(9, 30)};
  Runtime rt{term, clock};
  char DESCRIPTION[20];
  char NOTES[kMemo];
  // The contact note form's layout: a stop point, the description, the memo, the write point.
  ScreenDef def{
      .rows = 18,
      .cols = 39,
      .row = 4,
      .col = 41,
      .base = attr(Cyan, Black),
      .help = "CNB_ADD",
      .elements = {stop_point(4, 40),
                   entry(2, 15, pic::string(20), &Fixture::DESCRIPTION, opt::left_justify),
                   text_area(6, 1, 13, 39, &Fixture::NOTES, opt::left_justify | opt::overwrite),
                   stop_point(6, 40), key_wait(6, 40)}};

  explicit Fixture(unsigned options, bool blank_line_ends = false) {
    std::memset(DESCRIPTION, ' ', sizeof DESCRIPTION);
    for (int i = 0; i < kMemo; ++i) NOTES[i] = static_cast<char>('a' + i % 26);
    if (blank_line_ends)
      for (int i = kCols - 1; i < kMemo; i += kCols) NOTES[i] = ' ';
    def.elements[2].options = options;
  }
  Window open() { return Window(rt, def, {*this}); }
};

// Enters the area and stops in the middle of the memo (line 206), handing it over with
// Ctrl-Enter so that each following accept step resumes there.
void to_the_middle(Fixture& f, Window& w) {
  w.alert(key::CtrlEnter);
  w.select(3);
  for (int i = 0; i < 15; ++i) f.term.push(key::PgDn);
  for (int i = 0; i < 10; ++i) f.term.push(key::Down);
  f.term.push({key::Tab, key::CtrlEnter});
  w.accept();
}

void BM_OverwriteInTheMiddle(benchmark::State& state) {
  Fixture f(opt::overwrite);
  Window w = f.open();
  to_the_middle(f, w);
  int64_t keys = 0;
  for (auto _ : state) {
    // Ten times along the line and back; then the hand-over that the batch ends with.
    for (int n = 0; n < 10; ++n) {
      for (int i = 0; i < 28; ++i) f.term.push('A' + i % 26);
      for (int i = 0; i < 28; ++i) f.term.push(key::Left);
    }
    f.term.push(key::CtrlEnter);
    w.accept();
    keys += 561;
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_OverwriteInTheMiddle);

void BM_InsertInTheMiddle(benchmark::State& state) {
  // Every line ends in a blank, so an inserted character has room; Backspace takes it out.
  Fixture f(opt::insert, true);
  Window w = f.open();
  to_the_middle(f, w);
  int64_t keys = 0;
  for (auto _ : state) {
    for (int n = 0; n < 280; ++n) f.term.push({'X', key::Backspace});
    f.term.push(key::CtrlEnter);
    w.accept();
    keys += 561;
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_InsertInTheMiddle);

void BM_PageDownAndUp(benchmark::State& state) {
  Fixture f(opt::overwrite);
  Window w = f.open();
  to_the_middle(f, w);
  int64_t keys = 0;
  for (auto _ : state) {
    for (int n = 0; n < 100; ++n) f.term.push({key::PgDn, key::PgUp});
    f.term.push(key::CtrlEnter);
    w.accept();
    keys += 201;
  }
  state.SetItemsProcessed(keys);
}
BENCHMARK(BM_PageDownAndUp);

// Opening the form over the memo, entering the area, one character, to the end, completing
// it (which stores the memo) and closing the window.
void BM_WholeVisit(benchmark::State& state) {
  Fixture f(opt::overwrite);
  for (auto _ : state) {
    Window w = f.open();
    w.select(3);
    f.term.push({'Z', key::CtrlPgDn, key::Enter});
    w.accept();
    benchmark::DoNotOptimize(f.NOTES[0]);
  }
}
BENCHMARK(BM_WholeVisit);

}  // namespace
BENCHMARK_MAIN();
