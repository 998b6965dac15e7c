#include "corvprt/data_dir.h"
#include "corvprt/verbs.h"

namespace corvane::corvprt {

const std::string_view kReportUsage = "";

int report_verb(Args) {
  throw Failure(2, "corvprt: reports are not built yet");
}

}  // namespace corvane::corvprt
