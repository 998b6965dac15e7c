#include "corvprt/data_dir.h"
#include "corvprt/verbs.h"

namespace corvane::corvprt {

int run_screens() {
  throw Failure(2, "corvprt: the reports menu is not built yet");
}

}  // namespace corvane::corvprt
