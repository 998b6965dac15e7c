// Contacts out as vCard 4.0: one file of every card, or a vdir (one FILE.vcf per card named
// by its UID). Contacts go in name key order, one at a time from the file to the output, so
// memory does not grow with the contact file. User fields carry the control record's
// descriptions as labels. Reads CONTACT and CONTROL from the directory, read only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>

namespace corvane::corvprt {

// Writes every card to the stream open_out gives, asked for once the data files are open;
// returns the number written. Throws Failure when a data file cannot be read or the stream
// fails (open_out may throw Failure itself).
[[nodiscard]] size_t export_vcard(const std::filesystem::path& dir,
                                  const std::function<std::ostream&()>& open_out);

// Writes every card to target/UID.vcf, target created when missing. Each file is written
// under a temporary name and renamed over the old one, so a card of that UID is either the
// old one or the new one, never half of each. The cards an earlier export wrote there for
// contacts that are gone are removed (VdirWriter); other files stay. target is made only
// once the data files are open. Returns the number of cards written; throws Failure as
// export_vcard does, when target is not a directory, and when a card file cannot be written.
[[nodiscard]] size_t export_vdir(const std::filesystem::path& dir,
                                 const std::filesystem::path& target);

// True when path names one of the data or key files in dir (so an export would overwrite
// the data it reads).
[[nodiscard]] bool is_data_file(const std::filesystem::path& dir,
                                const std::filesystem::path& path);

}  // namespace corvane::corvprt
