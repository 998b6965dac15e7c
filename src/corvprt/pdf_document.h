// A PDF file written page by page. Each page's content goes to the file when the page ends
// (deflated by a second thread while the next page is set), so a document of any length
// runs in the same memory. Text is CP437, one byte a character, in TrueType faces embedded
// with only the glyphs the document shows, and mapped back to Unicode for readers that
// take the text out. Positions are in points from the top left corner of the page.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::corvprt {

class TrueTypeFace;

class PdfDocument {
 public:
  // Where the bytes go: false when they could not be written; nothing more is written then.
  using Writer = std::function<bool(std::string_view)>;

  explicit PdfDocument(Writer write);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // A face to show text in, by the number returned; it must outlive the document.
  int add_face(const TrueTypeFace& face);
  // The advance of a CP437 character in a face, per point of the size it is set at.
  [[nodiscard]] double advance(int face, unsigned char cp437) const;
  // The same in the face's own units, whole numbers that add up exactly, and the size of a
  // unit per point.
  [[nodiscard]] int advance_units(int face, unsigned char cp437) const;
  [[nodiscard]] double point_per_unit(int face) const;
  // The face's line height (ascent and descent together) per point.
  [[nodiscard]] double line_height(int face) const;

  void set_title(std::string_view utf8) { title_ = utf8; }
  void set_creator(std::string_view utf8) { creator_ = utf8; }

  void begin_page(double width, double height);
  // CP437 text from x on the baseline y, each character its face's advance after the last.
  void show(int face, double size, double x, double y, std::string_view cp437);
  void set_gray(double level);  // 0 is black; for text, lines and fills
  void set_line_width(double width);
  void move_to(double x, double y);
  void line_to(double x, double y);
  void rectangle(double x, double y, double width, double height);
  void stroke();
  void fill();
  void end_page();
  [[nodiscard]] bool page_open() const { return page_open_; }

  // The fonts, the page tree and the cross-reference table. False where a write failed,
  // now or on an earlier page.
  [[nodiscard]] bool finish();
  // False once a write has failed.
  [[nodiscard]] bool ok() const;

 private:
  struct Face {
    const TrueTypeFace* face;
    std::array<uint16_t, 256> glyph{};
    std::array<double, 256> width{};  // in thousandths of the size
    std::array<bool, 256> used{};
  };
  struct Page {
    int content_id, page_id;
    double width, height;
    std::string content;
  };

  int new_object() { return next_id_++; }
  void end_text();
  void position(double x, double pdf_y);
  void number(double v);
  void point(double x, double y);

  struct Deflater;

  void work();  // the second thread: pages deflated and written in order
  bool put(std::string_view bytes);
  void mark(int id);  // the object starts here
  void object(int id, std::string_view body);
  void stream_object(int id, std::string_view dictionary, std::string_view data, bool deflate);
  void write_face(size_t index, int font_id, int cmap_id);
  void stop_worker(bool drain);

  Writer write_;
  std::string title_, creator_;
  std::vector<Face> faces_;
  std::vector<int> page_ids_;
  int next_id_ = 1;
  int pages_id_ = 0, resources_id_ = 0;

  // The page being set.
  bool page_open_ = false;
  Page page_{};
  double page_height_ = 0;
  std::string content_;
  bool in_text_ = false;
  double text_x_ = 0, text_y_ = 0;  // the start of the text line, as the reader has it
  double leading_ = 0;              // the text's leading (TL) on this page
  double last_dy_ = 0;              // how far down the last line went from the one before
  int font_ = -1;
  double font_size_ = 0;
  double gray_ = 0, line_width_ = 1;

  // Shared with the second thread.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Page> queue_;
  bool stopping_ = false;
  bool failed_ = false;
  bool worker_waits_ = false, setter_waits_ = false;  // who is in changed_.wait
  std::thread worker_;
  // Only the writing thread's (the second, then this one after it has stopped).
  uint64_t written_ = 0;
  std::vector<uint64_t> offsets_;  // by object number
  std::unique_ptr<Deflater> deflater_;
  std::string deflated_;
};

}  // namespace corvane::corvprt
