// The fault-point sweep the fault tests share (tests/fault_sweep.h): every point, or under
// the sanitizers every kth point with the first and the last, and an end found either way.
#include "../fault_sweep.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace corvane::testing {
namespace {

// The points a sweep runs over an operation with `last` fault points (a fault planned past
// them never fires).
std::vector<long> points_run(long last, long stride, long most = FaultSweep::kNoLimit,
                             bool* completed = nullptr) {
  FaultSweep sweep(most, stride);
  std::vector<long> run;
  while (const long n = sweep.next()) {
    run.push_back(n);
    sweep.fired(n <= last);
  }
  if (completed) *completed = sweep.completed();
  return run;
}

TEST(FaultSweep, EveryPointThenOnePastTheLast) {
  for (long last : {0L, 1L, 2L, 7L}) {
    std::vector<long> want;
    for (long n = 1; n <= last + 1; ++n) want.push_back(n);
    bool completed = false;
    EXPECT_EQ(points_run(last, 1, FaultSweep::kNoLimit, &completed), want) << last;
    EXPECT_TRUE(completed) << last;
  }
}

TEST(FaultSweep, SampledTakesEveryKthPointTheFirstAndTheLast) {
  for (long stride : {2L, 4L, 5L}) {
    for (long last = 0; last <= 23; ++last) {
      bool completed = false;
      const std::vector<long> run = points_run(last, stride, FaultSweep::kNoLimit, &completed);
      const std::set<long> seen(run.begin(), run.end());
      const std::string where = "stride " + std::to_string(stride) + ", last " +
                                std::to_string(last);
      EXPECT_TRUE(completed) << where;
      EXPECT_EQ(seen.size(), run.size()) << where << ": a point ran twice";
      EXPECT_TRUE(seen.count(1)) << where;
      if (last > 0) {
        EXPECT_TRUE(seen.count(last)) << where << ": the last point";
      }
      for (long n = 1; n <= last; n += stride) EXPECT_TRUE(seen.count(n)) << where << " " << n;
      EXPECT_LE(run.size(), size_t(last / stride + 2 + 3)) << where << ": too many runs";
    }
  }
}

TEST(FaultSweep, StopsUncompletedAtItsLimit) {
  for (long stride : {1L, 4L}) {
    bool completed = true;
    const std::vector<long> run = points_run(100, stride, 10, &completed);
    EXPECT_FALSE(completed) << stride;
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(run.back(), 10) << stride;
  }
}

}  // namespace
}  // namespace corvane::testing
