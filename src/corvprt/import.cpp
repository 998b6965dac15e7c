#include "corvprt/data_dir.h"
#include "corvprt/verbs.h"

namespace corvane::corvprt {

const std::string_view kImportUsage = "";

int import_verb(Args) {
  throw Failure(2, "corvprt: import is not built yet");
}

}  // namespace corvane::corvprt
