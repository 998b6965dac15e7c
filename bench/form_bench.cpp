// How long opening, drawing and closing windows takes, and an accept step over a field.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/io/keys.h"
#include "platform/ui/form.h"
#include "platform/ui/runtime.h"

using namespace corvane::platform;
using namespace corvane::platform::colour;

namespace {

struct Fixture {
  ScriptedTerminal term;
  FixedClock clock{make_date(12, 21, 2026), make_time(9, 30)};
  Runtime rt{term, clock};
};

// The one variable the twenty fields all show.
struct Name {
  char name[30];
};

// A full-screen form like the contact form: a frame, labels, twenty entry fields.
ScreenDef full_form() {
  ScreenDef d{.rows = 25, .cols = 80, .base = attr(BrightWhite, Blue), .help = "ADD_RECD"};
  d.elements.push_back(frame(1, 1, 25, 80));
  d.elements.push_back(separator(3, 1, 80));
  d.elements.push_back(separator(22, 1, 80));
  d.elements.push_back(area(4, 41, 18, 39, attr(Cyan, Black)));
  for (int i = 0; i < 20; ++i) {
    d.elements.push_back(text(4 + i % 18, 2, "Label", attr(Yellow, Blue)));
    d.elements.push_back(entry(4 + i % 18, 10, pic::string(30), &Name::name, opt::left_justify));
  }
  return d;
}

void BM_OpenDrawClose(benchmark::State& state) {
  Fixture f;
  const ScreenDef def = full_form();
  Name v;
  std::memset(v.name, 'x', sizeof v.name);
  for (auto _ : state) {
    Window w(f.rt, def, {v});
    benchmark::DoNotOptimize(f.rt.screen().cells().data());
  }
}
BENCHMARK(BM_OpenDrawClose);

void BM_TypeThirtyCharactersAndComplete(benchmark::State& state) {
  Fixture f;
  const ScreenDef def = full_form();
  Name v;
  std::memset(v.name, ' ', sizeof v.name);
  Window w(f.rt, def, {v});
  f.rt.set_insert_mode(false);
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) f.term.push('a' + i % 26);
    f.term.push(key::Enter);
    w.select(1);
    w.accept();
  }
}
BENCHMARK(BM_TypeThirtyCharactersAndComplete);

}  // namespace
BENCHMARK_MAIN();
