#include "corvprt/data_dir.h"
#include "corvprt/verbs.h"

namespace corvane::corvprt {

const std::string_view kCalendarExportUsage = "";

int export_calendar_verb(Args) {
  throw Failure(2, "corvprt: calendar export is not built yet");
}

}  // namespace corvane::corvprt
