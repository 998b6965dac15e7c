// Writing a changed contact back into the card it came from: only what the fields changed
// is replaced, in place, with the card's own group and parameters; the rest keeps its bytes.
#include "exchange/vcard_merge.h"

#include <gtest/gtest.h>

#include <functional>

#include "exchange/vcard.h"

namespace corvane::exchange {
namespace {

// Holds one row of the merge table: a card's bytes, an edit made to the record read from them, and
// the exact bytes the merge must give. The edit is a function so that each row can touch a
// different field; a function that does nothing stands for a contact saved unchanged.
struct MergeCase {
  const char* what;
  std::string original;
  std::function<void(data::ContactRecord&)> change;
  std::string expected;
};

TEST(VcardMerge, OnlyWhatTheFieldsChangedIsReplacedInTheCardAsItStands) {
  // Expected texts are compared byte for byte, so line ends and folds count too. In the renaming
  // row, "Smythe, John" splits at the comma into the first two parts of N while "Dr." stays in the
  // fourth. Its FN drops CHARSET and ENCODING because the new value is written plain, and keeps
  // X-SORT.
  const std::vector<MergeCase> cases = {
      {"nothing changed: the bytes as they were, odd line ends and folds too",
       "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nN:Ann;;;;\nNOTE:a long\n  note\nEND:VCARD\n",
       [](data::ContactRecord&) {},
       "BEGIN:VCARD\nVERSION:3.0\nFN:Ann\nN:Ann;;;;\nNOTE:a long\n  note\nEND:VCARD\n"},
      {"a phone changed keeps its parameters; the other phone and the rest stay",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=WORK,VOICE;PREF=1:+1 212 555 0100\r\n"
       "TEL;TYPE=CELL:+44 20 7946 0958\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { c.W_PHONE = 2125550199; },
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nTEL;TYPE=WORK,VOICE;PREF=1:(212) 555-0199\r\n"
       "TEL;TYPE=CELL:+44 20 7946 0958\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"},
      {"a grouped phone keeps its group; vCard 2.1 bare types stay",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann;;;;\r\nitem1.TEL;WORK;VOICE:212-555-0100\r\n"
       "item1.X-ABLabel:desk\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { c.W_PHONE = 2125550199; },
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann;;;;\r\nitem1.TEL;WORK;VOICE:(212) 555-0199\r\n"
       "item1.X-ABLabel:desk\r\nEND:VCARD\r\n"},
      {"an address changed in one part keeps the parts no field holds (PO box, country)",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nADR;TYPE=home:PO 7;;12 Main St;Springfield;IL;62701;USA\r\n"
       "END:VCARD\r\n",
       [](data::ContactRecord& c) { data::put(c.CITY, "Shelbyville"); },
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nADR;TYPE=home:PO 7;;12 Main St;Shelbyville;IL;62701;USA\r\n"
       "END:VCARD\r\n"},
      {"a phone the card lacked goes after its last phone",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nTEL;TYPE=work:(212) 555-0100\r\nNOTE:x\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { c.F_PHONE = 2125550111; },
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nTEL;TYPE=work:(212) 555-0100\r\n"
       "TEL;TYPE=fax:(212) 555-0111\r\nNOTE:x\r\nEND:VCARD\r\n"},
      {"a property the card never had goes before its end",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { data::put(c.COMPANY, "Acme"); },
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nORG:Acme\r\nEND:VCARD\r\n"},
      {"a phone emptied here goes; the card's other lines stay",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nTEL;TYPE=home:(212) 555-0100\r\nNOTE:x\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { c.H_PHONE = 0; },
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\nNOTE:x\r\nEND:VCARD\r\n"},
      {"a renamed contact: FN keeps its parameters, N its other parts; an encoded value loses "
       "its encoding",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;John;;Dr.;\r\n"
       "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE;X-SORT=1:John Smith\r\nEND:VCARD\r\n",
       [](data::ContactRecord& c) { data::put(c.NAME, "Smythe, John"); },
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smythe;John;;Dr.;\r\nFN;X-SORT=1:John Smythe\r\n"
       "END:VCARD\r\n"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const VcardParse parsed = parse_vcards(c.original);
    // Stops the row here if the card was not read, since the next line indexes the first card.
    ASSERT_EQ(parsed.cards.size(), 1u);
    data::ContactRecord record = parsed.cards[0].record;
    // Must be taken before the edit: merge_card is given the lines from before and after. Both
    // calls pass the same other arguments, so the two lists can differ only through the record.
    // With W_PHONE going from 2125550100 to 2125550199, just the phone's line differs.
    const std::vector<std::string> before = card_lines(record, {}, "");
    c.change(record);
    // The original text goes in, not lines made from the record, because the record has no place
    // for things such as X-ABLabel or a PO box.
    const std::string merged = merge_card(c.original, before, card_lines(record, {}, ""));
    EXPECT_EQ(merged, c.expected);
    // What the merged card reads as is the record as it is now.
    const VcardParse back = parse_vcards(merged);
    ASSERT_EQ(back.cards.size(), 1u);
    // Comparing written lines instead of raw records leaves the original's spelling out of it:
    // both sides pass through the same writer. This catches a merge that looks right as text but
    // reads back as another value.
    EXPECT_EQ(card_lines(back.cards[0].record, {}, ""), card_lines(record, {}, "")) << merged;
  }
}

}  // namespace
}  // namespace corvane::exchange
