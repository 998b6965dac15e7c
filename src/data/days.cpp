#include "data/days.h"

namespace corvane::data {

bool find_day(Files& files, int32_t date) {
  platform::KeyedFile& appoint = files.appoint;
  files.APP.DATE = date;
  if (date != 0) {
    appoint.get_by_key(AppointKey::KEY_DATE);
    return appoint.error_code() == 0;
  }
  // The record of no day (an import makes one of to-dos without a date) is not in the date
  // key, which leaves zeros out: it is looked for among the records.
  const int32_t record = appoint.first_record_with({{.field = "DATE", .is_number = true}});
  if (appoint.error_code() != 0) return false;
  if (record == 0) {
    appoint.get(0);  // leaves RECORD NOT FOUND as the error, as the key would
    return false;
  }
  appoint.get(record);
  return appoint.error_code() == 0;
}

void store_day(Files& files) {
  platform::KeyedFile& appoint = files.appoint;
  const AppointRecord edited = files.APP;
  const bool found = find_day(files, edited.DATE);
  const int code = appoint.error_code();
  files.APP = edited;
  if (found)
    appoint.rewrite();
  else if (code == platform::err::RecordNotFound)
    appoint.add();
}

}  // namespace corvane::data
