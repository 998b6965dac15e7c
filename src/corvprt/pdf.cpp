// The PDF sink: a report set on A4 or Letter pages through cairo, in a monospaced face so that
// the 80-column layouts of the reports keep their columns, with the report's title at the top
// of every page and the page number at the foot. Pages go to the file as they fill; nothing
// of a finished page is kept, so a report of any length runs in the same memory.
//
// The month calendar is drawn as a grid on a landscape page of its own. The report gives the
// same month as text lines right after it, for the text outputs; here they would only repeat
// the grid, so they are skipped up to the next page break, month or the end.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "corvprt/data_dir.h"
#include "corvprt/report.h"
#include "platform/io/cp437.h"
#include "platform/ui/datetime.h"

namespace corvane::corvprt {

namespace {

constexpr const char* kFace = "DejaVu Sans Mono";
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
constexpr double kFooterBaseline = 26;  // from the bottom of the page
constexpr double kBottomMargin = 48;    // no body line reaches below this, from the bottom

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

// Where cairo's output goes: the file, and the first error met while writing it.
struct Output {
  std::FILE* file = nullptr;
  int error = 0;  // errno of the first failed write
};

cairo_status_t write_to_file(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<Output*>(closure);
  if (out->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  if (std::fwrite(data, 1, length, out->file) != length) {
    out->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

class PdfSink final : public ReportSink {
 public:
  PdfSink(const std::filesystem::path& path, Paper paper) : path_(path), size_(page_size(paper)) {
    errno = 0;
    out_.file = std::fopen(path.c_str(), "wb");
    if (out_.file == nullptr) fail(std::generic_category().message(errno != 0 ? errno : EIO));
    created_ = true;
    surface_ = cairo_pdf_surface_create_for_stream(write_to_file, &out_, size_.width, size_.height);
    cr_ = cairo_create(surface_);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "corvprt");
    regular_ = cairo_toy_font_face_create(kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    bold_ = cairo_toy_font_face_create(kFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    check_status();

    // The face's advance decides the body size: 10 points where 80 columns fit between the
    // margins at it, smaller where they would not (a substitute face that runs wider).
    // Measured at a large size, where rounded metrics would not show.
    use_font(regular_, 100);
    cairo_text_extents_t m;
    cairo_text_extents(cr_, "M", &m);
    advance_per_point_ = m.x_advance > 0 ? m.x_advance / 100 : 0.6;
    body_size_ =
        std::min(kBodySize, (size_.width - 2 * kMinMargin) / (kColumns * advance_per_point_));
    body_advance_ = body_size_ * advance_per_point_;
    left_ = (size_.width - kColumns * body_advance_) / 2;
    // Lines as close as the face's own line height, so that the vertical box characters of
    // one line meet those of the next, as on the screen.
    use_font(regular_, body_size_);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    leading_ = std::max(body_size_, fe.ascent + fe.descent);
    first_baseline_ = kRuleY + 4 + body_size_;
    lines_per_page_ = std::max(
        1, static_cast<int>((size_.height - kBottomMargin - (first_baseline_ - body_size_)) /
                            leading_));
  }

  ~PdfSink() override {
    release();
    // A report that stopped half way leaves no half-written file behind. Only a file made
    // here is removed: a path such as /dev/stdout is not ours to delete.
    if (!finished_ && created_) remove_if_regular();
  }

  PdfSink(const PdfSink&) = delete;
  PdfSink& operator=(const PdfSink&) = delete;

  void begin(std::string_view title, std::span<const std::string>) override {
    title_ = std::string(trim_right(title));
    const std::string utf8 = platform::cp437_to_utf8(title_);
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_TITLE, utf8.c_str());
  }

  void line(std::string_view cp437) override {
    if (skipping_month_lines_) return;
    // Lines are at most 80 columns; a longer one goes on over the next line rather than past
    // the edge of the paper.
    do {
      const std::string_view part = cp437.substr(0, kColumns);
      cp437.remove_prefix(part.size());
      if (!page_open_) start_page();
      if (lines_on_page_ == lines_per_page_) {
        finish_page();
        start_page();
      }
      use_font(regular_, body_size_);
      show_columns(trim_right(part), left_, first_baseline_ + lines_on_page_ * leading_,
                   body_advance_);
      ++lines_on_page_;
    } while (!cp437.empty());
  }

  void row(std::span<const std::string>) override {}

  void page_break() override {
    skipping_month_lines_ = false;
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
    cairo_pdf_surface_set_size(surface_, size_.width, size_.height);
    skipping_month_lines_ = true;
  }

  void end() override {
    skipping_month_lines_ = false;
    // A PDF needs a page: a report with no lines at all still shows its title.
    if (pages_ == 0) start_page();
    if (page_open_) finish_page();
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    check_status();
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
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
  void use_font(cairo_font_face_t* face, double size) {
    cairo_set_font_face(cr_, face);
    cairo_set_font_size(cr_, size);
  }

  // Shows CP437 text from (x, y), each character at its own column of width `advance`, so
  // that the columns of a layout hold even where the face lacks a glyph and its stand-in runs
  // wider. The text goes into the PDF with the glyphs, for copying and for text extraction.
  void show_columns(std::string_view cp437, double x, double y, double advance) {
    if (cp437.empty()) return;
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

  // CP437 text cut to the characters that fit in width at the current font's advance.
  [[nodiscard]] std::string_view fit(std::string_view cp437, double width, double advance) const {
    const auto room = static_cast<size_t>(std::max(0.0, std::floor(width / advance)));
    return trim_right(cp437.substr(0, std::min(room, cp437.size())));
  }

  void start_page() {
    ++pages_;
    page_open_ = true;
    lines_on_page_ = 0;
    draw_page_frame(size_.width, size_.height, left_);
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
      double baseline = first_line + kEntryLeading + 1.5;
      for (const std::string& entry : day.first) {
        if (baseline + kEntrySize * 0.25 > top + cell_h - kCellPad) break;
        show_columns(fit(entry, cell_w - 2 * kCellPad, entry_advance), x, baseline, entry_advance);
        baseline += kEntryLeading;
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
    if (regular_ != nullptr) cairo_font_face_destroy(regular_);
    if (bold_ != nullptr) cairo_font_face_destroy(bold_);
    regular_ = bold_ = nullptr;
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
  PageSize size_;
  Output out_;
  bool created_ = false;
  bool finished_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_font_face_t* regular_ = nullptr;
  cairo_font_face_t* bold_ = nullptr;

  double advance_per_point_ = 0.6;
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
  bool skipping_month_lines_ = false;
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

}  // namespace

std::unique_ptr<ReportSink> make_pdf_sink(const std::filesystem::path& path, Paper paper) {
  static const FontCachesFreedAtExit font_caches;
  return std::make_unique<PdfSink>(path, paper);
}

}  // namespace corvane::corvprt
