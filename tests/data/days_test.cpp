// One day record per date: whatever a screen read before, storing a day rewrites the date's
// record when the file has one and adds it only when it has none.
#include "data/days.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/ui/datetime.h"

namespace corvane::data::testing {
namespace {

TEST(Days, StoringADayNeverGivesTheDateASecondRecord) {
  TempDir dir;
  Files f(dir.path);
  create_all(f);
  const int32_t day = platform::make_date(12, 24, 2026);

  // A day the file does not have: found nothing, the buffer keeps what it held, and storing
  // adds it.
  f.appoint.clear();
  put(f.APP.DAILY[1], "breakfast");
  EXPECT_FALSE(find_day(f, day));
  EXPECT_EQ(text(f.APP.DAILY[1]), "breakfast");
  store_day(f);
  ASSERT_EQ(f.appoint.error_code(), 0) << f.appoint.error_text();
  EXPECT_EQ(in_order(f.appoint, AppointKey::KEY_DATE).size(), 1u);

  // Stored again from a buffer that was never read from the file, with another record
  // current: the date's record is rewritten, not doubled.
  f.appoint.clear();
  f.APP.DATE = platform::make_date(1, 2, 2027);
  store_day(f);
  f.appoint.clear();
  f.APP.DATE = day;
  put(f.APP.DAILY[2], "lunch");
  store_day(f);
  ASSERT_EQ(f.appoint.error_code(), 0) << f.appoint.error_text();
  EXPECT_EQ(in_order(f.appoint, AppointKey::KEY_DATE).size(), 2u);
  f.appoint.clear();
  ASSERT_TRUE(find_day(f, day));
  EXPECT_EQ(text(f.APP.DAILY[1]), "");
  EXPECT_EQ(text(f.APP.DAILY[2]), "lunch");

  // A lookup that fails for another reason writes nothing at all.
  f.appoint.close();
  put(f.APP.DAILY[3], "dinner");
  store_day(f);
  EXPECT_NE(f.appoint.error_code(), 0);
  EXPECT_EQ(text(f.APP.DAILY[3]), "dinner");  // the buffer keeps the edited day
  f.appoint.open();
  EXPECT_EQ(in_order(f.appoint, AppointKey::KEY_DATE).size(), 2u);
}

// The record of no day (to-dos imported without a date) is not in the date key: it is found
// among the records, and looking for it in a file without one finds nothing and reads nothing.
TEST(Days, TheRecordOfNoDayIsFoundThoughTheKeyLeavesItOut) {
  TempDir dir;
  Files f(dir.path);
  create_all(f);
  f.appoint.clear();
  put(f.APP.DAILY[1], "dated");
  f.APP.DATE = platform::make_date(12, 24, 2026);
  f.appoint.add();
  f.appoint.clear();
  put(f.APP.PDTL[1], "held");
  EXPECT_FALSE(find_day(f, 0));
  EXPECT_EQ(f.appoint.error_code(), platform::err::RecordNotFound);
  EXPECT_EQ(text(f.APP.PDTL[1]), "held");

  f.appoint.clear();
  put(f.APP.PDTL[1], "someday");
  f.appoint.add();
  const int32_t undated = f.appoint.current();
  f.appoint.get(1);
  f.appoint.clear();
  ASSERT_TRUE(find_day(f, 0));
  EXPECT_EQ(f.appoint.current(), undated);
  EXPECT_EQ(text(f.APP.PDTL[1]), "someday");
  EXPECT_EQ(text(f.APP.DAILY[1]), "");

  // Stored again with another record current: rewritten, not doubled.
  f.appoint.get(1);
  f.appoint.clear();
  put(f.APP.PDTL[1], "later");
  store_day(f);
  ASSERT_EQ(f.appoint.error_code(), 0) << f.appoint.error_text();
  f.appoint.clear();
  ASSERT_TRUE(find_day(f, 0));
  EXPECT_EQ(f.appoint.current(), undated);
  EXPECT_EQ(text(f.APP.PDTL[1]), "later");
  f.appoint.get(undated + 1);
  EXPECT_EQ(f.appoint.error_code(), platform::err::RecordNotFound);
}

}  // namespace
}  // namespace corvane::data::testing
