// The contacts' imported-details notes (exchange::kDetailsDescription), for the export to
// write back what a card held beyond the fields. Read once, at the start of an export: the
// notes are few beside the contacts, and a lookup per contact would cost a query each.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/records.h"

namespace corvane::corvprt {

class ImportedDetails {
 public:
  // Reads the notes through files.notebook, which must be open (for reading is enough).
  explicit ImportedDetails(data::Files& files);

  // The details lines of the contact of this name and company (case as the keys fold it),
  // in the order of the notes; empty when it has none.
  [[nodiscard]] const std::vector<std::string>& of(const data::ContactRecord& con) const;

 private:
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> lines_;
};

}  // namespace corvane::corvprt
