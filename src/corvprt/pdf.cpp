// The PDF sink: a report set on A4 or Letter pages through cairo, in a monospaced face so that
// the 80-column layouts of the reports keep their columns, with the report's title at the top
// of every page and the page number at the foot. Pages go to the file as they fill; nothing
// of a finished page is kept, so a report of any length runs in the same memory.
//
// The report's first line is its title, which the top of the page already shows; it is not
// set twice. The parts a report gives in a form of their own are set from that form, and
// their text lines, which would only repeat them, are skipped:
// - the month calendar, drawn as a grid on a landscape page of its own, each day's entries
//   as many as its cell holds and then "+N more";
// - the lists' tables, in columns sized to the page (landscape where a table may turn and
//   needs it), the headings on every page, a cell too long for its column wrapped inside it;
// - mailing labels, on the published layout of their sheet, without title or page number,
//   in a proportional face stepped down for a line too long and cut (with a note) where even
//   the smallest size is too wide.
// A part marked to go on one page (the week) is held until its end and set at the size that
// fits it on one page, down to a smallest size; past that it goes on over the next pages.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "corvprt/data_dir.h"
#include "corvprt/report.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

namespace {

constexpr const char* kFace = "DejaVu Sans Mono";
constexpr const char* kLabelFace = "DejaVu Sans";
constexpr int kColumns = 80;

// Page geometry in points (1/72 inch), portrait.
struct PageSize {
  double width, height;
};
PageSize page_size(Paper paper) {
  return paper == Paper::A4 ? PageSize{595, 842} : PageSize{612, 792};
}

constexpr double kMinMargin = 36;      // half an inch at least on either side of the text
constexpr double kBodySize = 10;       // the body's size where 80 columns fit at it
constexpr double kTitleSize = 11;      // the title, bold, at the top of every page
constexpr double kTitleBaseline = 44;  // from the top of the page
constexpr double kRuleY = 51;          // the thin rule under the title
constexpr double kFooterSize = 9;
constexpr double kFooterBaseline = 26;    // from the bottom of the page
constexpr double kBottomMargin = 48;      // no body line reaches below this, from the bottom
constexpr double kSmallestOnePage = 6.5;  // the smallest size a one-page part is set at

// Tables.
constexpr double kSmallestTable = 7;  // below this the columns get narrower instead
constexpr size_t kTableGap = 2;       // blank characters between two columns
constexpr size_t kNarrowestColumn = 4;

// Labels.
constexpr double kLabelSize = 11;         // at most; less where five lines would not fit
constexpr double kSmallestLabelSize = 7;  // a line that does not fit at this is cut
constexpr double kLabelStep = 0.5;
constexpr double kLabelPadX = 7.2;  // a tenth of an inch inside the label's edges
constexpr double kLabelPadY = 4;
constexpr double kLabelLeading = 1.2;
constexpr size_t kLabelLines = 5;  // the most a label has: name, company, address
constexpr size_t kMostNotes = 20;

// The month page.
constexpr double kMonthMargin = 36;
constexpr double kMonthHeadingSize = 16;
constexpr double kMonthHeadingBaseline = 76;
constexpr double kWeekdayTop = 86;
constexpr double kWeekdayHeight = 14;
constexpr double kWeekdaySize = 8;
constexpr double kDaySize = 10;
constexpr double kMarkSize = 6.5;
constexpr double kEntrySize = 7;
constexpr double kEntryLeading = 8.2;
constexpr double kCellPad = 4;

// The calendar screen's words (the month names of its title, its weekday header and its marks).
constexpr const char* kAppointmentMark = "APPT's";
constexpr const char* kTodoMark = "TODO's";

std::string_view trim_right(std::string_view s) {
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

// Where cairo's output goes: the file, or a stream the caller holds, and the first error met
// while writing it.
struct Output {
  std::FILE* file = nullptr;
  std::ostream* stream = nullptr;
  int error = 0;  // errno of the first failed write
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Output*>(closure);
  if (out->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  if (out->stream != nullptr) {
    out->stream->write(reinterpret_cast<const char*>(data), length);
    if (!*out->stream) {
      out->error = EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
  if (std::fwrite(data, 1, length, out->file) != length) {
    out->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

class PdfSink final : public ReportSink {
 public:
  PdfSink(const std::filesystem::path& path, Paper paper)
      : path_(path), paper_(paper), size_(page_size(paper)) {
    errno = 0;
    // Never through a link planted at the path: the file is made, or emptied, where it is.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    out_.file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (out_.file == nullptr) {
      const int e = errno != 0 ? errno : EIO;
      if (fd >= 0) ::close(fd);
      fail(std::generic_category().message(e));
    }
    created_ = true;
    start();
  }

  // Into a stream the caller holds, and puts in place (a WholeFile's); `shown` names the file
  // in messages.
  PdfSink(std::ostream& out, const std::string& shown, Paper paper)
      : path_(shown), paper_(paper), size_(page_size(paper)) {
    out_.stream = &out;
    start();
  }

  ~PdfSink() override {
    release();
    // A report that stopped half way leaves no half-written file behind. Only a file made
    // here is removed: a path such as /dev/stdout is not ours to delete.
    if (!finished_ && created_) remove_if_regular();
  }

  PdfSink(const PdfSink&) = delete;
  PdfSink& operator=(const PdfSink&) = delete;

 private:
  void start() {
    surface_ = cairo_pdf_surface_create_for_stream(write_to_file, &out_, size_.width, size_.height);
    cr_ = cairo_create(surface_);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "corvprt");
    regular_ = cairo_toy_font_face_create(kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    bold_ = cairo_toy_font_face_create(kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    label_face_ =
        cairo_toy_font_face_create(kLabelFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    check_status();

    // The face's advance decides the body size: 10 points where 80 columns fit between the
    // margins at it, smaller where they would not (a substitute face that runs wider).
    // Measured at a large size, where rounded metrics would not show.
    use_font(regular_, 100);
    cairo_text_extents_t m;
    cairo_text_extents(cr_, "M", &m);
    advance_per_point_ = m.x_advance > 0 ? m.x_advance / 100 : 0.6;
    // Lines as close as the face's own line height, so that the vertical box characters of
    // one line meet those of the next, as on the screen.
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    height_per_point_ = std::max(1.0, (fe.ascent + fe.descent) / 100);
    default_size_ =
        std::min(kBodySize, (size_.width - 2 * kMinMargin) / (kColumns * advance_per_point_));
    set_body(default_size_);
  }

 public:

  void begin(std::string_view title, std::span<const std::string>) override {
    title_ = std::string(trim_right(title));
    const std::string utf8 = platform::cp437_to_utf8(title_);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, utf8.c_str());
  }

  void line(std::string_view cp437) override {
    // The report's first line is its heading, which every page shows above the rule.
    const bool first = !seen_a_line_;
    seen_a_line_ = true;
    if (first && trim_right(cp437) == title_) return;
    if (part_ != Part::None) return;
    if (holding_) {
      held_.emplace_back(cp437);
      // More than the smallest size holds on one page: set what is held, the rest follows.
      if (static_cast<int>(held_.size()) > lines_per_page_at(kSmallestOnePage)) {
        set_body(kSmallestOnePage);
        release_held();
      }
      return;
    }
    set_line(cp437);
  }

  void row(std::span<const std::string>) override {}
  bool takes_rows() const override { return false; }
  bool sets_parts() const override { return true; }

  void page_break() override {
    end_part();
    set_held();
    // Breaks in a row, or one before the first line, give no empty page.
    if (page_open_ && lines_on_page_ > 0) finish_page();
  }

  void month(const CalendarMonth& m) override {
    if (page_open_) finish_page();
    cairo_pdf_surface_set_size(surface_, size_.height, size_.width);
    ++pages_;
    page_open_ = true;
    draw_page_frame(size_.height, size_.width, kMonthMargin);
    draw_month(m, size_.height, size_.width);
    finish_page();
    part_ = Part::Month;
  }

  void one_page() override {
    set_held();
    holding_ = true;
  }

  void label_sheet(const LabelSheet* sheet, int start) override {
    end_part();
    sheet_ = sheet != nullptr ? *sheet : default_label_sheet(paper_);
    if (start < 1 || start > sheet_.per_sheet())
      throw Failure(2, "corvprt: " + start_refused(sheet_, std::to_string(start)));
    if (page_open_) finish_page();
    // The sheet's own paper, whatever the report was asked on.
    const PageSize paper = page_size(sheet_.paper);
    turn_to(paper.width, paper.height);
    next_label_ = start - 1;
    labels_set_ = 0;
    part_ = Part::Labels;
    if (label_advance_[static_cast<unsigned char>('M')] == 0) measure_label_face();
  }

  void label(std::span<const std::string> lines) override {
    if (part_ != Part::Labels) return;
    if (next_label_ == sheet_.per_sheet()) {
      finish_page();
      next_label_ = 0;
    }
    if (!page_open_) {
      // A label sheet has neither title nor page number.
      open_page();
      lines_on_page_ = 1;
    }
    ++labels_set_;
    const int across = next_label_ % sheet_.across, down = next_label_ / sheet_.across;
    ++next_label_;
    draw_label(lines, sheet_.left + across * sheet_.pitch_x, sheet_.top + down * sheet_.pitch_y);
  }

  void table(std::span<const TableColumn> columns, bool may_turn) override {
    end_part();
    set_held();
    lay_out_table(columns, may_turn);
    part_ = Part::Table;
    heading_due_ = true;
  }

  void table_row(std::span<const std::string> cells) override {
    if (part_ != Part::Table) return;
    // Each cell's lines, wrapped inside its column.
    std::vector<std::vector<std::string>> lines(columns_.size());
    size_t height = 1;
    for (size_t c = 0; c < columns_.size() && c < cells.size(); ++c) {
      lines[c] = wrapped_cell(cells[c], columns_[c].width);
      height = std::max(height, lines[c].size());
    }
    make_room(static_cast<int>(height));
    use_font(regular_, body_size_);
    // Each line of the row as one run of characters, the cells padded to their columns: the
    // columns are whole characters apart.
    std::string run;
    for (size_t l = 0; l < height; ++l) {
      run.clear();
      for (size_t c = 0; c < columns_.size(); ++c) {
        if (l < lines[c].size()) run += lines[c][l];
        run.resize((c + 1 < columns_.size() ? columns_[c + 1].start : run.size() + 0), ' ');
      }
      show_columns(trim_right(run), table_left_, baseline(lines_on_page_ + static_cast<int>(l)),
                   body_advance_);
    }
    lines_on_page_ += static_cast<int>(height);
  }

  void table_group(std::string_view heading) override {
    if (part_ != Part::Table) return;
    // A blank line before it, unless it is first under the headings; and one row at least
    // after it on the same page.
    const bool first_on_page = !page_open_ || heading_due_ || lines_on_page_ == table_top_;
    make_room(first_on_page ? 2 : 3);
    if (lines_on_page_ > table_top_) ++lines_on_page_;
    use_font(bold_, body_size_);
    show_columns(fit(heading, table_width_, body_advance_), table_left_, baseline(lines_on_page_),
                 body_advance_);
    ++lines_on_page_;
  }

  void part_end() override { end_part(); }

  std::vector<std::string> notes() const override {
    std::vector<std::string> all = notes_;
    if (cut_lines_ > all.size())
      all.push_back("and " + std::to_string(cut_lines_ - all.size()) +
                    " more label lines cut to fit");
    return all;
  }

  void end() override {
    end_part();
    set_held();
    // A PDF needs a page: a report with no lines at all still shows its title.
    if (pages_ == 0) start_page();
    if (page_open_) finish_page();
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    check_status();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (out_.stream != nullptr) {
      if (!out_.stream->flush()) fail(std::generic_category().message(EIO));
      finished_ = true;
      return;
    }
    const bool flushed = std::fflush(out_.file) == 0;
    const int flush_error = errno;
    const bool closed = std::fclose(out_.file) == 0;
    const int close_error = errno;
    out_.file = nullptr;
    if (!flushed) fail(std::generic_category().message(flush_error));
    if (!closed) fail(std::generic_category().message(close_error));
    finished_ = true;
  }

 private:
  // The parts whose lines are skipped because they are set from a form of their own.
  enum class Part { None, Month, Labels, Table };

  void use_font(cairo_font_face_t* face, double size) {
    cairo_set_font_face(cr_, face);
    cairo_set_font_size(cr_, size);
    face_ = face;
  }

  // ---- the body's lines ----

  // The body set at `size` on the pages from the next on.
  void set_body(double size) {
    body_size_ = size;
    body_advance_ = size * advance_per_point_;
    leading_ = std::max(size, size * height_per_point_);
    // Smaller lines keep the left edge of the body's size.
    left_ = std::max(kMinMargin, (width_ - kColumns * default_size_ * advance_per_point_) / 2);
    first_baseline_ = kRuleY + 4 + size;
    lines_per_page_ = lines_per_page_at(size);
  }

  [[nodiscard]] int lines_per_page_at(double size) const {
    const double leading = std::max(size, size * height_per_point_);
    const double top = kRuleY + 4;
    return std::max(1, static_cast<int>((height_ - kBottomMargin - top) / leading));
  }

  [[nodiscard]] double baseline(int line) const {
    return first_baseline_ + offset_ + line * leading_;
  }

  void set_line(std::string_view cp437) {
    // Lines are at most 80 columns; a longer one goes on over the next line rather than past
    // the edge of the paper.
    do {
      const std::string_view part = cp437.substr(0, kColumns);
      cp437.remove_prefix(part.size());
      if (!page_open_) start_page();
      if (lines_on_page_ >= page_capacity_) {
        finish_page();
        start_page();
      }
      use_font(regular_, body_size_);
      show_columns(trim_right(part), left_, baseline(lines_on_page_), body_advance_);
      ++lines_on_page_;
    } while (!cp437.empty());
  }

  // The lines held for one page, set at the largest size (at most the body's) at which
  // they all fit on a page of their own, or at the smallest; the body's size after them.
  void set_held() {
    if (!holding_) return;
    double size = default_size_;
    const int n = static_cast<int>(held_.size());
    while (size - 0.25 >= kSmallestOnePage && lines_per_page_at(size) < n) size -= 0.25;
    set_body(size);
    release_held();
  }
  void release_held() {
    holding_ = false;
    for (const std::string& l : held_) set_line(l);
    held_.clear();
    held_.shrink_to_fit();
  }

  // Ends the part whose lines are skipped; later lines are set as lines again, at the body's
  // size, on the same page (a table's) or on the next (after labels).
  void end_part() {
    if (part_ == Part::Labels && page_open_) finish_page();
    if (part_ == Part::Labels || part_ == Part::Table) {
      turn_to(size_.width, size_.height, part_ == Part::Table && page_open_);
      set_body(default_size_);
    }
    part_ = Part::None;
  }

  // ---- tables ----

  struct Column {
    size_t width;  // characters
    double x;
    std::string heading;
    size_t start = 0;  // characters from the table's left edge
  };

  // The columns at the largest size, at most the body's, at which the table fits between the
  // margins, portrait or, where it may turn and needs it, landscape; below the smallest
  // size the widest columns give up characters.
  void lay_out_table(std::span<const TableColumn> columns, bool may_turn) {
    size_t chars = 0;
    columns_.clear();
    for (const TableColumn& c : columns) {
      columns_.push_back({c.width, 0, c.heading});
      chars += c.width;
    }
    chars += kTableGap * (columns_.empty() ? 0 : columns_.size() - 1);
    const auto size_for = [&](double page_width) {
      return std::min(default_size_, (page_width - 2 * kMinMargin) /
                                         (std::max<size_t>(chars, 1) * advance_per_point_));
    };
    const bool turn = may_turn && size_for(size_.width) < default_size_;
    const double page_width = turn ? size_.height : size_.width;
    if (turn != (width_ > height_)) {
      if (page_open_) finish_page();
      turn ? turn_to(size_.height, size_.width) : turn_to(size_.width, size_.height);
    }
    double size = size_for(page_width);
    if (size < kSmallestTable) {
      size = kSmallestTable;
      const auto room = static_cast<size_t>((page_width - 2 * kMinMargin) /
                                            (kSmallestTable * advance_per_point_));
      while (chars > room) {
        auto widest =
            std::max_element(columns_.begin(), columns_.end(),
                             [](const Column& a, const Column& b) { return a.width < b.width; });
        if (widest == columns_.end() || widest->width <= kNarrowestColumn) break;
        --widest->width;
        --chars;
      }
    }
    set_body(size);
    table_width_ = static_cast<double>(chars) * body_advance_;
    table_left_ = (width_ - table_width_) / 2;
    size_t at = 0;
    for (Column& c : columns_) {
      c.start = at;
      c.x = table_left_ + static_cast<double>(at) * body_advance_;
      at += c.width + kTableGap;
    }
  }

  // Starts a page where the next `lines` do not fit on this one; the headings at the top of
  // every page of the table.
  void make_room(int lines) {
    if (page_open_ && !heading_due_ && lines_on_page_ + lines > page_capacity_) finish_page();
    if (!page_open_) {
      start_page();
      heading_due_ = true;
    }
    if (heading_due_) {
      heading_due_ = false;
      use_font(bold_, body_size_);
      for (const Column& c : columns_)
        show_columns(fit(c.heading, c.width * body_advance_, body_advance_), c.x,
                     baseline(lines_on_page_), body_advance_);
      // The rule half a line under the headings, and the rows half a line lower than lines
      // would be: the page holds one line less.
      const double rule_y = baseline(lines_on_page_) + leading_ * 0.45;
      cairo_set_line_width(cr_, 0.5);
      cairo_move_to(cr_, table_left_, rule_y);
      cairo_line_to(cr_, table_left_ + table_width_, rule_y);
      cairo_stroke(cr_);
      offset_ += leading_ * 0.5;
      page_capacity_ -= 1;
      lines_on_page_ += 1;
      table_top_ = lines_on_page_;
      // A first row always goes under its headings.
      page_capacity_ = std::max(page_capacity_, lines_on_page_ + lines);
    }
  }

  // A cell's lines (a line feed between them), each cut into pieces of at most width
  // characters at its blanks, or where the width ends in a word longer than that.
  static std::vector<std::string> wrapped_cell(std::string_view cell, size_t width) {
    std::vector<std::string> out;
    while (true) {
      const size_t lf = cell.find('\n');
      std::string_view line = trim_right(cell.substr(0, lf));
      do {
        std::string_view piece = line.substr(0, std::min(line.size(), width));
        if (line.size() > width) {
          const size_t blank = line.rfind(' ', width);
          if (blank != std::string_view::npos && blank > 0)
            piece = trim_right(line.substr(0, blank));
          if (piece.empty()) piece = line.substr(0, width);
        }
        out.emplace_back(piece);
        line.remove_prefix(std::min(line.size(), piece.size()));
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      } while (!line.empty());
      if (lf == std::string_view::npos) break;
      cell.remove_prefix(lf + 1);
    }
    return out;
  }

  // ---- labels ----

  // The advance of each CP437 character of the label face, per point: a label line's width
  // is their sum, as cairo sets the text (it does not kern).
  void measure_label_face() {
    use_font(label_face_, 100);
    for (int c = 0; c < 256; ++c) {
      const std::string utf8 = platform::cp437_to_utf8(std::string(1, static_cast<char>(c)));
      cairo_text_extents_t e;
      cairo_text_extents(cr_, utf8.c_str(), &e);
      label_advance_[static_cast<size_t>(c)] = e.x_advance / 100;
    }
    if (label_advance_[static_cast<unsigned char>('M')] == 0)
      label_advance_[static_cast<unsigned char>('M')] = 0.8;
  }

  [[nodiscard]] double label_width(std::string_view cp437, double size) const {
    double w = 0;
    for (char c : cp437) w += label_advance_[static_cast<unsigned char>(c)];
    return w * size;
  }

  // One label's lines inside the label whose top left corner is (x, y): at the largest size
  // at which five lines fit its height, stepped down while a line is wider than the label,
  // and at the smallest size a line still too wide cut to what fits.
  void draw_label(std::span<const std::string> lines, double x, double y) {
    const double inner_w = sheet_.width - 2 * kLabelPadX;
    const double inner_h = sheet_.height - 2 * kLabelPadY;
    double size = std::min(kLabelSize, inner_h / (kLabelLines * kLabelLeading));
    size = std::floor(size / kLabelStep) * kLabelStep;
    const auto widest = [&](double s) {
      double w = 0;
      for (const std::string& l : lines) w = std::max(w, label_width(l, s));
      return w;
    };
    while (size - kLabelStep >= kSmallestLabelSize && widest(size) > inner_w) size -= kLabelStep;
    const double leading = size * kLabelLeading;
    const size_t n = std::min(lines.size(), kLabelLines);
    // The lines in the middle of the label's height.
    const double block = static_cast<double>(n) * leading;
    double base = y + (sheet_.height - block) / 2 + size * 0.95;
    use_font(label_face_, size);
    cairo_set_source_rgb(cr_, 0, 0, 0);
    for (size_t i = 0; i < n; ++i) {
      std::string_view line = lines[i];
      if (label_width(line, size) > inner_w) {
        while (!line.empty() && label_width(line, size) > inner_w) line.remove_suffix(1);
        line = trim_right(line);
        note_cut(lines, lines[i], line);
      }
      // Each character its face's advance further on, from the point cairo would start at
      // (it keeps its current point in 1/256 of a unit), as cairo sets the text.
      const auto on_grid = [](double v) { return std::round(v * 256) / 256; };
      double at = on_grid(x + kLabelPadX);
      const double line_base = on_grid(base);
      const auto x_of = [&](size_t c) {
        const double here = at;
        at += label_advance_[static_cast<unsigned char>(line[c])] * size;
        return here;
      };
      if (!show_run(line, line_base, x_of)) {
        const std::string utf8 = platform::cp437_to_utf8(line);
        cairo_move_to(cr_, x + kLabelPadX, base);
        cairo_show_text(cr_, utf8.c_str());
      }
      base += leading;
    }
  }

  void note_cut(std::span<const std::string> lines, std::string_view whole, std::string_view kept) {
    ++cut_lines_;
    if (notes_.size() >= kMostNotes) return;
    notes_.push_back("label " + std::to_string(labels_set_) + " (" +
                     platform::cp437_to_utf8(lines.empty() ? "" : lines[0]) +
                     "): a line too long for a " + std::string(sheet_.name) + " label was cut: \"" +
                     platform::cp437_to_utf8(whole) + "\" to \"" + platform::cp437_to_utf8(kept) +
                     "\"");
  }

  // ---- pages ----

  // Pages from the next on are width by height; with `keep`, the page open now stays as it is
  // (each page takes its size as it starts).
  void turn_to(double width, double height, bool keep = false) {
    if (width == width_ && height == height_) return;
    if (page_open_ && !keep) finish_page();
    width_ = width;
    height_ = height;
    if (!keep) set_body(body_size_);
  }

  // A new page of the size asked for last.
  void open_page() {
    cairo_pdf_surface_set_size(surface_, width_, height_);
    ++pages_;
    page_open_ = true;
    lines_on_page_ = 0;
    page_capacity_ = lines_per_page_;
    offset_ = 0;
  }

  // Shows CP437 text from (x, y), each character at its own column of width `advance`, so
  // that the columns of a layout hold even where the face lacks a glyph and its stand-in runs
  // wider. The text goes into the PDF with the glyphs, for copying and for text extraction.
  void show_columns(std::string_view cp437, double x, double y, double advance) {
    if (cp437.empty()) return;
    if (show_run(cp437, y, [&](size_t i) { return x + static_cast<double>(i) * advance; }))
      return;
    const std::string utf8 = platform::cp437_to_utf8(cp437);
    cairo_glyph_t* glyphs = nullptr;
    int glyph_count = 0;
    cairo_text_cluster_t* clusters = nullptr;
    int cluster_count = 0;
    cairo_text_cluster_flags_t flags{};
    const cairo_status_t status = cairo_scaled_font_text_to_glyphs(
        cairo_get_scaled_font(cr_), x, y, utf8.data(), static_cast<int>(utf8.size()), &glyphs,
        &glyph_count, &clusters, &cluster_count, &flags);
    if (status != CAIRO_STATUS_SUCCESS) fail(cairo_status_to_string(status));
    int glyph = 0;
    size_t byte = 0;
    int column = 0;
    for (int c = 0; c < cluster_count; ++c) {
      for (int g = 0; g < clusters[c].num_glyphs; ++g) {
        glyphs[glyph + g].x = x + column * advance;
        glyphs[glyph + g].y = y;
      }
      glyph += clusters[c].num_glyphs;
      // A column per character, whatever the length of its UTF-8 form.
      for (int b = 0; b < clusters[c].num_bytes; ++b)
        if ((static_cast<unsigned char>(utf8[byte + b]) & 0xC0) != 0x80) ++column;
      byte += clusters[c].num_bytes;
    }
    cairo_show_text_glyphs(cr_, utf8.data(), static_cast<int>(utf8.size()), glyphs, glyph_count,
                           clusters, cluster_count, flags);
    cairo_glyph_free(glyphs);
    cairo_text_cluster_free(clusters);
  }

  // Shows CP437 text in the face in use through its table of glyphs, character i at x_of(i)
  // (asked in order); false, and nothing shown, where a character is not a glyph of its own.
  // A long list or a sheet of labels is mostly this, and cairo's own lookup of the glyphs, a
  // character at a time, was much of it.
  template <class X>
  bool show_run(std::string_view cp437, double y, X x_of) {
    const GlyphTable& table = glyph_table();
    glyphs_.clear();
    clusters_.clear();
    text_.clear();
    bool bare = true;
    for (size_t i = 0; i < cp437.size(); ++i) {
      const auto b = static_cast<unsigned char>(cp437[i]);
      if (!table.single[b]) return false;
      bare = bare && table.bare[b];
      const std::string& utf8 = table.utf8[b];
      glyphs_.push_back({table.glyph[b], x_of(i), y});
      clusters_.push_back({static_cast<int>(utf8.size()), 1});
      text_ += utf8;
    }
    if (glyphs_.empty()) return true;
    if (bare) {
      cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
      return true;
    }
    cairo_show_text_glyphs(cr_, text_.data(), static_cast<int>(text_.size()), glyphs_.data(),
                           static_cast<int>(glyphs_.size()), clusters_.data(),
                           static_cast<int>(clusters_.size()), cairo_text_cluster_flags_t{});
    return true;
  }

  // The glyph of each CP437 character in a face, and the character as UTF-8; `single` where
  // the character is exactly one glyph.
  struct GlyphTable {
    std::array<unsigned long, 256> glyph{};
    std::array<bool, 256> single{};
    std::array<bool, 256> bare{};
    std::array<std::string, 256> utf8;
    bool made = false;
  };

  // The table of the face in use, made at its first use.
  const GlyphTable& glyph_table() {
    GlyphTable& t = face_ == bold_ ? bold_glyphs_ : face_ == label_face_ ? label_glyphs_ : regular_glyphs_;
    if (t.made) return t;
    t.made = true;
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr_);
    for (int c = 0; c < 256; ++c) {
      t.utf8[static_cast<size_t>(c)] = platform::cp437_to_utf8(std::string(1, static_cast<char>(c)));
      const std::string& u = t.utf8[static_cast<size_t>(c)];
      cairo_glyph_t* glyphs = nullptr;
      int glyph_count = 0;
      cairo_text_cluster_t* clusters = nullptr;
      int cluster_count = 0;
      cairo_text_cluster_flags_t flags{};
      if (cairo_scaled_font_text_to_glyphs(font, 0, 0, u.data(), static_cast<int>(u.size()),
                                           &glyphs, &glyph_count, &clusters, &cluster_count,
                                           &flags) == CAIRO_STATUS_SUCCESS &&
          glyph_count == 1 && cluster_count == 1) {
        t.glyph[static_cast<size_t>(c)] = glyphs[0].index;
        t.single[static_cast<size_t>(c)] = true;
      }
      cairo_glyph_free(glyphs);
      cairo_text_cluster_free(clusters);
    }
    // An ASCII character goes bare where no code point below it shares its glyph: the PDF
    // then names the glyph's text by the lowest code point the face maps to it, as cairo does.
    for (int c = 0x20; c < 0x7F; ++c) {
      const auto g = t.glyph[static_cast<size_t>(c)];
      bool first = t.single[static_cast<size_t>(c)] && g != 0;
      for (int below = 0; first && below < c; ++below) {
        const char ch = static_cast<char>(below);
        cairo_glyph_t* glyphs = nullptr;
        int glyph_count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0, 0, &ch, 1, &glyphs, &glyph_count, nullptr,
                                             nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            glyph_count == 1 && glyphs[0].index == g)
          first = false;
        cairo_glyph_free(glyphs);
      }
      t.bare[static_cast<size_t>(c)] = first;
    }
    return t;
  }

  // CP437 text cut to the characters that fit in width at the current font's advance.
  [[nodiscard]] static std::string_view fit(std::string_view cp437, double width, double advance) {
    const auto room = static_cast<size_t>(std::max(0.0, std::floor(width / advance + 1e-6)));
    return trim_right(cp437.substr(0, std::min(room, cp437.size())));
  }

  void start_page() {
    open_page();
    draw_page_frame(width_, height_, part_ == Part::Table ? table_left_ : left_);
  }
  // The title from left, its rule and the page number, on a page of width w and height h.
  void draw_page_frame(double w, double h, double left) {
    const double right = w - left;
    cairo_set_source_rgb(cr_, 0, 0, 0);
    use_font(bold_, kTitleSize);
    const double title_advance = kTitleSize * advance_per_point_;
    show_columns(fit(title_, right - left, title_advance), left, kTitleBaseline, title_advance);
    cairo_set_line_width(cr_, 0.5);
    cairo_move_to(cr_, left, kRuleY);
    cairo_line_to(cr_, right, kRuleY);
    cairo_stroke(cr_);
    const std::string number = "Page " + std::to_string(pages_);
    use_font(regular_, kFooterSize);
    const double footer_advance = kFooterSize * advance_per_point_;
    show_columns(number, (w - number.size() * footer_advance) / 2, h - kFooterBaseline,
                 footer_advance);
  }

  void finish_page() {
    cairo_show_page(cr_);
    page_open_ = false;
    lines_on_page_ = 0;
    check_status();
  }

  void draw_month(const CalendarMonth& m, double w, double h) {
    // The heading as the calendar screen titles the month: "MARCH 1991".
    std::string heading =
        m.month >= 1 && m.month <= 12 ? platform::cp437_upper(platform::month_name(m.month)) : "";
    heading += (heading.empty() ? "" : " ") + std::to_string(m.year);
    use_font(bold_, kMonthHeadingSize);
    const double heading_advance = kMonthHeadingSize * advance_per_point_;
    show_columns(heading, (w - heading.size() * heading_advance) / 2, kMonthHeadingBaseline,
                 heading_advance);

    // Which cell each day goes to: the weekday of the first of the month, as the calendar
    // counts it (Sunday first); a month the run time has no dates for shows an empty grid.
    const platform::Date first = platform::make_date(m.month, 1, m.year);
    const int first_weekday = first != 0 ? platform::weekday(first) : 0;
    int last_day = 0;
    for (size_t i = 0; i < m.days.size(); ++i) last_day = std::max(last_day, day_number(m, i));
    const int weeks = std::max(4, (first_weekday + last_day + 6) / 7);

    const double left = kMonthMargin;
    const double cell_w = (w - 2 * kMonthMargin) / 7;
    const double grid_top = kWeekdayTop + kWeekdayHeight;
    const double grid_bottom = h - kBottomMargin;
    const double cell_h = (grid_bottom - grid_top) / weeks;

    // Cells that hold no day of the month are shaded, as on the screen they are empty.
    cairo_set_source_rgb(cr_, 0.9, 0.9, 0.9);
    for (int cell = 0; cell < weeks * 7; ++cell) {
      const int n = cell - first_weekday + 1;
      if (n >= 1 && n <= last_day && has_day(m, n)) continue;
      cairo_rectangle(cr_, left + (cell % 7) * cell_w, grid_top + (cell / 7) * cell_h, cell_w,
                      cell_h);
    }
    cairo_fill(cr_);

    cairo_set_source_rgb(cr_, 0, 0, 0);
    use_font(bold_, kWeekdaySize);
    const double weekday_advance = kWeekdaySize * advance_per_point_;
    for (int d = 0; d < 7; ++d) {
      const std::string name = platform::cp437_upper(platform::weekday_name(d));
      show_columns(name, left + d * cell_w + (cell_w - name.size() * weekday_advance) / 2,
                   kWeekdayTop + kWeekdayHeight - 4, weekday_advance);
    }

    cairo_set_line_width(cr_, 0.5);
    for (int d = 1; d < 7; ++d) {
      cairo_move_to(cr_, left + d * cell_w, kWeekdayTop);
      cairo_line_to(cr_, left + d * cell_w, grid_bottom);
    }
    for (int r = 0; r <= weeks; ++r) {
      cairo_move_to(cr_, left, grid_top + r * cell_h);
      cairo_line_to(cr_, w - kMonthMargin, grid_top + r * cell_h);
    }
    cairo_stroke(cr_);
    cairo_set_line_width(cr_, 1);
    cairo_rectangle(cr_, left, kWeekdayTop, w - 2 * kMonthMargin, grid_bottom - kWeekdayTop);
    cairo_stroke(cr_);

    const double day_advance = kDaySize * advance_per_point_;
    const double mark_advance = kMarkSize * advance_per_point_;
    const double entry_advance = kEntrySize * advance_per_point_;
    for (size_t i = 0; i < m.days.size(); ++i) {
      const CalendarDay& day = m.days[i];
      const int n = day_number(m, i);
      if (n < 1 || n > 31) continue;
      const int cell = first_weekday + n - 1;
      const double x = left + (cell % 7) * cell_w + kCellPad;
      const double top = grid_top + (cell / 7) * cell_h;
      const double first_line = top + kCellPad + kDaySize * 0.8;

      use_font(bold_, kDaySize);
      show_columns(std::to_string(n), x, first_line, day_advance);

      std::string marks;
      if (day.appointments) marks = kAppointmentMark;
      if (day.open_tasks) marks += (marks.empty() ? "" : " ") + std::string(kTodoMark);
      if (!marks.empty()) {
        use_font(bold_, kMarkSize);
        show_columns(marks, x + cell_w - 2 * kCellPad - marks.size() * mark_advance, first_line,
                     mark_advance);
      }

      use_font(regular_, kEntrySize);
      const double first_entry = first_line + kEntryLeading + 1.5;
      // As many entries as the cell holds; where some are left, the last line says how many.
      const double room = top + cell_h - kCellPad - kEntrySize * 0.25 - first_entry;
      const size_t holds = room < 0 ? 0 : static_cast<size_t>(room / kEntryLeading) + 1;
      const size_t count = day.entries.size();
      const size_t shown = count <= holds ? count : holds == 0 ? 0 : holds - 1;
      double baseline = first_entry;
      for (size_t e = 0; e < shown; ++e) {
        show_columns(fit(day.entries[e], cell_w - 2 * kCellPad, entry_advance), x, baseline,
                     entry_advance);
        baseline += kEntryLeading;
      }
      if (shown < count && holds > 0) {
        use_font(bold_, kEntrySize);
        show_columns(more_entries(count - shown), x, baseline, entry_advance);
      }
    }
  }

  // The day of the month of m.days[i]: from its date, or from its place where the date is
  // missing.
  [[nodiscard]] static int day_number(const CalendarMonth& m, size_t i) {
    const platform::Date date = m.days[i].date;
    return date != 0 ? platform::split_date(date).day : static_cast<int>(i) + 1;
  }
  [[nodiscard]] static bool has_day(const CalendarMonth& m, int n) {
    for (size_t i = 0; i < m.days.size(); ++i)
      if (day_number(m, i) == n) return true;
    return false;
  }

  // Throws when cairo or the file has failed.
  void check_status() {
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (cr_ != nullptr) status = cairo_status(cr_);
    if (status == CAIRO_STATUS_SUCCESS && surface_ != nullptr)
      status = cairo_surface_status(surface_);
    if (out_.error != 0) fail(std::generic_category().message(out_.error));
    if (status != CAIRO_STATUS_SUCCESS) fail(cairo_status_to_string(status));
  }

  [[noreturn]] void fail(const std::string& why) {
    release();
    if (created_) remove_if_regular();
    finished_ = true;  // nothing left for the destructor to do
    throw Failure(1, "corvprt: cannot write " + path_.string() + ": " + why);
  }

  void release() {
    for (cairo_font_face_t* face : {regular_, bold_, label_face_})
      if (face != nullptr) cairo_font_face_destroy(face);
    regular_ = bold_ = label_face_ = nullptr;
    if (cr_ != nullptr) cairo_destroy(cr_);
    cr_ = nullptr;
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (out_.file != nullptr) std::fclose(out_.file);
    out_.file = nullptr;
  }

  void remove_if_regular() {
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }

  std::filesystem::path path_;
  Paper paper_;
  PageSize size_;                                       // the paper, portrait
  double width_ = size_.width, height_ = size_.height;  // the pages from the next on
  Output out_;
  bool created_ = false;
  bool finished_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_font_face_t* regular_ = nullptr;
  cairo_font_face_t* bold_ = nullptr;
  cairo_font_face_t* label_face_ = nullptr;
  cairo_font_face_t* face_ = nullptr;  // the one in use
  GlyphTable regular_glyphs_, bold_glyphs_, label_glyphs_;
  std::vector<cairo_glyph_t> glyphs_;  // the run being shown
  std::vector<cairo_text_cluster_t> clusters_;
  std::string text_;

  double advance_per_point_ = 0.6;
  double height_per_point_ = 1.2;
  double default_size_ = kBodySize;
  double body_size_ = kBodySize;
  double body_advance_ = 6;
  double left_ = kMinMargin;
  double leading_ = 12;
  double first_baseline_ = 0;
  int lines_per_page_ = 1;

  std::string title_;
  int pages_ = 0;
  bool page_open_ = false;
  int lines_on_page_ = 0;
  int page_capacity_ = 1;  // the lines this page holds
  double offset_ = 0;      // how much lower than lines_on_page_ says the next line goes
  bool seen_a_line_ = false;
  Part part_ = Part::None;

  bool holding_ = false;  // the lines of a one-page part, till its end
  std::vector<std::string> held_;

  std::vector<Column> columns_;
  double table_left_ = 0, table_width_ = 0;
  bool heading_due_ = false;
  int table_top_ = 0;  // the first line under the headings

  LabelSheet sheet_ = kLabelSheets[0];
  int next_label_ = 0;  // on this sheet, from 0
  long labels_set_ = 0;
  std::array<double, 256> label_advance_{};
  std::vector<std::string> notes_;
  size_t cut_lines_ = 0;
};

// Cairo and fontconfig keep the faces they have loaded, and fontconfig its configuration, in
// caches of their own for the life of the process. They are handed back at exit, when no sink
// is left, so that a leak check of the program finds only what is really lost.
struct FontCachesFreedAtExit {
  ~FontCachesFreedAtExit() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

void free_font_caches_at_exit() {
  static const FontCachesFreedAtExit font_caches;
}

}  // namespace

std::unique_ptr<ReportSink> make_pdf_sink(const std::filesystem::path& path, Paper paper) {
  free_font_caches_at_exit();
  return std::make_unique<PdfSink>(path, paper);
}

std::unique_ptr<ReportSink> make_pdf_sink(std::ostream& out, const std::string& shown,
                                          Paper paper) {
  free_font_caches_at_exit();
  return std::make_unique<PdfSink>(out, shown, paper);
}

}  // namespace corvane::corvprt
