// Placeholder until the reports land.
#include "corvprt/report.h"

#include "corvprt/data_dir.h"

namespace corvane::corvprt {

void generate_report(const std::filesystem::path&, const ReportRequest&, ReportSink&) {
  throw Failure(2, "corvprt: reports are not built yet");
}
std::string report_title(const ReportRequest&) {
  return {};
}
std::unique_ptr<ReportSink> make_text_sink(std::ostream&) {
  throw Failure(2, "corvprt: reports are not built yet");
}
std::unique_ptr<ReportSink> make_csv_sink(std::ostream&) {
  throw Failure(2, "corvprt: reports are not built yet");
}
void print_report(const std::filesystem::path&, const ReportRequest&) {
  throw Failure(2, "corvprt: reports are not built yet");
}

}  // namespace corvane::corvprt
