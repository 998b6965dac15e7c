#include "corvprt/imported_details.h"

#include "corvprt/data_dir.h"
#include "exchange/vcard.h"
#include "platform/io/cp437.h"

namespace corvane::corvprt {

namespace {

std::pair<std::string, std::string> identity(std::string_view name, std::string_view company) {
  return {platform::cp437_upper(name), platform::cp437_upper(company)};
}

}  // namespace

ImportedDetails::ImportedDetails(data::Files& files) {
  platform::KeyedFile& notebook = files.notebook;
  // The contact notes of that description alone, through the index of type and name.
  const platform::KeySelection only(
      notebook, platform::RecordOrder,
      {{"NOTE_TYPE", "C"}, {"DESCRIPTION", std::string(exchange::kDetailsDescription)}});
  notebook.set_start(platform::RecordOrder);
  check(notebook);
  while (read_next(notebook)) {
    const data::NoteRecord& nte = files.NTE;
    if (data::text(nte.NOTE_TYPE) != "C" ||
        data::text(nte.DESCRIPTION) != exchange::kDetailsDescription)
      continue;
    // A long line (a photo) goes on over the contact's next notes, which follow in record order.
    exchange::append_details(lines_[identity(data::text(nte.NAME), data::text(nte.COMPANY))],
                             exchange::details_lines(nte));
  }
  // A line whose rest is gone (its note deleted) goes out as far as it is kept.
  for (auto& [who, lines] : lines_)
    if (!lines.empty() && lines.back().ends_with(exchange::kDetailsRunsOn))
      lines.back().resize(lines.back().size() - exchange::kDetailsRunsOn.size());
}

const std::vector<std::string>& ImportedDetails::of(const data::ContactRecord& con) const {
  static const std::vector<std::string> none;
  if (lines_.empty()) return none;  // most files: no contact was imported with details
  const auto it = lines_.find(identity(data::text(con.NAME), data::text(con.COMPANY)));
  return it == lines_.end() ? none : it->second;
}

}  // namespace corvane::corvprt
