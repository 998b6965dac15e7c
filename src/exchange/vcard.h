// Contacts as vCard 4.0 (RFC 6350) and back: one card per contact record, for a single .vcf
// file and for a vdir (one file per card, named by its UID). Pure functions: no files, no
// screens. Record texts are CP437; cards are UTF-8.
//
// What a card holds:
//   FN, N      from NAME, read as the program's "Last, First": N:Last;First;;; and FN "First
//              Last". A name the split would not give back exactly (odd spacing, a second
//              comma) also goes out verbatim as X-CORVANE-NAME, which wins on reading.
//   ORG        COMPANY. With NAME blank, FN is the company (as organisation cards do).
//   ADR        ;;ADDR_1\nADDR_2;CITY;STATE;ZIP;  (ZIP as five digits; 0 is no code)
//   TEL        TYPE=work, home, fax for W_PHONE, H_PHONE, F_PHONE, as "(nnn) nnn-nnnn"; 0 is none
//   X-CORVANE-NEXT-CALL   NEXT_CALLD and NEXT_CALLT as 20261221T0930, 20261221 or T0930
//              (seconds when not zero; hundredths are not kept)
//   X-CORVANE-USERi;LABEL="description":value   for each non-blank USERi; LABEL only when
//              the description is not blank. vdirsyncer keeps cards byte for byte and khard
//              keeps unknown properties with their parameters, so the labels survive a sync.
//
//   EMAIL, TEL;TYPE=cell, BDAY, URL   besides X-CORVANE-USERi, for a user field whose
//              description names one of them ("Email", "E-mail", "Mobile", "Cell",
//              "Birthday", "Web" ...: user_field_property), so that other programs show it.
//   the contact's imported details (details_lines), written back as they were read: what a
//              card held that no field takes. A line carrying X-CORVANE-AS stands for the
//              card's own form of a property the fields give (FN, N, ORG, ADR, a user field's
//              property): it replaces the line the fields give while that line is still
//              exactly its X-CORVANE-AS, that is while the fields are unchanged.
//
// Reading accepts vCard 2.1 (QUOTED-PRINTABLE and BASE64, CHARSET=, bare types as in
// TEL;WORK;VOICE), 3.0 and 4.0, grouped properties (item1.TEL) and quoted type lists. It
// takes the first of each property it maps and says per line what it mapped, cut, changed or
// kept aside. NAME comes from X-CORVANE-NAME, else N ("Family, Given Additional"), else FN.
// TEL goes into a phone field only as the field shows it, ten digits (with or without the
// North American 1; a bare run of up to 13 digits, as the export writes a longer number, is
// taken whole), by its TYPE (fax, then work, then home); a number of another type (cell,
// voice, none) takes Home, else Work, when free. EMAIL, URL, BDAY and a cell phone go into the
// user field that names them when there is one. Texts are cut to their field, line breaks in
// them become blanks, and letters code page 437 lacks are transliterated, each with a note.
// Everything else of the card (EMAIL and TEL beyond the fields, BDAY, URL, NOTE, a second
// ADR, PHOTO, X-properties ...) and the card's own form of what a field changed goes into
// ParsedCard::details, for the contact's imported-details note.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/records.h"

namespace corvane::exchange {

// The descriptions of USER1..USER8 as CP437 text without trailing blanks (CTL:USERD).
using UserLabels = std::array<std::string, 8>;
UserLabels user_labels(const data::ControlRecord& ctl);

// The property a user field of this description stands for: "EMAIL", "TEL" (a cell phone),
// "BDAY" or "URL"; empty for any other description. Letter case, blanks, '-' and '.' aside:
// Email, E-mail, Mail; Mobile, Cell, Cell phone; Birthday, Birth date, Date of birth; Web,
// Website, URL, Homepage.
[[nodiscard]] std::string_view user_field_property(std::string_view description);

// The card for one contact, CRLF line ends, folded at 75 octets. uid is used as given.
// details: the lines of the contact's imported-details note (details_lines), written back.
std::string to_vcard(const data::ContactRecord& con, const UserLabels& labels,
                     std::string_view uid, const std::vector<std::string>& details = {});

// The content lines (unfolded, UTF-8) the fields of con give, in the card's order, without
// BEGIN, VERSION and END; a UID line first when uid is not empty. to_vcard writes these.
std::vector<std::string> card_lines(const data::ContactRecord& con, const UserLabels& labels,
                                    std::string_view uid);

// The imported-details note of a contact: NOTE_TYPE "C", the contact's NAME and COMPANY,
// this DESCRIPTION, and in its memo one vCard content line per row or run of rows (a line
// longer than a row runs on over the next ones), letters the code page lacks as \u{hex}.
inline constexpr std::string_view kDetailsDescription = "Imported details";

// The memo text (CP437, rows of data::kMemoLine) holding these content lines (UTF-8). Lines
// that no longer fit are left out and, when left_out is given, appended to it.
[[nodiscard]] std::string details_memo(const std::vector<std::string>& lines,
                                       std::vector<std::string>* left_out = nullptr);
// The memos of as many notes as these content lines take, in order: a note holds the lines
// that fit, and a line longer than a whole memo goes on over the next notes, its piece in
// each but the last ending in kDetailsRunsOn. At most kMostDetailsNotes; a line that does not
// fit in them is left out whole (and appended to left_out, when given).
inline constexpr std::string_view kDetailsRunsOn = "\\u{}";
inline constexpr size_t kMostDetailsNotes = 16;
[[nodiscard]] std::vector<std::string> details_memos(const std::vector<std::string>& lines,
                                                     std::vector<std::string>* left_out = nullptr);
// The content lines (UTF-8) of an imported-details note's memo; empty rows are skipped.
[[nodiscard]] std::vector<std::string> details_lines(const data::NoteRecord& note);
// The lines of the next note (details_lines) after those of the notes before it: a line the
// last of them left running on is joined with its rest.
void append_details(std::vector<std::string>& into, std::vector<std::string> lines);

// Stable UIDs. A contact file has no field to keep a generated UID in, so the UID is derived:
// "corvane-" and 16 hex digits of a 64-bit FNV-1a hash of NAME and COMPANY, case-folded as
// the keys fold them, with "-2", "-3" ... for the second and later contacts of the same name
// and company. The contacts must come in name key order (KEY_NAME), where contacts of equal
// names follow one another in record number order: that keeps the numbering fixed, and lets
// the assigner remember only the current run of equal names.
// Why not the record number: reorganising the file renumbers the records, and a UID that
// moves to another contact makes a sync overwrite that contact's copy with someone else's.
// The cost of the hash: changing a contact's name or company gives it a new UID, which a
// sync sees as one card deleted and one added; nothing is overwritten wrongly.
class UidAssigner {
 public:
  // The UID for the next contact in export order.
  [[nodiscard]] std::string next(const data::ContactRecord& con);

 private:
  std::unordered_map<uint64_t, int> seen_;  // within the run of names equal to run_name_
  std::string run_name_;
};

// The first UID of a contact, what UidAssigner gives it when no earlier contact shares it.
[[nodiscard]] std::string contact_uid(const data::ContactRecord& con);

// One card read: the record (blank texts and zero numbers where the card says nothing),
// its UID as written (may be empty; any characters), and one note per thing not taken over
// as it stood: "line 12: PHOTO kept in the imported details", "line 7: TEL;TYPE=cell mapped
// to Home".
struct ParsedCard {
  size_t line = 0;  // of BEGIN:VCARD
  data::ContactRecord record;
  std::string uid;
  std::vector<std::string> notes;
  // What no field takes, as vCard 4.0 content lines (UTF-8, unfolded), in the card's order:
  // the lines of the contact's imported-details note. Empty for a card this program wrote
  // of a contact without such a note.
  std::vector<std::string> details;
};

// A card that could not be read or was skipped, or text outside any card. The card is left
// out whole. damaged: the input is damaged as a file (a line that cannot be read, BEGIN and
// END out of step, text outside a card), so that nothing of it should be taken; otherwise
// only this card maps to nothing (an unknown VERSION).
struct CardError {
  size_t line = 0;      // where the fault is
  std::string message;  // "line 12: ..." ready to show
  bool damaged = true;
};

// Reads every card in text, in order, calling on_card or on_error for each as soon as it is
// complete, so memory stays bounded per card however long the file is. Damaged input:
//   no END:VCARD before the next BEGIN or the end, bad UTF-8 (where no CHARSET says
//   otherwise), control characters (other than tab) in a line, a line without ':', a
//   continuation line with nothing to continue  -> that card is rejected with the line
//   number. Lines outside any card -> one error per run of such lines; reading goes on.
// An unknown VERSION skips its card (CardError::damaged false).
// A line longer than LineReader::kDefaultLimit (a large PHOTO) is dropped with a note, and
// a card keeps at most 200 notes and a count of the rest. labels (the user fields'
// descriptions) decide where EMAIL, URL, BDAY and a cell phone go. Line numbers count from
// lines_before + 1. Returns the number of cards passed to on_card.
size_t read_vcards(std::string_view text, const UserLabels& labels,
                   const std::function<void(ParsedCard&&)>& on_card,
                   const std::function<void(CardError&&)>& on_error, size_t lines_before = 0);
// The same without user field descriptions.
size_t read_vcards(std::string_view text, const std::function<void(ParsedCard&&)>& on_card,
                   const std::function<void(CardError&&)>& on_error);

struct VcardParse {
  std::vector<ParsedCard> cards;
  std::vector<CardError> errors;
};

// read_vcards collecting everything, for small files and for a dry run.
[[nodiscard]] VcardParse parse_vcards(std::string_view text, const UserLabels& labels = {});

}  // namespace corvane::exchange
