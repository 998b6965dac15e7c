// The reports themselves: each reads the data files read only, in key order, one record at a
// time, and gives the sink every line as soon as it is made. Layouts are plain columns of
// record text as stored (CP437), at most 80 wide; dates show as the screens show them
// (mm/dd/yy), slot times as the day screen labels them (hhmm), other times as hh:mm.
#include "corvprt/report.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>
#include <vector>

#include "corvprt/data_dir.h"
#include "data/days.h"
#include "data/records.h"
#include "exchange/text.h"
#include "platform/io/cp437.h"
#include "platform/ui/pictures.h"

namespace corvane::corvprt {

using platform::Date;
using platform::Time;

namespace {

constexpr size_t kWidth = 80;
constexpr char kRule = '\xC4';  // ─

// ---- the pieces of a line ----

// s cut or padded with blanks to exactly width characters, appended to out.
void append_fit(std::string& out, std::string_view s, size_t width) {
  const size_t n = std::min(s.size(), width);
  out.append(s.data(), n);
  out.append(width - n, ' ');
}

// s cut or padded with blanks to exactly width characters.
std::string fit(std::string_view s, size_t width) {
  std::string out;
  append_fit(out, s, width);
  return out;
}

// A line as the sink gets it: no trailing blanks, never wider than the page.
std::string_view finished(std::string_view s) {
  return platform::rtrim(s.substr(0, std::min(s.size(), kWidth)));
}
std::string finish(std::string_view s) {
  return std::string(finished(s));
}

std::string rule(size_t n) {
  return std::string(n, kRule);
}

template <size_t N>
std::string field(const char (&f)[N]) {
  return std::string(data::text(f));
}

std::string short_date(Date d) {
  return platform::format_number(platform::pic::short_date, d);
}
std::string time_text(Time t) {
  return platform::format_number(platform::pic::time, t);
}
// Slot k (1..48) starts 15 x (k - 1) minutes after 07:00.
std::string slot_time(size_t k) {
  const int minutes = 7 * 60 + 15 * static_cast<int>(k - 1);
  return platform::format_number(platform::pic::time4,
                                 platform::make_time(minutes / 60, minutes % 60));
}
std::string phone(int64_t n) {
  return n == 0 ? std::string() : platform::number_text(platform::pic::telephone, n);
}

std::string day_heading(Date d) {
  return std::string(platform::weekday_name(platform::weekday(d))) + ", " + short_date(d);
}

// For CSV, where a spreadsheet must not guess the century: YYYY-MM-DD, empty for no date.
std::string iso_date(Date d) {
  if (d == 0) return {};
  const auto p = platform::split_date(d);
  if (p.year < 0 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
  }
  // Made by hand: a CSV list writes one for every contact.
  std::string s = "0000-00-00";
  for (int i = 3, y = p.year; i >= 0; --i, y /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + y % 10);
  s[5] = static_cast<char>('0' + p.month / 10);
  s[6] = static_cast<char>('0' + p.month % 10);
  s[8] = static_cast<char>('0' + p.day / 10);
  s[9] = static_cast<char>('0' + p.day % 10);
  return s;
}

std::string month_title(int month, int year) {
  return platform::cp437_upper(platform::month_name(month)) + " " + std::to_string(year);
}

std::string range_text(Date from, Date to) {
  if (from != 0 && to != 0) return ", " + short_date(from) + " to " + short_date(to);
  if (from != 0) return ", from " + short_date(from);
  if (to != 0) return ", to " + short_date(to);
  return {};
}

// A range asked for holds only days: a record without a date is in none.
bool in_range(Date d, Date from, Date to) {
  if (from == 0 && to == 0) return true;
  return d != 0 && (from == 0 || d >= from) && (to == 0 || d <= to);
}

// ---- contacts ----

platform::Key contact_key(ContactOrder order) {
  switch (order) {
    case ContactOrder::Company:
      return data::ContactKey::KEY_COMP;
    case ContactOrder::NextCall:
      return data::ContactKey::KEY_DATE;
    case ContactOrder::Name:
      break;
  }
  return data::ContactKey::KEY_NAME;
}

// The CSV columns of a contact: every field, the user fields headed by their descriptions.
std::vector<std::string> contact_columns(data::Files& files) {
  std::vector<std::string> cols = {"Name", "Company", "Address 1", "Address 2",
                                   "City", "State",   "Zip",       "Home",
                                   "Work", "FAX",     "Next Call", "Next Call Time"};
  // The control file holds one record; without it the user fields keep their numbers.
  files.control.get(1);
  check(files.control);
  const bool have = files.control.error_code() == 0;
  for (size_t i = 1; i <= 8; ++i) {
    const std::string d = have ? field(files.CTL.USERD[i]) : std::string();
    cols.push_back(d.empty() ? "User " + std::to_string(i) : d);
  }
  return cols;
}

// Made in `cells`, in the room the last contact's left (a CSV list makes them for each).
void put_contact_cells(const data::ContactRecord& c, std::vector<std::string>& cells) {
  cells.resize(20);
  size_t i = 0;
  const auto put = [&](std::string_view v) { cells[i++].assign(v); };
  put(data::text(c.NAME));
  put(data::text(c.COMPANY));
  put(data::text(c.ADDR_1));
  put(data::text(c.ADDR_2));
  put(data::text(c.CITY));
  put(data::text(c.STATE));
  put(c.ZIP == 0 ? std::string() : platform::number_text(platform::pic::postal_code, c.ZIP));
  put(phone(c.H_PHONE));
  put(phone(c.W_PHONE));
  put(phone(c.F_PHONE));
  put(iso_date(c.NEXT_CALLD));
  put(platform::rtrim(platform::number_text(platform::pic::time, c.NEXT_CALLT)));
  for (const auto* u :
       {&c.USER1, &c.USER2, &c.USER3, &c.USER4, &c.USER5, &c.USER6, &c.USER7, &c.USER8})
    put(data::text(*u));
}

std::vector<std::string> contact_cells(const data::ContactRecord& c) {
  std::vector<std::string> cells;
  put_contact_cells(c, cells);
  return cells;
}

// A contact's phone numbers as the lists show them (phone()), empty where there is none.
struct Phones {
  std::string work, home, fax;
  explicit Phones(const data::ContactRecord& c)
      : work(phone(c.W_PHONE)), home(phone(c.H_PHONE)), fax(phone(c.F_PHONE)) {}
};

// "    Work (212) 555-1234   Home ...": the phones a contact has, each in a column of its
// own, as `line` (a line as finish() makes it); false, and line empty, when it has none.
bool phones_line(const Phones& p, size_t indent, std::string& line) {
  line.clear();
  if (p.work.empty() && p.home.empty() && p.fax.empty()) return false;
  line.append(indent, ' ');
  const std::pair<const char*, const std::string*> phones[] = {
      {"Work ", &p.work}, {"Home ", &p.home}, {"FAX  ", &p.fax}};
  for (const auto& [label, text] : phones) {
    if (text->empty()) {
      line.append(19, ' ');
    } else {
      line += label;
      append_fit(line, *text, 14);
    }
    line += "   ";
  }
  line.resize(finished(line).size());
  return true;
}

// The name a list shows: a contact without one still gets a line that says so.
std::string name_of(const data::ContactRecord& c) {
  const std::string name = field(c.NAME);
  return name.empty() ? "(no name)" : name;
}

std::string next_call(const data::ContactRecord& c) {
  return short_date(c.NEXT_CALLD) + " " + time_text(c.NEXT_CALLT);
}

// The address as its lines: the two street lines and "City, ST 12345", the blank ones left
// out, each given to line() in turn. The city line is cut to `width`, the city giving way
// first, so that state and zip stay.
template <class Line>
void each_address_line(const data::ContactRecord& c, size_t width, Line&& line) {
  // "City, ST 12345"; without a state "City 12345".
  const std::string_view state = data::text(c.STATE);
  std::string tail(state);
  if (c.ZIP != 0) {
    if (!tail.empty()) tail += ' ';
    tail += platform::number_text(platform::pic::postal_code, c.ZIP);
  }
  std::string city(data::text(c.CITY));
  if (!city.empty() && !tail.empty()) {
    const std::string_view joint = state.empty() ? " " : ", ";
    const size_t room = width > tail.size() + joint.size() ? width - tail.size() - joint.size() : 0;
    city.resize(platform::rtrim(std::string_view(city).substr(0, std::min(city.size(), room))).size());
    if (!city.empty()) city += joint;
  }
  city += tail;
  for (const std::string_view s : {data::text(c.ADDR_1), data::text(c.ADDR_2), std::string_view(city)}) {
    const std::string_view cut = platform::rtrim(s.substr(0, std::min(s.size(), width)));
    if (!cut.empty()) line(cut);
  }
}

std::vector<std::string> address_lines(const data::ContactRecord& c, size_t width) {
  std::vector<std::string> lines;
  each_address_line(c, width, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

// The columns of the lists on paper: each as wide as the field it shows.
const std::vector<TableColumn>& contact_table() {
  static const std::vector<TableColumn> columns = {
      {"Name", 30}, {"Company", 30}, {"Work", 14}, {"Home", 14}, {"FAX", 14}, {"Next Call", 14}};
  return columns;
}
const std::vector<TableColumn>& phone_table() {
  static const std::vector<TableColumn> columns = {
      {"Name", 30}, {"Work", 14}, {"Home", 14}, {"FAX", 14}};
  return columns;
}

void contact_list(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  const auto cols = contact_columns(files);
  const bool rows = sink.takes_rows();
  sink.begin(report_title(rq), cols);
  sink.line(finish(report_title(rq)));
  sink.table(contact_table(), true);
  sink.line(finish(fit("Name", 30) + " " + fit("Company", 30) + " Next Call"));
  sink.line(rule(30) + " " + rule(30) + " " + rule(14));
  bool any = false;
  // The table's lines and its cells, each made only for a sink that takes them.
  const bool lines = sink.takes_lines() && !sink.sets_parts(), table = sink.sets_parts();
  // Made again for each contact in the room the last one left: a list is mostly this.
  std::string line;
  std::vector<std::string> cells(contact_table().size()), row;
  each_contact(files, contact_key(rq.order), [&] {
    any = true;
    const data::ContactRecord& c = files.CON;
    if (lines || table) {
      const std::string call = next_call(c);
      const Phones phones(c);
      std::vector<std::string> address;
      if (rq.with_address) address = address_lines(c, 30);
      if (lines) {
        line.clear();
        append_fit(line, data::text(c.NAME), 30);
        line += ' ';
        append_fit(line, data::text(c.COMPANY), 30);
        line += ' ';
        line += call;
        sink.line(finished(line));
        if (phones_line(phones, 4, line)) sink.line(line);
        for (const std::string& l : address) sink.line("    " + l);
      }
      if (table) {
        cells[0].assign(data::text(c.NAME));
        for (const std::string& l : address) (cells[0] += '\n') += l;
        cells[1].assign(data::text(c.COMPANY));
        cells[2] = phones.work;
        cells[3] = phones.home;
        cells[4] = phones.fax;
        cells[5].assign(platform::rtrim(call));
        sink.table_row(cells);
      }
    }
    if (rows) {
      put_contact_cells(c, row);
      sink.row(row);
    }
  });
  sink.part_end();
  if (!any) sink.line("There are no contacts.");
  sink.end();
}

void phone_directory(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  const auto cols = contact_columns(files);
  const bool rows = sink.takes_rows();
  sink.begin(report_title(rq), cols);
  sink.line(finish(report_title(rq)));
  sink.table(phone_table(), false);
  sink.line(finish(fit("Name", 30) + " " + fit("Work", 14) + "  " + fit("Home", 14) + "  FAX"));
  sink.line(rule(30) + " " + rule(14) + "  " + rule(14) + "  " + rule(14));
  const bool by_company = rq.order == ContactOrder::Company;
  bool any = false;
  std::string group;  // the company of the group printed last, folded as the key folds it
  // The table's lines and its cells, each made only for a sink that takes them.
  const bool lines = sink.takes_lines() && !sink.sets_parts(), table = sink.sets_parts();
  std::string line;
  std::vector<std::string> cells(phone_table().size()), row;
  each_contact(files, contact_key(rq.order), [&] {
    const data::ContactRecord& c = files.CON;
    if (by_company && (lines || table)) {
      const std::string company = field(c.COMPANY);
      const std::string folded = platform::cp437_upper(company);
      if (!any || folded != group) {
        if (any) sink.line("");
        const std::string heading = company.empty() ? "(no company)" : company;
        sink.line(finish(heading));
        sink.table_group(heading);
        group = folded;
      }
    }
    any = true;
    if (lines || table) {
      const std::string name = name_of(c);
      const Phones phones(c);
      std::vector<std::string> address;
      if (rq.with_address) address = address_lines(c, 30);
      if (lines) {
        line.clear();
        append_fit(line, name, 30);
        line += ' ';
        append_fit(line, phones.work, 14);
        line += "  ";
        append_fit(line, phones.home, 14);
        line += "  ";
        line += phones.fax;
        sink.line(finished(line));
        for (const std::string& l : address) sink.line("    " + l);
      }
      if (table) {
        cells[0] = name;
        for (const std::string& l : address) (cells[0] += '\n') += l;
        cells[1] = phones.work;
        cells[2] = phones.home;
        cells[3] = phones.fax;
        sink.table_row(cells);
      }
    }
    if (rows) {
      put_contact_cells(c, row);
      sink.row(row);
    }
  });
  sink.part_end();
  if (!any) sink.line("There are no contacts.");
  sink.end();
}

// ---- mailing labels ----

std::string_view trimmed(std::string_view s) {
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  return platform::rtrim(s);
}

}  // namespace

std::string addressed_name(std::string_view name) {
  const size_t comma = name.find(',');
  if (comma == std::string_view::npos) return std::string(trimmed(name));
  const std::string_view last = trimmed(name.substr(0, comma));
  std::string_view rest = name.substr(comma + 1);
  const size_t second = rest.find(',');
  const std::string_view first = trimmed(rest.substr(0, second));
  const std::string_view after =
      second == std::string_view::npos ? std::string_view() : trimmed(rest.substr(second + 1));
  std::string out(first);
  if (!last.empty()) out += (out.empty() ? "" : " ") + std::string(last);
  if (!after.empty()) out += ", " + std::string(after);
  return out;
}

namespace {

constexpr size_t kLabelLines = 5;  // name, company, two address lines, city state zip
using Label = std::array<std::string, kLabelLines>;

// The label of a contact in a column of `width` characters, made in `label`: the name as one
// writes it on an envelope, the company, the address; its lines cut to the width, blank
// lines left out and the rest moved up, so that no label has a hole. Returns the number of
// lines it has; the others are empty.
size_t make_label(const data::ContactRecord& c, size_t width, Label& label) {
  size_t n = 0;
  const auto add = [&](std::string_view s) {
    const std::string_view cut = platform::rtrim(s.substr(0, std::min(s.size(), width)));
    if (!cut.empty()) label[n++].assign(cut);
  };
  add(addressed_name(data::text(c.NAME)));
  add(data::text(c.COMPANY));
  each_address_line(c, width, add);
  for (size_t i = n; i < label.size(); ++i) label[i].clear();
  return n;
}

void labels(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  const auto cols = contact_columns(files);
  const bool rows_wanted = sink.takes_rows();
  sink.begin(report_title(rq), cols);
  sink.label_sheet(rq.sheet, rq.start);
  sink.line(finish(report_title(rq)));
  sink.line("");
  const size_t across = static_cast<size_t>(rq.across);
  const size_t column = across == 3 ? 26 : 40;
  const size_t width = across == 1 ? column : column - 1;  // a blank between labels
  // The labels of the row being filled, made again for each row in the room the last one
  // left.
  std::array<Label, 3> pending;  // generate_report refuses more than 3 across
  assert(across <= pending.size());
  size_t filled = 0;
  Label whole;
  std::string line;
  std::vector<std::vector<std::string>> rows;
  bool any = false;
  // The labels' lines and their whole form, each made only for a sink that takes them.
  const bool lines_wanted = sink.takes_lines() && !sink.sets_parts(), on_sheet = sink.sets_parts();
  const auto flush = [&] {
    for (size_t i = 0; lines_wanted && i < kLabelLines; ++i) {
      line.clear();
      for (size_t k = 0; k < filled; ++k) append_fit(line, pending[k][i], column);
      sink.line(finished(line));
    }
    if (lines_wanted) sink.line("");  // every label the same height: five lines and a blank one
    for (const auto& r : rows) sink.row(r);
    filled = 0;
    rows.clear();
  };
  each_contact(files, contact_key(rq.order), [&] {
    // On a sheet the lines go whole: the sink fits them to its label. A label goes out where
    // its lines cut to the column hold something; only lines that start with a blank can
    // lose all of it there, so a sheet alone makes them only then.
    const size_t lines = on_sheet ? make_label(files.CON, std::string::npos, whole) : 0;
    const bool cut_needed =
        lines_wanted || !on_sheet ||
        std::all_of(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lines),
                    [](const std::string& l) { return l.starts_with(' '); });
    if (on_sheet && lines == 0) return;
    if (cut_needed && make_label(files.CON, width, pending[filled]) == 0) return;
    any = true;
    if (on_sheet) sink.label(std::span<const std::string>(whole.data(), lines));
    ++filled;
    if (rows_wanted) rows.push_back(contact_cells(files.CON));
    if (filled == across) flush();
  });
  if (filled != 0) flush();
  sink.part_end();
  if (!any) sink.line("There are no contacts to label.");
  sink.end();
}

// ---- call schedule ----

void call_schedule(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  const auto cols = contact_columns(files);
  const bool rows = sink.takes_rows();
  sink.begin(report_title(rq), cols);
  sink.line(finish(report_title(rq)));
  sink.line(finish("Time   " + fit("Name", 30) + "  Company"));
  sink.line(rule(5) + "  " + rule(30) + "  " + rule(30));
  platform::KeyedFile& contact = files.contact;
  data::ContactRecord& c = files.CON;
  contact.clear(platform::Fill::Lowest);
  c.NEXT_CALLD = rq.from;
  c.NEXT_CALLT = 0;
  if (rq.from == 0)
    contact.set_start(data::ContactKey::KEY_DATE);
  else
    contact.set_at_buffer(data::ContactKey::KEY_DATE);
  Date day = 0;
  std::string line;
  std::vector<std::string> row;
  while (read_next(contact)) {
    // A time without a date is a call on no day.
    if (c.NEXT_CALLD == 0) continue;
    if (rq.to != 0 && c.NEXT_CALLD > rq.to) break;
    if (c.NEXT_CALLD != day) {
      if (day != 0) sink.line("");
      sink.line(day_heading(c.NEXT_CALLD));
      day = c.NEXT_CALLD;
    }
    sink.line(
        finish(time_text(c.NEXT_CALLT) + "  " + fit(name_of(c), 30) + "  " + field(c.COMPANY)));
    if (phones_line(Phones(c), 7, line)) sink.line(line);
    if (rows) {
      put_contact_cells(c, row);
      sink.row(row);
    }
  }
  if (day == 0) sink.line("No calls are planned for these days.");
  sink.end();
}

// ---- the day and its notes ----

// Reads the day record of `date` (the first of that date in key order, as the screens read
// it) into files.APP; false when the day has none.
bool read_day(data::Files& files, Date date) {
  files.appoint.clear();
  const bool found = data::find_day(files, date);
  check(files.appoint);
  return found;
}

bool open_task(const data::AppointRecord& a, size_t i) {
  return !data::text(a.PDTL[i]).empty() && data::text(a.CC_1[i]).empty();
}

// A line cut into pieces of at most width characters at its blanks, the blanks at each cut
// left out; a word longer than the width is cut where the width ends. An empty line is one
// empty piece.
std::vector<std::string_view> wrapped(std::string_view line, size_t width) {
  std::vector<std::string_view> pieces;
  while (line.size() > width) {
    size_t cut = line.rfind(' ', width);  // a blank just past the width ends a full piece
    std::string_view piece =
        cut == std::string_view::npos ? std::string_view() : platform::rtrim(line.substr(0, cut));
    if (piece.empty()) {  // no blank after the first word starts
      cut = width;
      piece = line.substr(0, cut);
    }
    pieces.push_back(piece);
    line.remove_prefix(cut);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  }
  pieces.push_back(line);
  return pieces;
}

// A note's heading line and its memo's lines as they were typed, up to the last that is not
// blank: set in by four more than the heading and wrapped at word boundaries to the page.
void note_lines(const data::NoteRecord& n, bool with_date, size_t indent, ReportSink& sink) {
  const std::string margin(indent, ' ');
  std::string who = field(n.NAME);
  const std::string company = field(n.COMPANY);
  if (!company.empty()) who += who.empty() ? company : ", " + company;
  std::string head = margin + (with_date ? short_date(n.DATE) + "  " : std::string());
  head += time_text(n.TIME) + "  " + fit(field(n.DESCRIPTION), 20) + "  " + who;
  sink.line(finish(head));
  const std::string set_in = margin + "    ";
  for (const std::string_view line : data::memo_lines(n))
    for (const std::string_view piece : wrapped(line, kWidth - set_in.size()))
      sink.line(finish(set_in + std::string(piece)));
}

std::vector<std::string> note_columns() {
  return {"Date", "Time", "Description", "Name", "Company", "Type", "Text"};
}

std::vector<std::string> note_cells(const data::NoteRecord& n) {
  // The memo's lines as typed, unwrapped: the spreadsheet wraps a cell to its own width.
  std::string text;
  bool first = true;
  for (const std::string_view line : data::memo_lines(n)) {
    if (!first) text += '\n';
    first = false;
    text += line;
  }
  return {iso_date(n.DATE),
          std::string(platform::rtrim(time_text(n.TIME))),
          field(n.DESCRIPTION),
          field(n.NAME),
          field(n.COMPANY),
          field(n.NOTE_TYPE),
          text};
}

// Reads the appointment notes of `date` in time order into files.NTE, memo and all.
template <class Each>
void each_day_note(data::Files& files, Date date, Each each) {
  platform::KeyedFile& notebook = files.notebook;
  data::NoteRecord& n = files.NTE;
  const platform::KeySelection only(notebook, data::NoteKey::KEY_DATE,
                                    {{.field = "NOTE_TYPE", .text = "A"}});
  notebook.clear(platform::Fill::Lowest);
  n.DATE = date;
  n.TIME = 0;
  notebook.set_at_buffer(data::NoteKey::KEY_DATE);
  while (read_next(notebook)) {
    if (n.DATE != date) break;
    if (data::text(n.NOTE_TYPE) == "A") each();
  }
}

// The day's slots, tasks and notes; false when it has none of them.
bool day_body(data::Files& files, Date date, ReportSink& sink) {
  bool any = false;
  if (read_day(files, date)) {
    const data::AppointRecord& a = files.APP;
    bool first = true;
    for (size_t k = 1; k <= a.DAILY.size(); ++k) {
      if (data::text(a.DAILY[k]).empty()) continue;
      if (first) sink.line("Appointments");
      first = false;
      sink.line(finish("  " + slot_time(k) + "  " + field(a.DAILY[k])));
    }
    any = !first;
    first = true;
    for (size_t i = 1; i <= a.PDTL.size(); ++i) {
      if (data::text(a.PDTL[i]).empty()) continue;  // a priority alone is no task
      if (first) {
        if (any) sink.line("");
        sink.line("To-do");
        sink.line("  Pr C Task");
      }
      first = false;
      sink.line(finish("  " + fit(field(a.PR_1[i]), 2) + " " + fit(field(a.CC_1[i]), 1) + " " +
                       field(a.PDTL[i])));
    }
    any = any || !first;
  }
  bool first = true;
  each_day_note(files, date, [&] {
    if (first) {
      if (any) sink.line("");
      sink.line("Notes");
    } else {
      sink.line("");
    }
    first = false;
    note_lines(files.NTE, false, 2, sink);
  });
  return any || !first;
}

void day_agenda(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  sink.begin(report_title(rq), {});
  sink.line(finish(report_title(rq)));
  sink.line("");
  if (!day_body(files, rq.from, sink)) sink.line("Nothing is planned for this day.");
  sink.end();
}

// The week's calls due, read in next-call order alongside the days: the contact read last
// waits in files.CON for its day.
class CallsDue {
 public:
  explicit CallsDue(data::Files& files) : files_(files), no_memo_(files.contact) {
    files.contact.set_start(data::ContactKey::KEY_DATE);
    advance();
  }
  // Whether a call is due on `day` or before it (overdue).
  [[nodiscard]] bool any_by(Date day) const { return waiting_ && files_.CON.NEXT_CALLD <= day; }
  // Each call due by `day`: "12/21/26 09:30  Karen Anderson, Acme, (212) 555-0000" (the
  // name as one says it, so that its comma does not run into the company's), the ones
  // before `first` marked as overdue.
  void lines_by(Date day, Date first, ReportSink& sink) {
    for (; any_by(day); advance()) {
      const data::ContactRecord& c = files_.CON;
      const std::string name = addressed_name(data::text(c.NAME));
      std::string line = "  " + next_call(c) + "  " + (name.empty() ? "(no name)" : name);
      if (!data::text(c.COMPANY).empty()) line += ", " + field(c.COMPANY);
      if (c.W_PHONE != 0) line += ", " + phone(c.W_PHONE);
      if (c.NEXT_CALLD < first) line += "  (overdue)";
      sink.line(finish(line));
    }
  }

 private:
  void advance() {
    // The key holds contacts with a time but no date too; they are due on no day.
    do waiting_ = read_next(files_.contact);
    while (waiting_ && files_.CON.NEXT_CALLD == 0);
  }
  data::Files& files_;
  platform::WithoutMemo no_memo_;
  bool waiting_ = false;
};

// Whether the day has a note of its own (type "A").
bool has_day_note(data::Files& files, Date date) {
  bool any = false;
  platform::KeyedFile& notebook = files.notebook;
  const platform::KeySelection only(notebook, data::NoteKey::KEY_DATE,
                                    {{.field = "NOTE_TYPE", .text = "A"}});
  notebook.clear(platform::Fill::Lowest);
  files.NTE.DATE = date;
  files.NTE.TIME = 0;
  notebook.set_at_buffer(data::NoteKey::KEY_DATE);
  while (!any && read_next(notebook) && files.NTE.DATE == date)
    any = data::text(files.NTE.NOTE_TYPE) == "A";
  return any;
}

// One day of the week: a block of its calls due, filled slots, open tasks and notes (each
// by its time and description), or one line when it has none of them. A blank line stands
// around each block; the days without one follow each other. Returns whether it was a block.
bool week_day(data::Files& files, Date date, Date first, CallsDue& calls, bool after_block,
              ReportSink& sink) {
  const bool record = read_day(files, date);
  const data::AppointRecord& a = files.APP;
  bool slots = false, tasks = false;
  for (size_t k = 1; record && k <= a.DAILY.size(); ++k)
    slots = slots || !data::text(a.DAILY[k]).empty();
  for (size_t i = 1; record && i <= a.PDTL.size(); ++i) tasks = tasks || open_task(a, i);
  const bool due = calls.any_by(date);
  const bool notes = has_day_note(files, date);
  if (!due && !slots && !tasks && !notes) {
    if (after_block) sink.line("");
    sink.line(day_heading(date) + ": nothing planned");
    return false;
  }
  sink.line("");
  sink.line(day_heading(date));
  sink.line(rule(day_heading(date).size()));
  if (due) {
    sink.line("Calls due");
    calls.lines_by(date, first, sink);
  }
  if (slots) {
    sink.line("Appointments");
    for (size_t k = 1; k <= a.DAILY.size(); ++k)
      if (!data::text(a.DAILY[k]).empty())
        sink.line(finish("  " + slot_time(k) + "  " + field(a.DAILY[k])));
  }
  if (tasks) {
    sink.line("Open tasks");
    for (size_t i = 1; i <= a.PDTL.size(); ++i)
      if (open_task(a, i))
        sink.line(finish("  " + fit(field(a.PR_1[i]), 2) + "  " + field(a.PDTL[i])));
  }
  if (notes) {
    sink.line("Notes");
    const platform::WithoutMemo no_memo(files.notebook);
    each_day_note(files, date, [&] {
      sink.line(finish("  " + time_text(files.NTE.TIME) + "  " + field(files.NTE.DESCRIPTION)));
    });
  }
  return true;
}

void week_agenda(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  sink.begin(report_title(rq), {});
  sink.one_page();
  sink.line(finish(report_title(rq)));
  CallsDue calls(files);
  bool after_block = true;  // the title stands apart like a block
  for (Date d = rq.from; d < rq.from + 7 && d <= platform::kLastDate; ++d)
    after_block = week_day(files, d, rq.from, calls, after_block, sink);
  sink.end();
}

// ---- to-do list ----

void todo_list(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  sink.begin(report_title(rq), std::vector<std::string>{"Date", "Priority", "Task"});
  sink.line(finish(report_title(rq)));
  sink.line("  Pr  Task");
  sink.line("  " + rule(2) + "  " + rule(20));
  platform::KeyedFile& appoint = files.appoint;
  const data::AppointRecord& a = files.APP;
  appoint.clear(platform::Fill::Lowest);
  files.APP.DATE = rq.from;
  if (rq.from == 0)
    appoint.set_start(data::AppointKey::KEY_DATE);
  else
    appoint.set_at_buffer(data::AppointKey::KEY_DATE);
  Date last_read = 0, last_shown = 0;
  while (read_next(appoint)) {
    if (rq.to != 0 && a.DATE > rq.to) break;
    // The screens see only the first record of a date; so does the list.
    if (a.DATE == last_read) continue;
    last_read = a.DATE;
    for (size_t i = 1; i <= a.PDTL.size(); ++i) {
      if (!open_task(a, i)) continue;
      if (a.DATE != last_shown) {
        if (last_shown != 0) sink.line("");
        sink.line(day_heading(a.DATE));
        last_shown = a.DATE;
      }
      sink.line(finish("  " + fit(field(a.PR_1[i]), 2) + "  " + field(a.PDTL[i])));
      sink.row(std::vector<std::string>{iso_date(a.DATE), field(a.PR_1[i]), field(a.PDTL[i])});
    }
  }
  if (last_shown == 0) sink.line("There are no open tasks for these days.");
  sink.end();
}

// ---- notes ----

// Whether a note read belongs in the notes report asked for.
bool wanted_note(const data::NoteRecord& n, const ReportRequest& rq) {
  const std::string_view type = data::text(n.NOTE_TYPE);
  switch (rq.notes) {
    case NotesWhich::General:
      return type == "G";
    case NotesWhich::Day:
      return type == "A" && n.DATE == rq.from;
    case NotesWhich::Contact:
      return type == "C" && data::text(n.NAME) == platform::rtrim(rq.contact_name) &&
             (rq.contact_company.empty() ||
              data::text(n.COMPANY) == platform::rtrim(rq.contact_company));
  }
  return false;
}

void notes(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  sink.begin(report_title(rq), note_columns());
  sink.line(finish(report_title(rq)));
  sink.line(finish("Date      Time   " + fit("Description", 20) + "  Name, Company"));
  sink.line(rule(8) + "  " + rule(5) + "  " + rule(20) + "  " + rule(30));
  bool any = false;
  const auto show = [&](const data::NoteRecord& n) {
    if (any) sink.line("");
    any = true;
    note_lines(n, true, 0, sink);
    sink.row(note_cells(n));
  };
  if (rq.notes == NotesWhich::Day) {
    each_day_note(files, rq.from, [&] { show(files.NTE); });
  } else {
    // The selection only spares reading the other notes; every note read is still tested.
    std::vector<platform::FieldMatch> match = {
        {.field = "NOTE_TYPE", .text = rq.notes == NotesWhich::General ? "G" : "C"}};
    if (rq.notes == NotesWhich::Contact)
      match.push_back({.field = "NAME", .text = std::string(platform::rtrim(rq.contact_name))});
    platform::KeyedFile& notebook = files.notebook;
    const data::NoteRecord& n = files.NTE;
    {
      const platform::KeySelection only(notebook, data::NoteKey::KEY_DATE, match);
      notebook.clear(platform::Fill::Lowest);
      files.NTE.DATE = rq.from;
      files.NTE.TIME = 0;
      if (rq.from == 0)
        notebook.set_start(data::NoteKey::KEY_DATE);
      else
        notebook.set_at_buffer(data::NoteKey::KEY_DATE);
      while (read_next(notebook)) {
        if (rq.to != 0 && n.DATE > rq.to) break;
        if (wanted_note(n, rq) && in_range(n.DATE, rq.from, rq.to)) show(n);
      }
    }
    // Notes with neither date nor time are not in the date key; without a range they
    // follow, in record order.
    if (rq.from == 0 && rq.to == 0) {
      match.push_back({.field = "DATE", .is_number = true});
      match.push_back({.field = "TIME", .is_number = true});
      const platform::KeySelection only(notebook, platform::RecordOrder, match);
      notebook.set_start(platform::RecordOrder);
      while (read_next(notebook)) {
        if (n.DATE == 0 && n.TIME == 0 && wanted_note(n, rq)) show(n);
      }
    }
  }
  if (!any) sink.line("There are no notes.");
  sink.end();
}

// ---- month calendar ----

CalendarMonth read_month(data::Files& files, int month, int year) {
  CalendarMonth m{year, month, {}};
  const Date first = platform::make_date(month, 1, year);
  const int days = platform::days_in_month(month, year);
  for (int n = 0; n < days; ++n) {
    CalendarDay day;
    day.date = first + n;
    if (read_day(files, day.date)) {
      const data::AppointRecord& a = files.APP;
      for (size_t k = 1; k <= a.DAILY.size(); ++k) {
        if (data::text(a.DAILY[k]).empty()) continue;
        day.appointments = true;
        day.entries.push_back(slot_time(k) + " " + field(a.DAILY[k]));
      }
      for (size_t i = 1; i <= a.PDTL.size(); ++i) {
        if (!open_task(a, i)) continue;
        day.open_tasks = true;
        const std::string pr = field(a.PR_1[i]);
        day.entries.push_back((pr.empty() ? "" : pr + " ") + field(a.PDTL[i]));
      }
    }
    m.days.push_back(std::move(day));
  }
  return m;
}

// The month as lines: seven columns of ten, Sunday first, a week five lines high (the day,
// its marks, three entries or two and "+N more" for the rest), in box characters.
void month_lines(const CalendarMonth& m, ReportSink& sink) {
  constexpr size_t kCell = 10;
  const auto border = [&](char left, char mid, char right) {
    std::string s(1, left);
    for (int d = 0; d < 7; ++d) s += rule(kCell) + (d < 6 ? mid : right);
    return s;
  };
  const char bar = '\xB3';  // │
  static constexpr const char* kHeads[7] = {"  SUNDAY  ", "  MONDAY  ", " TUESDAY  ", "WEDNESDAY ",
                                            " THURSDAY ", "  FRIDAY  ", " SATURDAY "};
  sink.line(border('\xDA', '\xC2', '\xBF'));
  std::string head(1, bar);
  for (const char* h : kHeads) head += std::string(h) + bar;
  sink.line(head);
  const int first_weekday = m.days.empty() ? 0 : platform::weekday(m.days.front().date);
  const int cells = first_weekday + static_cast<int>(m.days.size());
  const int weeks = (cells + 6) / 7;
  for (int w = 0; w < weeks; ++w) {
    sink.line(border('\xC3', '\xC5', '\xB4'));
    for (int row = 0; row < 5; ++row) {
      std::string s(1, bar);
      for (int d = 0; d < 7; ++d) {
        const int n = 7 * w + d - first_weekday;  // index into m.days
        std::string cell;
        if (n >= 0 && n < static_cast<int>(m.days.size())) {
          const CalendarDay& day = m.days[static_cast<size_t>(n)];
          if (row == 0) cell = platform::format_number(platform::pic::day_number, n + 1);
          if (row == 1)
            cell =
                std::string(day.appointments ? "APPT" : "    ") + (day.open_tasks ? " TODO" : "");
          const size_t entry = static_cast<size_t>(row - 2), n_entries = day.entries.size();
          if (row >= 2 && entry < n_entries)
            cell = n_entries > 3 && entry == 2 ? more_entries(n_entries - 2) : day.entries[entry];
        }
        s += fit(cell, kCell) + bar;
      }
      sink.line(s);
    }
  }
  sink.line(border('\xC0', '\xC1', '\xD9'));
}

void month_calendar(data::Files& files, const ReportRequest& rq, ReportSink& sink) {
  const auto p = platform::split_date(rq.from);
  const CalendarMonth m = read_month(files, p.month, p.year);
  sink.begin(report_title(rq), {});
  sink.month(m);
  sink.line(finish(report_title(rq)));
  sink.line("");
  month_lines(m, sink);
  const bool any = std::any_of(m.days.begin(), m.days.end(),
                               [](const CalendarDay& d) { return d.appointments || d.open_tasks; });
  if (!any) sink.line("Nothing is planned for this month.");
  sink.end();
}

// A day agenda, a week's, a month's or the notes of one day.
bool needs_day(const ReportRequest& rq) {
  return !report_kind(rq.kind).day_label.empty() ||
         (rq.kind == ReportKind::Notes && rq.notes == NotesWhich::Day);
}

}  // namespace

const LabelSheet* find_label_sheet(std::string_view name) {
  for (const LabelSheet& sheet : kLabelSheets)
    if (platform::cp437_upper(std::string(name)) == sheet.name) return &sheet;
  return nullptr;
}

const LabelSheet& default_label_sheet(Paper paper) {
  for (const LabelSheet& sheet : kLabelSheets)
    if (sheet.paper == paper) return sheet;
  return kLabelSheets[0];
}

std::string start_refused(const LabelSheet& sheet, std::string_view start) {
  return "--start is 1 to " + std::to_string(sheet.per_sheet()) + " on a " +
         std::string(sheet.name) + " sheet, not " + std::string(start);
}

std::string more_entries(size_t n) {
  return "+" + std::to_string(n) + " more";
}

std::string report_title(const ReportRequest& rq) {
  static constexpr const char* kOrders[3] = {"Name", "Company", "Next Call"};
  const std::string by = std::string(" by ") + kOrders[static_cast<int>(rq.order)];
  switch (rq.kind) {
    case ReportKind::ContactList:
      return "Contact List" + by;
    case ReportKind::PhoneDirectory:
      return "Phone Directory" + by;
    case ReportKind::Labels:
      return "Mailing Labels, " + std::to_string(rq.across) + " Across," + by;
    case ReportKind::CallSchedule:
      return "Call Schedule" + range_text(rq.from, rq.to);
    case ReportKind::DayAgenda:
      return rq.from == 0 ? "Day Agenda" : "Day Agenda, " + day_heading(rq.from);
    case ReportKind::WeekAgenda:
      return rq.from == 0
                 ? "Week Agenda"
                 : "Week Agenda" + range_text(rq.from, std::min(rq.from + 6, platform::kLastDate));
    case ReportKind::TodoList:
      return "To-Do List" + range_text(rq.from, rq.to);
    case ReportKind::Notes:
      switch (rq.notes) {
        case NotesWhich::General:
          return "General Notes" + range_text(rq.from, rq.to);
        case NotesWhich::Day:
          return rq.from == 0 ? "Day Notes" : "Day Notes, " + day_heading(rq.from);
        case NotesWhich::Contact: {
          std::string t = "Notes of " + std::string(platform::rtrim(rq.contact_name));
          if (!platform::rtrim(rq.contact_company).empty())
            t += ", " + std::string(platform::rtrim(rq.contact_company));
          return t + range_text(rq.from, rq.to);
        }
      }
      break;
    case ReportKind::MonthCalendar: {
      const auto p = platform::split_date(rq.from);
      return rq.from == 0 ? "Calendar" : "Calendar, " + month_title(p.month, p.year);
    }
  }
  return {};
}

void generate_report(const std::filesystem::path& dir, const ReportRequest& rq, ReportSink& sink) {
  if (needs_day(rq) && (rq.from < platform::kFirstDate || rq.from > platform::kLastDate))
    throw Failure(2, "corvprt: this report needs a day (--from DATE)");
  if (rq.from != 0 && rq.to != 0 && rq.to < rq.from)
    throw Failure(2, "corvprt: the last day comes before the first");
  if (rq.kind == ReportKind::Notes && rq.notes == NotesWhich::Contact &&
      platform::rtrim(rq.contact_name).empty())
    throw Failure(2, "corvprt: the notes of a contact need the contact's name (--contact NAME)");
  if (rq.kind == ReportKind::Labels && (rq.across < 1 || rq.across > 3))
    throw Failure(2, "corvprt: labels are 1, 2 or 3 across, not " + std::to_string(rq.across));
  if (rq.kind == ReportKind::Labels && rq.sheet != nullptr &&
      (rq.start < 1 || rq.start > rq.sheet->per_sheet()))
    throw Failure(2, "corvprt: " + start_refused(*rq.sheet, std::to_string(rq.start)));

  data::Files files(dir);
  switch (rq.kind) {
    case ReportKind::ContactList:
    case ReportKind::PhoneDirectory:
    case ReportKind::Labels:
    case ReportKind::CallSchedule:
      open_for_reading(files.contact);
      open_for_reading(files.control);
      break;
    case ReportKind::WeekAgenda:
      open_for_reading(files.contact);
      [[fallthrough]];
    case ReportKind::DayAgenda:
      open_for_reading(files.appoint);
      open_for_reading(files.notebook);
      break;
    case ReportKind::TodoList:
    case ReportKind::MonthCalendar:
      open_for_reading(files.appoint);
      break;
    case ReportKind::Notes:
      open_for_reading(files.notebook);
      break;
  }
  switch (rq.kind) {
    case ReportKind::ContactList:
      return contact_list(files, rq, sink);
    case ReportKind::PhoneDirectory:
      return phone_directory(files, rq, sink);
    case ReportKind::Labels:
      return labels(files, rq, sink);
    case ReportKind::CallSchedule:
      return call_schedule(files, rq, sink);
    case ReportKind::DayAgenda:
      return day_agenda(files, rq, sink);
    case ReportKind::WeekAgenda:
      return week_agenda(files, rq, sink);
    case ReportKind::TodoList:
      return todo_list(files, rq, sink);
    case ReportKind::Notes:
      return notes(files, rq, sink);
    case ReportKind::MonthCalendar:
      return month_calendar(files, rq, sink);
  }
}

}  // namespace corvane::corvprt
