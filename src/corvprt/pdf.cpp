// Placeholder until PDF output lands.
#include "corvprt/data_dir.h"
#include "corvprt/report.h"

namespace corvane::corvprt {

std::unique_ptr<ReportSink> make_pdf_sink(const std::filesystem::path&, Paper) {
  throw Failure(2, "corvprt: PDF output is not built yet");
}

}  // namespace corvane::corvprt
