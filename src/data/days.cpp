#include "data/days.h"

namespace corvane::data {

bool find_day(Files& files, int32_t date) {
  files.APP.DATE = date;
  files.appoint.get_by_key(AppointKey::KEY_DATE);
  return files.appoint.error_code() == 0;
}

void store_day(Files& files) {
  platform::KeyedFile& appoint = files.appoint;
  const AppointRecord edited = files.APP;
  appoint.get_by_key(AppointKey::KEY_DATE);
  const int found = appoint.error_code();
  files.APP = edited;
  if (found == 0)
    appoint.rewrite();
  else if (found == platform::err::RecordNotFound)
    appoint.add();
}

}  // namespace corvane::data
