// Every fuzz target's corpus replayed through the target itself, in the ordinary build: the
// seeds in fuzz/corpus/TARGET/ and any input kept in fuzz/findings/TARGET/ (each of those
// fails until its fault is fixed), and the empty input libFuzzer starts with. A target that
// finds its invariant broken aborts, so the input being replayed is named before it runs.
// The timed hunt for new inputs is scripts/fuzz.sh, run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_entries.h"  // written by CMake: one entry function per fuzz/*.cpp

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> out;
  for (const char* where : {"corpus", "findings"}) {
    const fs::path dir = fs::path(CORVANE_SOURCE_DIR) / "fuzz" / where / target;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The input in a buffer of exactly its size, as libFuzzer passes it, so that the sanitizer
// build catches a read past its end.
int replay(corvane::fuzz::Entry entry, const std::string& bytes) {
  auto copy = std::make_unique<uint8_t[]>(std::max<size_t>(bytes.size(), 1));
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return entry(copy.get(), bytes.size());
}

class CorpusReplay : public ::testing::TestWithParam<corvane::fuzz::Target> {};

TEST_P(CorpusReplay, EveryInputKeepsTheTargetsInvariants) {
  const corvane::fuzz::Target& t = GetParam();
  const std::vector<fs::path> inputs = inputs_of(t.name);
  ASSERT_FALSE(inputs.empty()) << "no corpus for fuzz target " << t.name;
  EXPECT_EQ(replay(t.entry, ""), 0) << "the empty input";
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    ASSERT_TRUE(in) << p;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "replaying %s\n", p.c_str());
    EXPECT_EQ(replay(t.entry, bytes), 0) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(corvane::fuzz::kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
