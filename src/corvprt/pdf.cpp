// The PDF sink: a report set on A4 or Letter pages (pdf_document.h), in a monospaced face so that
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
#include "corvprt/pdf_document.h"
#include "corvprt/report.h"
#include "corvprt/truetype.h"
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

// Where the PDF goes: the file, or a stream the caller holds, and the first error met
// while writing it.
struct Output {
  std::FILE* file = nullptr;
  std::ostream* stream = nullptr;
  int error = 0;  // errno of the first failed write

  bool write(std::string_view bytes) {
    if (error != 0) return false;
    if (stream != nullptr) {
      stream->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!*stream) error = EIO;
    } else if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      error = errno != 0 ? errno : EIO;
    }
    return error == 0;
  }
};

// The file of the face fontconfig gives for a family, regular or bold, read whole; a face
// that is not TrueType, or none at all, fails the report before it starts.
TrueTypeFace load_face(const char* family, bool bold) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  int index = 0;
  FcChar8* path = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
    file = reinterpret_cast<const char*>(path);
  if (match != nullptr) FcPatternGetInteger(match, FC_INDEX, 0, &index);
  if (match != nullptr) FcPatternDestroy(match);
  const std::string name = std::string(family) + (bold ? " Bold" : "");
  if (file.empty()) throw Failure(1, "corvprt: no font for " + name + " (fonts-dejavu-core)");
  try {
    return TrueTypeFace::load(file, index);
  } catch (const std::exception& e) {
    throw Failure(1, "corvprt: cannot use the font for " + name + ": " + e.what());
  }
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
    try {
      start();
    } catch (...) {
      // No face to set the report in: the file just made goes again.
      release();
      remove_if_regular();
      throw;
    }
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
    doc_ = std::make_unique<PdfDocument>([this](std::string_view b) { return out_.write(b); });
    doc_->set_creator("corvprt");
    regular_face_ = std::make_unique<TrueTypeFace>(load_face(kFace, false));
    bold_face_ = std::make_unique<TrueTypeFace>(load_face(kFace, true));
    regular_ = doc_->add_face(*regular_face_);
    bold_ = doc_->add_face(*bold_face_);

    // The face's advance decides the body size: 10 points where 80 columns fit between the
    // margins at it, smaller where they would not (a substitute face that runs wider).
    const double m = doc_->advance(regular_, 'M');
    advance_per_point_ = m > 0 ? m : 0.6;
    // Lines as close as the face's own line height, so that the vertical box characters of
    // one line meet those of the next, as on the screen.
    height_per_point_ = std::max(1.0, doc_->line_height(regular_));
    default_size_ =
        std::min(kBodySize, (size_.width - 2 * kMinMargin) / (kColumns * advance_per_point_));
    set_body(default_size_);
  }

 public:

  void begin(std::string_view title, std::span<const std::string>) override {
    title_ = std::string(trim_right(title));
    doc_->set_title(platform::cp437_to_utf8(title_));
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
    doc_->begin_page(size_.height, size_.width);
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
    if (!measured_label_face_) measure_label_face();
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
    // Most rows are one line, every cell inside its column.
    const size_t n = std::min(columns_.size(), cells.size());
    bool one_line = true;
    for (size_t c = 0; c < n && one_line; ++c)
      one_line = cells[c].find('\n') == std::string::npos &&
                 trim_right(cells[c]).size() <= columns_[c].width;
    if (one_line) {
      make_room(1);
      use_font(regular_, body_size_);
      run_.clear();
      for (size_t c = 0; c < n; ++c) {
        run_ += trim_right(cells[c]);
        if (c + 1 < n) run_.resize(columns_[c + 1].start, ' ');
      }
      show_columns(trim_right(run_), table_left_, baseline(lines_on_page_));
      ++lines_on_page_;
      return;
    }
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
      show_columns(trim_right(run), table_left_, baseline(lines_on_page_ + static_cast<int>(l)));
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
    show_columns(fit(heading, table_width_, body_advance_), table_left_, baseline(lines_on_page_));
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
    const bool written = doc_->finish();
    doc_.reset();
    if (!written) fail(std::generic_category().message(out_.error != 0 ? out_.error : EIO));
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

  void use_font(int face, double size) {
    face_ = face;
    font_size_ = size;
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
      show_columns(trim_right(part), left_, baseline(lines_on_page_));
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
                     baseline(lines_on_page_));
      // The rule half a line under the headings, and the rows half a line lower than lines
      // would be: the page holds one line less.
      const double rule_y = baseline(lines_on_page_) + leading_ * 0.45;
      doc_->set_line_width(0.5);
      doc_->move_to(table_left_, rule_y);
      doc_->line_to(table_left_ + table_width_, rule_y);
      doc_->stroke();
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

  // The advance of each CP437 character of the label face in the face's units: a label
  // line's width is their sum, as the text is set (without kerning). Whole numbers, so that
  // a hundred thousand labels are measured fast and a line's width comes out the same however
  // it is added up.
  void measure_label_face() {
    if (label_ < 0) {
      label_face_ = std::make_unique<TrueTypeFace>(load_face(kLabelFace, false));
      label_ = doc_->add_face(*label_face_);
    }
    label_point_per_unit_ = doc_->point_per_unit(label_);
    for (int c = 0; c < 256; ++c)
      label_units_[static_cast<size_t>(c)] =
          doc_->advance_units(label_, static_cast<unsigned char>(c));
    if (label_units_[static_cast<unsigned char>('M')] == 0) {
      label_units_[static_cast<unsigned char>('M')] = 800;
      label_point_per_unit_ = 0.001;
    }
    measured_label_face_ = true;
  }

  // A line's width at one point.
  [[nodiscard]] double label_width(std::string_view cp437) const {
    long units = 0;
    for (char c : cp437) units += label_units_[static_cast<unsigned char>(c)];
    return static_cast<double>(units) * label_point_per_unit_;
  }

  // One label's lines inside the label whose top left corner is (x, y): at the largest size
  // at which five lines fit its height, stepped down while a line is wider than the label,
  // and at the smallest size a line still too wide cut to what fits.
  void draw_label(std::span<const std::string> lines, double x, double y) {
    const double inner_w = sheet_.width - 2 * kLabelPadX;
    const double inner_h = sheet_.height - 2 * kLabelPadY;
    double size = std::min(kLabelSize, inner_h / (kLabelLines * kLabelLeading));
    size = std::floor(size / kLabelStep) * kLabelStep;
    // Each line measured at one point, once: a width goes with the size.
    widths_.clear();
    double widest = 0;
    for (const std::string& l : lines) {
      widths_.push_back(label_width(l));
      widest = std::max(widest, widths_.back());
    }
    while (size - kLabelStep >= kSmallestLabelSize && widest * size > inner_w) size -= kLabelStep;
    const double leading = size * kLabelLeading;
    const size_t n = std::min(lines.size(), kLabelLines);
    // The lines in the middle of the label's height.
    const double block = static_cast<double>(n) * leading;
    double base = y + (sheet_.height - block) / 2 + size * 0.95;
    use_font(label_, size);
    doc_->set_gray(0);
    for (size_t i = 0; i < n; ++i) {
      std::string_view line = lines[i];
      if (widths_[i] * size > inner_w) {
        while (!line.empty() && label_width(line) * size > inner_w) line.remove_suffix(1);
        line = trim_right(line);
        note_cut(lines, lines[i], line);
      }
      show_columns(line, x + kLabelPadX, base);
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
    doc_->begin_page(width_, height_);
    ++pages_;
    page_open_ = true;
    lines_on_page_ = 0;
    page_capacity_ = lines_per_page_;
    offset_ = 0;
  }

  // Shows CP437 text from (x, y) in the face in use, each character its advance after the
  // last: in the monospaced faces, each at its own column.
  void show_columns(std::string_view cp437, double x, double y) {
    doc_->show(face_, font_size_, x, y, cp437);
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
    doc_->set_gray(0);
    use_font(bold_, kTitleSize);
    const double title_advance = kTitleSize * advance_per_point_;
    show_columns(fit(title_, right - left, title_advance), left, kTitleBaseline);
    doc_->set_line_width(0.5);
    doc_->move_to(left, kRuleY);
    doc_->line_to(right, kRuleY);
    doc_->stroke();
    const std::string number = "Page " + std::to_string(pages_);
    use_font(regular_, kFooterSize);
    const double footer_advance = kFooterSize * advance_per_point_;
    show_columns(number, (w - number.size() * footer_advance) / 2, h - kFooterBaseline);
  }

  void finish_page() {
    doc_->end_page();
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
    show_columns(heading, (w - heading.size() * heading_advance) / 2, kMonthHeadingBaseline);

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
    doc_->set_gray(0.9);
    for (int cell = 0; cell < weeks * 7; ++cell) {
      const int n = cell - first_weekday + 1;
      if (n >= 1 && n <= last_day && has_day(m, n)) continue;
      doc_->rectangle(left + (cell % 7) * cell_w, grid_top + (cell / 7) * cell_h, cell_w, cell_h);
    }
    doc_->fill();

    doc_->set_gray(0);
    use_font(bold_, kWeekdaySize);
    const double weekday_advance = kWeekdaySize * advance_per_point_;
    for (int d = 0; d < 7; ++d) {
      const std::string name = platform::cp437_upper(platform::weekday_name(d));
      show_columns(name, left + d * cell_w + (cell_w - name.size() * weekday_advance) / 2,
                   kWeekdayTop + kWeekdayHeight - 4);
    }

    doc_->set_line_width(0.5);
    for (int d = 1; d < 7; ++d) {
      doc_->move_to(left + d * cell_w, kWeekdayTop);
      doc_->line_to(left + d * cell_w, grid_bottom);
    }
    for (int r = 0; r <= weeks; ++r) {
      doc_->move_to(left, grid_top + r * cell_h);
      doc_->line_to(w - kMonthMargin, grid_top + r * cell_h);
    }
    doc_->stroke();
    doc_->set_line_width(1);
    doc_->rectangle(left, kWeekdayTop, w - 2 * kMonthMargin, grid_bottom - kWeekdayTop);
    doc_->stroke();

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
      show_columns(std::to_string(n), x, first_line);

      std::string marks;
      if (day.appointments) marks = kAppointmentMark;
      if (day.open_tasks) marks += (marks.empty() ? "" : " ") + std::string(kTodoMark);
      if (!marks.empty()) {
        use_font(bold_, kMarkSize);
        show_columns(marks, x + cell_w - 2 * kCellPad - marks.size() * mark_advance, first_line);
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
        show_columns(fit(day.entries[e], cell_w - 2 * kCellPad, entry_advance), x, baseline);
        baseline += kEntryLeading;
      }
      if (shown < count && holds > 0) {
        use_font(bold_, kEntrySize);
        show_columns(more_entries(count - shown), x, baseline);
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

  // Throws when the file has failed.
  void check_status() {
    if (out_.error != 0) fail(std::generic_category().message(out_.error));
    if (doc_ != nullptr && !doc_->ok()) fail(std::generic_category().message(EIO));
  }

  [[noreturn]] void fail(const std::string& why) {
    release();
    if (created_) remove_if_regular();
    finished_ = true;  // nothing left for the destructor to do
    throw Failure(1, "corvprt: cannot write " + path_.string() + ": " + why);
  }

  void release() {
    doc_.reset();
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
  std::unique_ptr<PdfDocument> doc_;
  std::unique_ptr<TrueTypeFace> regular_face_, bold_face_, label_face_;
  int regular_ = -1, bold_ = -1, label_ = -1;  // the faces in the document
  int face_ = -1;                              // the one in use, and its size
  double font_size_ = kBodySize;
  std::string run_;  // the line of a table's row being set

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
  std::array<int, 256> label_units_{};
  std::vector<double> widths_;  // of the label's lines being set, at one point
  double label_point_per_unit_ = 0.001;
  bool measured_label_face_ = false;
  std::vector<std::string> notes_;
  size_t cut_lines_ = 0;
};

// Fontconfig keeps its configuration and what it has read of the fonts in caches of its own
// for the life of the process. They are handed back at exit, when no sink is left, so that a
// leak check of the program finds only what is really lost.
struct FontCachesFreedAtExit {
  ~FontCachesFreedAtExit() { FcFini(); }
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
