// Writing a contact back into the card it came from. Another program's card holds much that a
// contact has no field for (EMAIL, PHOTO, X-properties, parameters such as TYPE=pref); a sync
// that wrote a new card from the fields would drop all of it. merge_card changes in the
// original text only what the fields changed, and leaves every other byte as it was.
// Pure functions, as the rest of exchange.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::exchange {

// The card text `original` (one vCard, any version), with the change from `before` to
// `after` applied: both are the content lines the fields give (card_lines), before from the
// record the original reads as, after from the record as it is now. Per property name, lines
// of before that after lacks are found in the original by their value (a phone by its
// digits, whatever its punctuation) and given the new value, keeping the original's group
// and parameters (but for ENCODING and CHARSET, which the new value does not need); of a
// structured value (N, ADR) only the components that changed are replaced. A property the
// original never had is added after the last line of its name, or before END:VCARD. Lines
// not changed keep their bytes, folding and line ends. Returns original itself when before
// equals after.
[[nodiscard]] std::string merge_card(std::string_view original,
                                     const std::vector<std::string>& before,
                                     const std::vector<std::string>& after);

}  // namespace corvane::exchange
