// The fault points of one operation, swept in the way of SQLite's do_faultsim_test: the
// operation runs with its failure planned at point 1 (the first counted call fails), then at
// 2, 3, ... until a run in which the planned failure never fires, because the operation
// needs fewer calls than that; every point of the operation has then failed once.
//
//   FaultSweep sweep;
//   while (const long n = sweep.next()) {
//     ... plan the failure at n, run the operation ...
//     sweep.fired(fault_vfs::failed());
//     ... check what the files hold ...
//   }
//   EXPECT_TRUE(sweep.completed());
//
// Under the sanitizers, where each run is several times slower and a memory fault that one
// point shows its neighbours show too, the sweep takes every kSanitizedStride-th point, the
// first and the last: after the first point that fires nothing it halves the gap back to
// the last one that fired until it has found the operation's last point.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "build_flavour.h"

namespace corvane::testing {

// Every kSanitizedStride-th point in the sanitized build (build_flavour.h), every point in the
// other.
inline constexpr long kSanitizedStride = 4;
inline long sanitized_stride() {
  return sanitized() ? kSanitizedStride : 1;
}

class FaultSweep {
 public:
  static constexpr long kNoLimit = std::numeric_limits<long>::max();
  // `most`: the sweep stops there, not completed, when every point up to it fired. `stride`
  // 1 runs every point in every build.
  explicit FaultSweep(long most = kNoLimit,
                      long stride = sanitized_stride())
      : most_(most), stride_(stride < 1 ? 1 : stride) {}

  // The next point to run, or 0 when the sweep is over.
  long next() {
    if (at_ != 0 && !told_) {
      ADD_FAILURE() << "fault point " << at_ << " ran without saying whether it fired";
      return at_ = 0;
    }
    told_ = false;
    if (at_ == 0 && !started_) {
      started_ = true;
      return at_ = 1;
    }
    if (done_) return at_ = 0;
    long n;
    if (quiet_ == 0) {
      if (at_ >= most_) {
        done_ = true;
        return at_ = 0;
      }
      n = std::min(at_ + stride_, most_);  // still stepping
    } else {
      if (quiet_ - fired_ <= 1) {  // the last point is found
        done_ = true;
        completed_ = true;
        return at_ = 0;
      }
      n = fired_ + (quiet_ - fired_) / 2;
    }
    return at_ = n;
  }

  // Whether the failure planned at the point next() gave fired in its run.
  void fired(bool yes) {
    told_ = true;
    if (yes) {
      fired_ = at_;
      ++fired_count_;
    } else {
      quiet_ = at_;
      if (stride_ == 1 || at_ == 1) {  // every point before it has fired
        done_ = true;
        completed_ = true;
      }
    }
  }

  // True when the sweep reached past the operation's last point.
  bool completed() const { return completed_; }
  // The points that fired: the operation's last point, when completed and not sampled.
  long points_fired() const { return fired_count_; }
  // The last point that fired (0: none did).
  long last_fired() const { return fired_; }

 private:
  long most_, stride_;
  long at_ = 0;        // the point last handed out
  long fired_ = 0;     // the highest point that fired
  long quiet_ = 0;     // the lowest point that fired nothing (0: none yet)
  long fired_count_ = 0;
  bool started_ = false, told_ = false, done_ = false, completed_ = false;
};

}  // namespace corvane::testing
