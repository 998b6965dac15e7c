// corvprt report KIND [OPTIONS]: one report of the data files in the current directory, as
// text or CSV on standard output or in a file, as PDF in a file, or on the printer.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "corvprt/agenda.h"
#include "corvprt/data_dir.h"
#include "corvprt/export.h"
#include "corvprt/files_out.h"
#include "corvprt/report.h"
#include "corvprt/verbs.h"
#include "platform/io/cp437.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

// Turns the words after `corvprt report` into a ReportRequest and carries it out. report_verb
// first collects the options, holding back those whose meaning depends on others, then checks the
// combinations, and last picks the output: the printer, a file through FileSink, or standard
// output. A bad command line leaves through usage_error, which throws, so the steps need no error
// code between them. The option checks come before a sink is made or a report is started, so a
// command refused by them leaves an existing output file as it was.
const std::string_view kReportUsage =
    "  report KIND [OPTIONS]  a report: KIND is contacts, phones, labels, calls, day,\n"
    "                         week, todo, notes or month\n"
    "    --order name|company|next-call   contacts, phones, labels (default name)\n"
    "    --across 1|2|3       text labels side by side (default 1)\n"
    "    --sheet NAME         PDF labels: 5160 or 5163 (Letter), L7160 or L7163 (A4);\n"
    "                         default the paper's first\n"
    "    --start N            PDF labels: begin at label N of the first sheet\n"
    "    --with-address       contacts, phones: the address lines too\n"
    "    --from DATE          first day (day, week, month, day notes: default today)\n"
    "    --to DATE            last day (calls, todo, notes)\n"
    "    --notes general|contact|day      which notes (default general)\n"
    "    --contact NAME [--company C]     the notes of one contact\n"
    "    --format text|csv|pdf            (default text; csv for the lists only)\n"
    "    --paper a4|letter    PDF paper (default a4, or the sheet's)\n"
    "    --csv-raw            CSV cells as stored, formulas and all (default: a cell\n"
    "                         starting with = + - @ gets a ' in front)\n"
    "    --output FILE|-      where to (default standard output; pdf needs a FILE)\n"
    "    --print              to the printer (lpr)\n";

namespace {

enum class Format { Text, Csv, Pdf };

// Never returns, so one_of may end on it without a value, and report_verb may use a date or a
// sheet straight after the check that guards it.
[[noreturn]] void usage_error(const std::string& why) {
  throw Failure(2, "corvprt: " + why + "\nusage: corvprt report KIND [OPTIONS]\n" +
                       std::string(kReportUsage));
}

// The value that v names among the names of option opt; anything else is a usage error
// listing them ("--paper is a4 or letter, not a5").
template <class T>
T one_of(std::string_view opt, std::string_view v,
         std::initializer_list<std::pair<std::string_view, T>> names) {
  // The list grows while the names are searched and is used only when none matches. For text, csv
  // and pdf: "text" gets no separator, csv has i + 1 = 2 of 3 and gets ", ", pdf has 3 of 3 and
  // gets " or ", which gives "text, csv or pdf".
  std::string list;
  size_t i = 0;
  for (const auto& [name, value] : names) {
    if (v == name) return value;
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += name;
    ++i;
  }
  usage_error(std::string(opt) + " is " + list + ", not " + std::string(v));
}

// The sink made only when the report begins, that is once the data files opened: a run in
// the wrong directory leaves no empty file behind. The report replaces the file as an export
// does (WholeFile): a new hidden file beside it takes its name only when the report is
// complete, so that a failure never leaves half a report in place of an older one.
class FileSink : public ReportSink {
 public:
  FileSink(fs::path target, Format format, Paper paper, bool raw_csv)
      : target_(std::move(target)), format_(format), paper_(paper), raw_csv_(raw_csv) {}
  // The inner sink was made over the stream that whole_ opened, so it must go before whole_ does.
  ~FileSink() override { inner_.reset(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Must come before every forwarded call: inner_ is null until here, and null again after end().
  void begin(std::string_view title, std::span<const std::string> columns) override {
    whole_.emplace(target_, target_.string());
    std::ostream& out = whole_->open();
    // Paper counts for PDF alone and raw_csv_ for CSV alone. Csv with raw_csv_ set falls past the
    // first two tests and takes the raw sink.
    inner_ = format_ == Format::Pdf   ? make_pdf_sink(out, target_.string(), paper_)
             : format_ != Format::Csv ? make_text_sink(out)
             : raw_csv_               ? make_raw_csv_sink(out)
                                      : make_csv_sink(out);
    inner_->begin(title, columns);
  }
  void line(std::string_view cp437) override { inner_->line(cp437); }
  void row(std::span<const std::string> cells) override { inner_->row(cells); }
  void page_break() override { inner_->page_break(); }
  void month(const CalendarMonth& m) override { inner_->month(m); }
  // These three answer from format_ and not from inner_, because the report may ask them before
  // begin(), when there is no inner sink yet. A new format has to be considered in each of them.
  bool takes_rows() const override { return format_ == Format::Csv; }
  bool takes_lines() const override { return format_ != Format::Csv; }
  bool sets_parts() const override { return format_ == Format::Pdf; }
  void label_sheet(const LabelSheet* sheet, int start) override {
    inner_->label_sheet(sheet, start);
  }
  void label(std::span<const std::string> lines) override { inner_->label(lines); }
  void table(std::span<const TableColumn> columns, bool may_turn) override {
    inner_->table(columns, may_turn);
  }
  void table_row(std::span<const std::string> cells) override { inner_->table_row(cells); }
  void table_group(std::string_view heading) override { inner_->table_group(heading); }
  void part_end() override { inner_->part_end(); }
  void one_page() override { inner_->one_page(); }
  // A copy kept by end(), since the inner sink is gone by the time the caller asks. Empty before
  // end().
  std::vector<std::string> notes() const override { return notes_; }
  // The order matters: the inner sink finishes its output, its notes are copied while it still
  // exists, it is dropped so that nothing holds the stream any more, and only then does the file
  // take its name. If the inner end() throws, commit() is not reached.
  void end() override {
    inner_->end();
    notes_ = inner_->notes();
    inner_.reset();
    whole_->commit();
  }

 private:
  fs::path target_;
  Format format_;
  Paper paper_;
  bool raw_csv_;
  // Empty until begin(). Declared before inner_, so that it is destroyed after it.
  std::optional<WholeFile> whole_;
  std::unique_ptr<ReportSink> inner_;
  std::vector<std::string> notes_;
};

}  // namespace

// Expects the kind as args[0] and options from args[1] on. Returns 0 when the report is done;
// failures leave as exceptions.
int report_verb(Args args) {
  if (args.empty()) usage_error("report needs a KIND");
  ReportRequest rq;
  bool known = false;
  for (const ReportKindInfo& k : kReportKinds)
    if (args[0] == k.verb) {
      rq.kind = k.kind;
      known = true;
    }
  if (!known) usage_error("unknown report: " + std::string(args[0]));

  // Read once, so that --from and --to are parsed against the same year even when the run crosses
  // New Year.
  const int this_year = platform::split_date(platform::SystemClock().today()).year;
  Format format = Format::Text;
  std::optional<Paper> paper;
  // Optionals and the _given flags tell "not given" from "given with the default value", so
  // `--order name` is refused for notes although Name is the default. An option given twice keeps
  // its last value.
  std::optional<std::string> output, notes_which, company, contact;
  bool print = false, order_given = false, across_given = false, raw_csv = false;
  std::optional<std::string> sheet_name, start_text;
  std::optional<platform::Date> from, to;

  for (size_t i = 1; i < args.size(); ++i) {
    const std::string_view opt = args[i];
    // Moves i on to the value, and the loop's own ++i then steps past it: with --from at 1, the
    // date is read at 2 and the loop goes on at 3. The next word is taken whatever it looks like,
    // even if it starts with dashes.
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) usage_error(std::string(opt) + " needs a value");
      return args[++i];
    };
    const auto date = [&]() {
      const std::string_view v = value();
      const auto d = parse_agenda_date(v, this_year);
      if (!d) usage_error("not a date: " + std::string(v));
      return *d;
    };
    if (opt == "--order") {
      rq.order = one_of<ContactOrder>(opt, value(),
                                      {{"name", ContactOrder::Name},
                                       {"company", ContactOrder::Company},
                                       {"next-call", ContactOrder::NextCall}});
      order_given = true;
    } else if (opt == "--across") {
      rq.across = one_of<int>(opt, value(), {{"1", 1}, {"2", 2}, {"3", 3}});
      across_given = true;
    } else if (opt == "--from") {
      from = date();
    } else if (opt == "--to") {
      to = date();
    } else if (opt == "--notes") {
      // Kept as text until the kind is checked, so that with another report the message is about
      // --notes not belonging there, not about its value.
      notes_which = std::string(value());
    } else if (opt == "--contact") {
      contact = std::string(value());
    } else if (opt == "--company") {
      company = std::string(value());
    } else if (opt == "--format") {
      format = one_of<Format>(opt, value(),
                              {{"text", Format::Text}, {"csv", Format::Csv}, {"pdf", Format::Pdf}});
    } else if (opt == "--paper") {
      paper = one_of<Paper>(opt, value(), {{"a4", Paper::A4}, {"letter", Paper::Letter}});
    } else if (opt == "--output") {
      output = std::string(value());
      if (output->empty()) usage_error("--output needs a file name or -");
    } else if (opt == "--print") {
      print = true;
    } else if (opt == "--sheet") {
      sheet_name = std::string(value());
    } else if (opt == "--start") {
      // Kept as text because its upper limit depends on the sheet, and --sheet may follow later on
      // the command line.
      start_text = std::string(value());
    } else if (opt == "--with-address") {
      rq.with_address = true;
    } else if (opt == "--csv-raw") {
      raw_csv = true;
    } else {
      usage_error("unknown option: " + std::string(opt));
    }
  }

  // Each option only where it means something, so that a typing slip in a script is not
  // a report of something else.
  const ReportKind k = rq.kind;
  if (order_given && !report_kind(k).ordered)
    usage_error("--order is for contacts, phones and labels");
  if (across_given && k != ReportKind::Labels) usage_error("--across is for labels");
  if (k == ReportKind::Notes) {
    if (notes_which) {
      rq.notes = one_of<NotesWhich>("--notes", *notes_which,
                                    {{"general", NotesWhich::General},
                                     {"contact", NotesWhich::Contact},
                                     {"day", NotesWhich::Day}});
    } else if (contact) {
      // --contact alone is enough to mean contact notes. With an explicit `--notes day` it does
      // not override, and the check below refuses the pair.
      rq.notes = NotesWhich::Contact;
    }
    if (rq.notes == NotesWhich::Contact && !contact)
      usage_error("contact notes need --contact NAME");
    if (rq.notes != NotesWhich::Contact && (contact || company))
      usage_error("--contact and --company are for the notes of a contact");
    if (company && !contact) usage_error("--company goes with --contact");
  } else if (notes_which || contact || company) {
    usage_error("--notes, --contact and --company are for the notes report");
  }
  // The command line is UTF-8; the records hold CP437.
  if (contact) rq.contact_name = platform::utf8_to_cp437(*contact);
  if (company) rq.contact_company = platform::utf8_to_cp437(*company);

  // The Notes row of kReportKinds sets neither day_label nor range, so the notes chosen decide:
  // day notes count as a one-day report, general and contact notes as a ranged one. Contacts,
  // phones and labels are neither and take no dates.
  const bool day_notes = k == ReportKind::Notes && rq.notes == NotesWhich::Day;
  const bool one_day = !report_kind(k).day_label.empty() || day_notes;
  const bool ranged = report_kind(k).range || (k == ReportKind::Notes && !day_notes);
  if (!one_day && !ranged && (from || to)) usage_error("--from and --to are not for this report");
  if (one_day && to) usage_error("--to is not for this report; it takes --from");
  // Equal dates pass and give a range of one day, since `to` is inclusive.
  if (from && to && *to < *from) usage_error("--to comes before --from");
  rq.from = from ? *from : one_day ? platform::SystemClock().today() : 0;
  rq.to = to ? *to : 0;

  if (rq.with_address && k != ReportKind::ContactList && k != ReportKind::PhoneDirectory)
    usage_error("--with-address is for contacts and phones");
  if ((sheet_name || start_text) && k != ReportKind::Labels)
    usage_error("--sheet and --start are for labels");
  if ((sheet_name || start_text) && format != Format::Pdf)
    usage_error("--sheet and --start are for --format pdf");
  // Labels as text skip this block, so their sheet stays nullptr and their start 1.
  if (k == ReportKind::Labels && format == Format::Pdf) {
    if (sheet_name) {
      rq.sheet = find_label_sheet(*sheet_name);
      if (rq.sheet == nullptr) {
        std::string names;
        // Built from the table, so a sheet added there shows up here: "5160, 5163, L7160 or
        // L7163".
        for (size_t i = 0; i < std::size(kLabelSheets); ++i)
          names += std::string(i == 0                             ? ""
                               : i + 1 == std::size(kLabelSheets) ? " or "
                                                                  : ", ") +
                   std::string(kLabelSheets[i].name);
        usage_error("--sheet is " + names + ", not " + *sheet_name);
      }
      if (paper && *paper != rq.sheet->paper)
        usage_error("--sheet " + std::string(rq.sheet->name) + " is on " +
                    (rq.sheet->paper == Paper::A4 ? "A4" : "Letter") + " paper, not " +
                    (*paper == Paper::A4 ? "A4" : "Letter"));
      // The sheet decides the paper: `--sheet 5160` without --paper gives Letter, not the A4
      // default.
      paper = rq.sheet->paper;
    } else {
      // Without --paper this is L7160, the first A4 row; `--paper letter` gives 5160. The A4
      // fallback must match the one handed to FileSink below, or the labels would be laid out for
      // another paper.
      rq.sheet = &default_label_sheet(paper.value_or(Paper::A4));
    }
    if (start_text) {
      int n = 0;
      // from_chars stops at the first character that is no digit, so `end` is compared with the
      // end of the text to refuse "5x"; ec catches empty and overflowing input. On a 5160, 3
      // across by 10 down, "30" passes and "31" is refused.
      const auto [end, ec] =
          std::from_chars(start_text->data(), start_text->data() + start_text->size(), n);
      if (ec != std::errc() || end != start_text->data() + start_text->size() || n < 1 ||
          n > rq.sheet->per_sheet())
        usage_error(start_refused(*rq.sheet, *start_text));
      rq.start = n;
    }
  }
  if (raw_csv && format != Format::Csv) usage_error("--csv-raw is for --format csv");
  // The label block above may have set paper itself, but only for PDF, so this catches just a
  // --paper the user typed.
  if (paper && format != Format::Pdf) usage_error("--paper is for --format pdf");
  if (format == Format::Csv && !report_gives_rows(k))
    usage_error("this report is no list and has no CSV form");
  if (print) {
    // `--format text` passes here, as it equals the default.
    if (output || format != Format::Text)
      usage_error("--print takes neither --output nor --format");
    print_report(".", rq);
    return 0;
  }
  if (format == Format::Pdf && (!output || *output == "-"))
    usage_error("--format pdf needs --output FILE");
  if (output && *output != "-") {
    // Checked before the sink exists, because the finished report would replace the very file it
    // may be read from.
    if (is_data_file(".", *output))
      throw Failure(1, "corvprt: " + *output + " is a data file; write the report to another name");
    FileSink sink(*output, format, paper.value_or(Paper::A4), raw_csv);
    generate_report(".", rq, sink);
    // Asked only after generate_report, since the notes are filled in at end(). They go to
    // standard error, apart from the report.
    for (const std::string& note : sink.notes()) std::cerr << "corvprt: " << note << '\n';
    return 0;
  }
  // PDF cannot get here, having been refused without a file name, so whatever is not CSV is text.
  const auto sink = format != Format::Csv ? make_text_sink(std::cout)
                    : raw_csv             ? make_raw_csv_sink(std::cout)
                                          : make_csv_sink(std::cout);
  generate_report(".", rq, *sink);
  return 0;
}

}  // namespace corvane::corvprt
