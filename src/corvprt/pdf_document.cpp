#include "corvprt/pdf_document.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "corvprt/truetype.h"
#include "platform/io/cp437.h"

namespace corvane::corvprt {

namespace {

// Pages waiting for the second thread; past this the first thread waits for it. The second
// is woken for a few pages at a time: a page is little work, and a wake for each was much of
// its cost.
constexpr size_t kMostWaiting = 16;
constexpr size_t kWakeFor = 4;

// Streams are deflated at zlib's fastest level: page content this regular loses little by
// it, and the higher levels took longer than setting the pages.
constexpr int kDeflateLevel = 1;

void append_number(std::string& out, double v) {
  long long m = std::llround(v * 1000);
  if (m < 0) {
    out += '-';
    m = -m;
  }
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, m / 1000).ptr;
  if (const long long frac = m % 1000; frac != 0) {
    *end++ = '.';
    *end++ = static_cast<char>('0' + frac / 100);
    if (frac % 100 != 0) *end++ = static_cast<char>('0' + frac / 10 % 10);
    if (frac % 10 != 0) *end++ = static_cast<char>('0' + frac % 10);
  }
  out.append(buf, end);
}

// The bytes a string in a content stream writes with a backslash before them.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> e{};
  for (const unsigned char c : {'(', ')', '\\', '\r', '\n'}) e[c] = true;
  return e;
}();

// The reader's value of a number written by append_number.
double as_written(double v) {
  return static_cast<double>(std::llround(v * 1000)) / 1000;
}

void append_hex(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int d = digits - 1; d >= 0; --d) out += kHex[(value >> (4 * d)) & 0xF];
}

// A text as a PDF text string: UTF-16BE with its byte order mark, in hex.
std::string text_string(std::string_view utf8) {
  std::string out = "<FEFF";
  while (!utf8.empty()) {
    char32_t c = 0;
    const size_t n = platform::decode_utf8(utf8, c);
    utf8.remove_prefix(n == 0 ? 1 : n);
    if (n == 0) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      append_hex(out, 0xD800 + static_cast<unsigned>(c >> 10), 4);
      append_hex(out, 0xDC00 + static_cast<unsigned>(c & 0x3FF), 4);
    } else {
      append_hex(out, static_cast<unsigned>(c), 4);
    }
  }
  return out + ">";
}

// The CMap that takes each byte of a string as one character, its own number.
constexpr std::string_view kByteCMap =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
    "/CMapName /Corvane-OneByte def\n"
    "/CMapType 1 def\n"
    "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
    "1 begincidrange\n<00> <FF> 0\nendcidrange\n"
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\nend\n";

bool deflate_into(z_stream& z, std::string_view in, std::string& out) {
  if (deflateReset(&z) != Z_OK || in.size() > (1u << 30)) return false;
  const uLong bound = deflateBound(&z, static_cast<uLong>(in.size()));
  if (bound > (1u << 31)) return false;
  out.resize(bound);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out > bound) return false;
  out.resize(static_cast<size_t>(z.total_out));
  return true;
}

}  // namespace

struct PdfDocument::Deflater {
  z_stream z{};
  bool ready = false;
  explicit Deflater(int level) { ready = deflateInit(&z, level) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

PdfDocument::PdfDocument(Writer write)
    : write_(std::move(write)), deflater_(std::make_unique<Deflater>(kDeflateLevel)) {
  pages_id_ = new_object();
  resources_id_ = new_object();
  put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  worker_ = std::thread([this] { work(); });
}

// A document given up half way: the pages still waiting are not written.
PdfDocument::~PdfDocument() { stop_worker(false); }

void PdfDocument::stop_worker(bool drain) {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    if (!drain) queue_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool PdfDocument::ok() const {
  const std::lock_guard lock(mutex_);
  return !failed_;
}

int PdfDocument::add_face(const TrueTypeFace& face) {
  Face f{&face};
  const double per_unit = 1000.0 / std::max<uint16_t>(1, face.units_per_em());
  for (int c = 0; c < 256; ++c) {
    const auto byte = static_cast<uint8_t>(c);
    f.glyph[byte] = face.glyph_of(platform::cp437_to_unicode(byte));
    f.width[byte] = face.advance(f.glyph[byte]) * per_unit;
  }
  faces_.push_back(f);
  return static_cast<int>(faces_.size()) - 1;
}

double PdfDocument::advance(int face, unsigned char cp437) const {
  return faces_[static_cast<size_t>(face)].width[cp437] / 1000;
}

int PdfDocument::advance_units(int face, unsigned char cp437) const {
  const Face& f = faces_[static_cast<size_t>(face)];
  return f.face->advance(f.glyph[cp437]);
}

double PdfDocument::point_per_unit(int face) const {
  return 1.0 / std::max<uint16_t>(1, faces_[static_cast<size_t>(face)].face->units_per_em());
}

double PdfDocument::line_height(int face) const {
  const TrueTypeFace& f = *faces_[static_cast<size_t>(face)].face;
  return (f.ascent() - f.descent()) / static_cast<double>(std::max<uint16_t>(1, f.units_per_em()));
}

// ---- the page being set ----

void PdfDocument::begin_page(double width, double height) {
  if (page_open_) end_page();
  page_open_ = true;
  page_height_ = height;
  content_.clear();
  in_text_ = false;
  font_ = -1;
  leading_ = last_dy_ = 0;
  gray_ = 0;
  line_width_ = 1;
  page_ = Page{new_object(), new_object(), width, height, {}};
  page_ids_.push_back(page_.page_id);
}

void PdfDocument::end_text() {
  if (!in_text_) return;
  content_ += "ET\n";
  in_text_ = false;
}

void PdfDocument::number(double v) {
  append_number(content_, v);
  content_ += ' ';
}

void PdfDocument::point(double x, double y) {
  number(x);
  number(page_height_ - y);
}

void PdfDocument::position(double x, double pdf_y) {
  // From the start of the last line, as the reader has it: what it adds up is what was
  // written, so nothing drifts down a page.
  const double dx = as_written(x - text_x_), dy = as_written(pdf_y - text_y_);
  if (dx == 0 && dy < 0 && dy == -leading_) {
    // The next line as far down as the last: most lines of a page.
    content_ += "T*\n";
  } else if (dx == 0 && dy < 0 && dy == last_dy_) {
    // The second line of a run of evenly spaced ones: the spacing is the text's leading.
    number(-dy);
    content_ += "TL T*\n";
    leading_ = -dy;
  } else {
    number(dx);
    number(dy);
    content_ += "Td\n";
  }
  last_dy_ = dy;
  text_x_ += dx;
  text_y_ += dy;
}

void PdfDocument::show(int face, double size, double x, double y, std::string_view cp437) {
  if (cp437.empty()) return;
  if (!in_text_) {
    content_ += "BT\n";
    in_text_ = true;
    text_x_ = text_y_ = 0;
  }
  if (face != font_ || size != font_size_) {
    content_ += "/F";
    append_number(content_, face);
    content_ += ' ';
    number(size);
    content_ += "Tf\n";
    font_ = face;
    font_size_ = size;
  }
  position(x, page_height_ - y);
  Face& f = faces_[static_cast<size_t>(face)];
  content_ += '(';
  // The string as it stands but for the bytes that must be escaped in it (the parentheses
  // of phone numbers, mostly), in the one pass that marks the characters used: the runs
  // between them are copied whole.
  const auto* p = reinterpret_cast<const unsigned char*>(cp437.data());
  const size_t n = cp437.size();
  bool* used = f.used.data();
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    used[p[i]] = true;
    if (!kEscaped[p[i]]) [[likely]]
      continue;
    content_.append(cp437.data() + from, i - from);
    content_ += '\\';
    // A line end inside a string would be read as a line feed, whichever it was.
    content_ += p[i] == '\r' ? 'r' : p[i] == '\n' ? 'n' : static_cast<char>(p[i]);
    from = i + 1;
  }
  content_.append(cp437.data() + from, n - from);
  content_ += ")Tj\n";
}

void PdfDocument::set_gray(double level) {
  if (level == gray_) return;
  gray_ = level;
  number(level);
  content_ += "g ";
  number(level);
  content_ += "G\n";
}

void PdfDocument::set_line_width(double width) {
  if (width == line_width_) return;
  end_text();
  line_width_ = width;
  number(width);
  content_ += "w\n";
}

void PdfDocument::move_to(double x, double y) {
  end_text();
  point(x, y);
  content_ += "m\n";
}

void PdfDocument::line_to(double x, double y) {
  end_text();
  point(x, y);
  content_ += "l\n";
}

void PdfDocument::rectangle(double x, double y, double width, double height) {
  end_text();
  point(x, y + height);
  number(width);
  number(height);
  content_ += "re\n";
}

void PdfDocument::stroke() {
  end_text();
  content_ += "S\n";
}

void PdfDocument::fill() {
  end_text();
  content_ += "f\n";
}

void PdfDocument::end_page() {
  if (!page_open_) return;
  end_text();
  page_open_ = false;
  const size_t room = content_.capacity();
  page_.content = std::move(content_);
  content_ = std::string();
  content_.reserve(room);
  // The content and the page go to the file together, in the order the pages came.
  // Each side wakes the other only where it waits.
  std::unique_lock lock(mutex_);
  if (!failed_) queue_.push_back(std::move(page_));
  if (worker_waits_ && queue_.size() >= kWakeFor) changed_.notify_all();
  if (queue_.size() >= kMostWaiting && !failed_) {
    setter_waits_ = true;
    changed_.wait(lock, [&] { return queue_.size() < kMostWaiting / 2 || failed_; });
    setter_waits_ = false;
  }
}

// ---- the second thread ----

bool PdfDocument::put(std::string_view bytes) {
  if (!write_(bytes)) return false;
  written_ += bytes.size();
  return true;
}

void PdfDocument::mark(int id) {
  if (offsets_.size() <= static_cast<size_t>(id)) offsets_.resize(static_cast<size_t>(id) + 1);
  offsets_[static_cast<size_t>(id)] = written_;
}

void PdfDocument::object(int id, std::string_view body) {
  mark(id);
  if (!put(std::to_string(id) + " 0 obj\n") || !put(body) || !put("\nendobj\n"))
    throw std::runtime_error("write");
}

void PdfDocument::stream_object(int id, std::string_view dictionary, std::string_view data,
                                bool deflate) {
  std::string_view body = data;
  if (deflate) {
    if (!deflater_->ready || !deflate_into(deflater_->z, data, deflated_))
      throw std::runtime_error("deflate");
    body = deflated_;
  }
  std::string head = std::to_string(id) + " 0 obj\n<<";
  if (!dictionary.empty()) (head += ' ') += dictionary;
  head += std::string(deflate ? " /Filter /FlateDecode" : "") + " /Length " +
          std::to_string(body.size()) + " >>\nstream\n";
  mark(id);
  if (!put(head) || !put(body) || !put("\nendstream\nendobj\n")) throw std::runtime_error("write");
}

void PdfDocument::work() {
  while (true) {
    Page page;
    {
      std::unique_lock lock(mutex_);
      // Asleep only once every page it was given is written.
      if (queue_.empty()) {
        worker_waits_ = true;
        changed_.wait(lock, [&] { return stopping_ || queue_.size() >= kWakeFor; });
        worker_waits_ = false;
      }
      if (queue_.empty()) return;  // stopping, and every page written
      page = std::move(queue_.front());
      queue_.pop_front();
      if (setter_waits_ && queue_.size() < kMostWaiting / 2) changed_.notify_all();
    }
    bool failed = false;
    try {
      stream_object(page.content_id, "", page.content, true);
      std::string body = "<< /Type /Page /Parent " + std::to_string(pages_id_) +
                         " 0 R /MediaBox [0 0 ";
      append_number(body, page.width);
      body += ' ';
      append_number(body, page.height);
      body += "] /Resources " + std::to_string(resources_id_) + " 0 R /Contents " +
              std::to_string(page.content_id) + " 0 R >>";
      object(page.page_id, body);
    } catch (const std::exception&) {
      failed = true;
    }
    if (failed) {
      {
        const std::lock_guard lock(mutex_);
        failed_ = true;
        queue_.clear();
      }
      changed_.notify_all();
      return;
    }
  }
}

// ---- the end ----

bool PdfDocument::finish() {
  end_page();
  // The second thread writes every page queued before it stops.
  stop_worker(true);
  if (!ok()) return false;
  try {
    const int cmap_id = new_object();
    std::string fonts;
    for (size_t i = 0; i < faces_.size(); ++i) {
      bool used = false;
      for (bool u : faces_[i].used) used = used || u;
      if (!used) continue;
      const int font_id = new_object();
      fonts += "/F" + std::to_string(i) + " " + std::to_string(font_id) + " 0 R ";
      write_face(i, font_id, cmap_id);
    }
    stream_object(cmap_id,
                  "/Type /CMap /CMapName /Corvane-OneByte /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Identity) /Supplement 0 >>",
                  kByteCMap, false);
    object(resources_id_, "<< /ProcSet [/PDF /Text] /Font << " + fonts + ">> >>");
    std::string kids;
    for (int id : page_ids_) kids += std::to_string(id) + " 0 R ";
    object(pages_id_, "<< /Type /Pages /Kids [ " + kids + "] /Count " +
                          std::to_string(page_ids_.size()) + " >>");
    const int info_id = new_object();
    std::string info = "<< /Producer " + text_string("corvprt");
    if (!creator_.empty()) info += " /Creator " + text_string(creator_);
    if (!title_.empty()) info += " /Title " + text_string(title_);
    object(info_id, info + " >>");
    const int catalog_id = new_object();
    object(catalog_id, "<< /Type /Catalog /Pages " + std::to_string(pages_id_) + " 0 R >>");

    const uint64_t xref_at = written_;
    std::string xref = "xref\n0 " + std::to_string(next_id_) + "\n0000000000 65535 f \n";
    offsets_.resize(static_cast<size_t>(next_id_));
    char entry[24];
    for (int id = 1; id < next_id_; ++id) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                    static_cast<unsigned long long>(offsets_[static_cast<size_t>(id)]));
      xref += entry;
    }
    xref += "trailer\n<< /Size " + std::to_string(next_id_) + " /Root " +
            std::to_string(catalog_id) + " 0 R /Info " + std::to_string(info_id) +
            " 0 R >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    if (!put(xref)) throw std::runtime_error("write");
  } catch (const std::exception&) {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    return false;
  }
  return true;
}

// A face as a Type 0 font: its characters are the bytes of the strings, each mapped to its
// glyph, its width and the Unicode text it stands for.
void PdfDocument::write_face(size_t index, int font_id, int cmap_id) {
  const Face& f = faces_[index];
  const TrueTypeFace& face = *f.face;
  std::vector<uint16_t> glyphs;
  std::string to_gid;
  uint32_t hash = 2166136261u;
  for (int c = 0; c < 256; ++c) {
    const uint16_t g = f.used[static_cast<size_t>(c)] ? f.glyph[static_cast<size_t>(c)] : 0;
    if (g != 0) glyphs.push_back(g);
    to_gid += static_cast<char>(g >> 8);
    to_gid += static_cast<char>(g & 0xFF);
    hash = (hash ^ g) * 16777619u;
  }
  // The subset's tag: six capitals that differ with the glyphs it holds.
  std::string name;
  for (int i = 0; i < 6; ++i, hash /= 26) name += static_cast<char>('A' + hash % 26);
  name += "+" + face.postscript_name();

  const int cid_id = new_object(), descriptor_id = new_object(), file_id = new_object();
  const int to_gid_id = new_object(), unicode_id = new_object();

  object(font_id, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding " +
                      std::to_string(cmap_id) + " 0 R /DescendantFonts [" +
                      std::to_string(cid_id) + " 0 R] /ToUnicode " + std::to_string(unicode_id) +
                      " 0 R >>");
  std::string widths;
  for (int c = 0; c < 256; ++c) {
    append_number(widths, f.width[static_cast<size_t>(c)]);
    widths += ' ';
  }
  object(cid_id, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                     " /FontDescriptor " +
                     std::to_string(descriptor_id) + " 0 R /W [0 [" + widths +
                     "]] /CIDToGIDMap " + std::to_string(to_gid_id) + " 0 R >>");

  const double per_unit = 1000.0 / std::max<uint16_t>(1, face.units_per_em());
  std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                  std::to_string(4 | (face.fixed_pitch() ? 1 : 0)) + " /FontBBox [";
  for (const int16_t v : face.bbox()) {
    append_number(d, v * per_unit);
    d += ' ';
  }
  d += "] /ItalicAngle ";
  append_number(d, face.italic_angle());
  d += " /Ascent ";
  append_number(d, face.ascent() * per_unit);
  d += " /Descent ";
  append_number(d, face.descent() * per_unit);
  d += " /CapHeight ";
  append_number(d, face.cap_height() * per_unit);
  d += face.bold() ? " /StemV 120" : " /StemV 80";
  d += " /FontFile2 " + std::to_string(file_id) + " 0 R >>";
  object(descriptor_id, d);

  const std::string subset = face.subset(glyphs);
  stream_object(file_id, "/Length1 " + std::to_string(subset.size()), subset, true);
  stream_object(to_gid_id, "", to_gid, true);

  std::string unicode =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  std::vector<int> codes;
  for (int c = 0; c < 256; ++c)
    if (f.used[static_cast<size_t>(c)]) codes.push_back(c);
  for (size_t at = 0; at < codes.size(); at += 100) {
    const size_t n = std::min<size_t>(100, codes.size() - at);
    unicode += std::to_string(n) + " beginbfchar\n";
    for (size_t i = at; i < at + n; ++i) {
      const auto byte = static_cast<uint8_t>(codes[i]);
      unicode += '<';
      append_hex(unicode, byte, 2);
      unicode += "> <";
      const char32_t u = platform::cp437_to_unicode(byte);
      append_hex(unicode, static_cast<unsigned>(u), 4);
      unicode += ">\n";
    }
    unicode += "endbfchar\n";
  }
  unicode += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  stream_object(unicode_id, "", unicode, true);
}

}  // namespace corvane::corvprt
