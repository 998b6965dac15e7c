// Screen descriptions: the builders of what is only drawn, opening and drawing a window,
// and the window's side of its fields (field.h). The accept step is in form_accept.cpp; each
// field kind, with its builder, in a file of its own.
#include "platform/ui/form.h"

#include <cxxabi.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <stdexcept>

#include "platform/io/cp437.h"
#include "platform/ui/field.h"
#include "platform/ui/runtime.h"
#include "platform/ui/strings.h"

namespace corvane::platform {

namespace {
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188,
                  kHorizontal = 205, kVertical = 186, kTeeLeft = 204, kTeeRight = 185;
}  // namespace

Element text(int row, int col, std::string cp437, uint8_t colour) {
  Element e;
  e.kind = ElementKind::Text;
  e.row = row, e.col = col, e.cols = static_cast<int>(cp437.size());
  e.text = std::move(cp437);
  e.colour = colour;
  return e;
}

Element run(int row, int col, uint8_t ch, int count, uint8_t colour) {
  // The text holds the character once; cols carries the count, and draw_element repeats it when
  // drawing.
  Element e = text(row, col, std::string(1, static_cast<char>(ch)), colour);
  e.kind = ElementKind::Run;
  e.cols = count;
  return e;
}

Element character(int row, int col, uint8_t ch, uint8_t colour) {
  return run(row, col, ch, 1, colour);
}

Element column_run(int row, int col, uint8_t ch, int count, uint8_t colour) {
  Element e = run(row, col, ch, 1, colour);
  e.kind = ElementKind::ColumnRun;
  e.rows = count;
  return e;
}

Element frame(int row, int col, int rows, int cols, uint8_t colour) {
  Element e;
  e.kind = ElementKind::Frame;
  e.row = row, e.col = col, e.rows = rows, e.cols = cols;
  e.colour = colour;
  return e;
}

Element separator(int row, int col, int width, uint8_t colour) {
  // Requires width >= 1, since front() and back() need a character. The tees replace the first and
  // last of the horizontals, so the line joins a double frame of the same width.
  std::string s(static_cast<size_t>(width), static_cast<char>(kHorizontal));
  s.front() = static_cast<char>(kTeeLeft);
  s.back() = static_cast<char>(kTeeRight);
  return text(row, col, std::move(s), colour);
}

Element area(int row, int col, int rows, int cols, uint8_t colour) {
  Element e = frame(row, col, rows, cols, colour);
  e.kind = ElementKind::Area;
  return e;
}

Element repeat(int count, int row_step, int col_step, VarRef index_var,
               std::vector<Element> children) {
  return repeat(count, RepeatLayout{.row_step = row_step, .col_step = col_step},
                std::move(index_var), std::move(children));
}

Element repeat(int count, RepeatLayout layout, VarRef index_var, std::vector<Element> children) {
  // 0 is allowed and means that the occurrences are not broken into blocks (see Window::pos).
  assert(layout.per_block >= 0);
  Element e;
  e.kind = ElementKind::Repeat;
  e.count = count, e.row_step = layout.row_step, e.col_step = layout.col_step;
  e.per_block = layout.per_block;
  e.block_row_step = layout.block_row_step, e.block_col_step = layout.block_col_step;
  e.row_by_row = layout.row_by_row;
  e.var = std::move(index_var);
  e.children = std::move(children);
  // The group reports its first child's place, for instance in the constructor's error message.
  // The children keep their own window coordinates; they are not relative to this.
  if (!e.children.empty()) e.row = e.children.front().row, e.col = e.children.front().col;
  return e;
}

// ---- opening and closing ----

namespace {

std::string type_name(const std::type_index& t) {
  int status = 0;
  // The demangler allocates the name with malloc and leaves it to the caller, so it is copied into
  // `out` before the free. On failure the raw name is used, and freeing null does nothing.
  char* name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : t.name();
  std::free(name);
  return out;
}

}  // namespace

// The steps build on each other: variables are checked first, then the field objects are made,
// then the rectangle is fixed and pushed on the screen, and only then is anything drawn. Drawing
// needs all of these, because fields show themselves through the window.
Window::Window(Runtime& rt, const ScreenDef& def, std::initializer_list<Over> over)
    : rt_(rt), def_(def), over_(over) {
  // Every variable resolves to exactly one of the objects given, or the window is not built.
  auto check = [&](const Element& e) {
    if (e.var.empty()) return;
    // Matches by type alone, so two objects of the same type cannot be told apart and count as an
    // error, just like none at all.
    const auto n = std::count_if(over_.begin(), over_.end(),
                                 [&](const Over& o) { return o.type == e.var.owner(); });
    if (n == 1) return;
    throw std::logic_error(
        "window " + (def_.help.empty() ? std::string("without a topic") : def_.help) +
        ": the element at row " + std::to_string(e.row) + ", column " + std::to_string(e.col) +
        " shows a member of " + type_name(e.var.owner()) +
        (n == 0 ? ", which the window was not opened over"
                : ", which the window was opened over twice"));
  };
  auto make = [&](const Element& e, const Element* group, int group_no) {
    if (!e.make) return;
    // The field and part_of_ both hold the element's address, so def_.elements must not be changed
    // or reallocated while the window is open.
    parts_.push_back(e.make(*this, FieldSite{&e, group, group_no}));
    Field& f = *parts_.back();
    part_of_[&e] = &f;
    if (!f.numbered()) return;
    fields_.push_back(&f);
    // Taken after the push, so numbers start at 1 and field n lies at fields_[n - 1]. Parts that
    // are not numbered keep 0 but are still found through part_of_.
    f.number_ = static_cast<int>(fields_.size());
  };
  // All variables are checked before the first field is made and before the screen is touched, so
  // a bad description throws without leaving a half-open window.
  for (const Element& e : def_.elements) {
    check(e);
    for (const Element& c : e.children) check(c);
  }
  int group_no = 0;
  for (const Element& e : def_.elements) {
    assert(e.kind != ElementKind::SelectionBar && "a selection bar lies in a repeat group");
    if (e.kind == ElementKind::Repeat) {
      groups_.push_back(&e);
      // Raised together with groups_, so group n is groups_[n - 1]; fields outside a group get 0.
      ++group_no;
      for (const Element& c : e.children) {
        assert(c.kind != ElementKind::Repeat && c.kind != ElementKind::Menu &&
               c.kind != ElementKind::TextArea);
        make(c, &e, group_no);
      }
    } else {
      make(e, nullptr, 0);
    }
  }

  Screen& s = rt_.screen();
  rect_ = def_.row > 0 ? place_window_at(def_.rows, def_.cols, def_.row, def_.col)
                       : place_window(def_.rows, def_.cols, s.last_area());
  s.push_window(rect_);
  // Remembers the window underneath, which the destructor makes current again. The open windows
  // thus form a chain, and closing out of order would restore the wrong one.
  covered_ = rt_.current_window();
  rt_.set_current_window(this);
  draw();
}

Window::~Window() {
  assert(rt_.current_window() == this && "windows close in the reverse order of opening");
  rt_.set_current_window(covered_);
  rt_.screen().pop_window();
}

Var Window::bound(const VarRef& ref) const {
  if (ref.empty()) return {};
  // The first match is enough, because the constructor has made sure that there is exactly one for
  // each variable of an element.
  for (const Over& o : over_)
    if (o.type == ref.owner()) return ref.resolve(o.object);
  return {};
}

int Window::field_with(FieldRole role) const {
  int found = 0, n = 0;
  for (const Field* f : fields_)
    if (f->element().role == role) found = f->number(), ++n;
  // `found` holds the last match, so it means something only when the count is exactly one; none
  // and several both throw.
  if (n != 1)
    throw std::logic_error("window " + def_.help + ": " + std::to_string(n) +
                           " fields have the role asked for, not one");
  return found;
}

Field* Window::field_of(const Element& e) const {
  const auto it = part_of_.find(&e);
  return it == part_of_.end() ? nullptr : it->second;
}

int Window::occurrence_of(const Element* group) const {
  if (!group) return 1;
  // An index variable of 0 counts as occurrence 1, and one past the end as the last. Clamping
  // happens in 64 bits before the cast, so a huge number cannot wrap into the range. Requires
  // count >= 1.
  return static_cast<int>(std::clamp<int64_t>(bound(group->var).number(), 1, group->count));
}

// ---- drawing ----

uint8_t Window::painted_at(int wrow, int wcol) const {
  if (wrow < 1 || wrow > rect_.rows || wcol < 1 || wcol > rect_.cols) return def_.base;
  // Row by row, in the order draw() fills it: with 40 columns, row 2, column 3 is index 42.
  return painted_[static_cast<size_t>((wrow - 1) * rect_.cols + (wcol - 1))];
}

Window::Pos Window::pos(const Element& e, const Element* group, int occurrence) const {
  Pos p{e.row, e.col};
  if (group && occurrence > 1) {
    const int i = occurrence - 1;
    // Without blocks the whole group is one block, so `block` stays 0. The outer max keeps the
    // division below from dividing by zero.
    const int per_block = std::max(group->per_block > 0 ? group->per_block : group->count, 1);
    // With per_block 5, occurrence 8 has i = 7, so step 2 of block 1: two steps plus one block
    // step from the first occurrence.
    const int step = i % per_block, block = i / per_block;
    p.row += step * group->row_step + block * group->block_row_step;
    p.col += step * group->col_step + block * group->block_col_step;
  }
  return p;
}

uint8_t Window::colour_at(uint8_t own, Pos p) const {
  // Colour 0 means none of its own: the element takes the background recorded by draw(), not what
  // the screen shows there now.
  return own != 0 ? own : painted_at(p.row, p.col);
}

void Window::put(Pos p, std::string_view cp437, uint8_t attr) {
  // Window units to screen units; nothing is drawn outside the window's rectangle.
  Screen& s = rt_.screen();
  for (size_t i = 0; i < cp437.size(); ++i) {
    const int c = p.col + static_cast<int>(i);
    // Clipped character by character, so a text that crosses the window's edge still shows the
    // part that lies inside.
    if (p.row < 1 || p.row > rect_.rows || c < 1 || c > rect_.cols) continue;
    s.put(rect_.row + p.row - 1, rect_.col + c - 1, static_cast<uint8_t>(cp437[i]), attr);
  }
}

// Works in layers: base colour, then the colour areas, then a record of the resulting colours,
// then the elements. The record has to come before any text, since fields later paint selected
// colours over it and must be able to find the normal one again.
void Window::draw() {
  Screen& s = rt_.screen();
  s.fill(rect_, ' ', def_.base);
  auto paint = [&](const Element& e, Pos p) {
    // Cut off at the window's right and bottom edges: in a window of 10 rows, an area of 5 rows
    // starting at row 8 paints 10 - 8 + 1 = 3.
    s.paint(
        Rect{rect_.row + p.row - 1, rect_.col + p.col - 1, std::min(e.rows, rect_.rows - p.row + 1),
             std::min(e.cols, rect_.cols - p.col + 1)},
        e.colour);
  };
  // Areas are painted in description order, so where two overlap the later one wins.
  for (const Element& e : def_.elements) {
    if (e.kind == ElementKind::Area) paint(e, pos(e, nullptr, 1));
    if (e.kind == ElementKind::Repeat)
      for (int o = 1; o <= e.count; ++o)
        for (const Element& c : e.children)
          if (c.kind == ElementKind::Area) paint(c, pos(c, &e, o));
  }
  painted_.clear();
  for (int r = 0; r < rect_.rows; ++r)
    for (int c = 0; c < rect_.cols; ++c)
      painted_.push_back(s.at(rect_.row + r, rect_.col + c).attr);

  // Elements are drawn in description order too, so a later one overwrites an earlier one. A group
  // is drawn in all its occurrences, whatever its index variable says.
  for (const Element& e : def_.elements) {
    if (e.kind == ElementKind::Repeat) {
      for (int o = 1; o <= e.count; ++o)
        for (const Element& c : e.children) draw_element(c, &e, o);
    } else {
      draw_element(e, nullptr, 1);
    }
  }
}

void Window::draw_element(const Element& e, const Element* group, int occurrence) {
  // An element with a field object draws itself, and its show() reads the variable again. Anything
  // else is drawn from its description below.
  if (Field* f = field_of(e)) {
    f->show(occurrence);
    return;
  }
  const Pos p = pos(e, group, occurrence);
  // Taken at the first character and used for the whole text or run, even where it crosses into
  // another colour area. Only a frame asks again for its sides and bottom.
  const uint8_t attr = colour_at(e.colour, p);
  switch (e.kind) {
    case ElementKind::Text:
      put(p, e.text, attr);
      break;
    case ElementKind::Run:
      put(p, std::string(static_cast<size_t>(e.cols), e.text[0]), attr);
      break;
    case ElementKind::ColumnRun:
      for (int i = 0; i < e.rows; ++i) put(Pos{p.row + i, p.col}, e.text, attr);
      break;
    case ElementKind::Frame: {
      // The max comes before the cast: a width below 2 would otherwise turn into an enormous size.
      const auto w = static_cast<size_t>(std::max(e.cols - 2, 0));
      std::string top(1, static_cast<char>(kTopLeft)), bottom(1, static_cast<char>(kBottomLeft));
      top += std::string(w, static_cast<char>(kHorizontal)) + static_cast<char>(kTopRight);
      bottom += std::string(w, static_cast<char>(kHorizontal)) + static_cast<char>(kBottomRight);
      put(p, top, colour_at(e.colour, p));
      // Only the rows between the corners: with 5 rows these are offsets 1 to 3, and the bottom
      // edge goes at offset 4.
      for (int r = 1; r < e.rows - 1; ++r) {
        const Pos left{p.row + r, p.col}, right{p.row + r, p.col + e.cols - 1};
        put(left, std::string(1, static_cast<char>(kVertical)), colour_at(e.colour, left));
        put(right, std::string(1, static_cast<char>(kVertical)), colour_at(e.colour, right));
      }
      const Pos b{p.row + e.rows - 1, p.col};
      put(b, bottom, colour_at(e.colour, b));
      break;
    }
    default:
      break;
  }
}

// ---- fields and variables ----

FieldPlace Window::place(int field) const {
  assert(field >= 1 && field <= field_count());
  return fields_[static_cast<size_t>(field - 1)]->place();
}

void Window::update(int first, int last) {
  // The range is cut to the fields that exist, so update(0, 99) stores each field once and a
  // reversed range stores nothing.
  for (int n = std::max(first, 1); n <= std::min(last, field_count()); ++n)
    fields_[static_cast<size_t>(n - 1)]->store();
}

void Window::update() {
  update(1, field_count());
}

void Window::display(int first, int last) {
  for (int n = std::max(first, 1); n <= std::min(last, field_count()); ++n) {
    Field& f = *fields_[static_cast<size_t>(n - 1)];
    // Shows only the occurrence the index variable selects now, and does so for any kind of field.
    // display() without a range instead goes through every occurrence, but only of fields whose
    // shown_by_display() is true.
    f.show(occurrence_of(f.group()));
  }
}

void Window::display() {
  for (const Element& e : def_.elements) {
    if (e.kind == ElementKind::Repeat) {
      for (int o = 1; o <= e.count; ++o)
        for (const Element& c : e.children)
          if (Field* f = field_of(c); f && f->shown_by_display()) f->show(o);
    } else if (Field* f = field_of(e); f && f->shown_by_display()) {
      f->show(1);
    }
  }
}

void Window::display_occurrence(int group) {
  assert(group >= 1 && group <= static_cast<int>(groups_.size()));
  const Element& g = *groups_[static_cast<size_t>(group - 1)];
  const int o = occurrence_of(&g);
  // Goes through draw_element, not just the fields, so the group's texts and runs in this
  // occurrence are redrawn as well. Areas are not painted again.
  for (const Element& c : g.children) draw_element(c, &g, o);
}

void Window::update_occurrence(int group) {
  // Runs over all field numbers, since a group's fields are known only by their group_no. An entry
  // field stores into the occurrence that is current, so the index variable must be set before the
  // call.
  for (int n = 1; n <= field_count(); ++n)
    if (fields_[static_cast<size_t>(n - 1)]->group_no() == group) update(n);
}

int Window::key_waiting() const {
  return rt_.peek_key();
}

// ---- what a field reaches of its window ----

Runtime& Field::rt() const {
  return window_.rt_;
}
const Rect& Field::rect() const {
  return window_.rect_;
}
int Field::occurrence() const {
  return window_.occurrence_of(group_);
}
Field::Pos Field::pos(int occurrence) const {
  return pos(e_, occurrence);
}
Field::Pos Field::pos(const Element& e, int occurrence) const {
  const Window::Pos p = window_.pos(e, group_, occurrence);
  return {p.row, p.col};
}
uint8_t Field::colour_at(uint8_t own, Pos p) const {
  return window_.colour_at(own, {p.row, p.col});
}
uint8_t Field::selected_for(uint8_t own_selected, uint8_t normal) {
  // A selected colour that is missing or equal to the normal one would leave the selection
  // invisible, so the normal colour reversed is used in its place.
  return own_selected != 0 && own_selected != normal ? own_selected : colour::reverse(normal);
}
void Field::put(Pos p, std::string_view cp437, uint8_t attr) const {
  window_.put({p.row, p.col}, cp437, attr);
}
uint8_t Field::char_at(Pos p) const {
  const Rect& r = window_.rect_;
  // The position is checked against the window first, so that a neighbouring cell of the screen is
  // not read as the window's own.
  if (p.row < 1 || p.row > r.rows || p.col < 1 || p.col > r.cols) return ' ';
  return window_.rt_.screen().at(r.row + p.row - 1, r.col + p.col - 1).ch;
}
uint8_t Field::attr_at(Pos p) const {
  const Rect& r = window_.rect_;
  return window_.rt_.screen().at(r.row + p.row - 1, r.col + p.col - 1).attr;
}
void Field::paint(Pos p, uint8_t attr) const {
  const Rect& r = window_.rect_;
  if (p.row < 1 || p.row > r.rows || p.col < 1 || p.col > r.cols) return;
  window_.rt_.screen().paint(Rect{r.row + p.row - 1, r.col + p.col - 1, 1, 1}, attr);
}
int Field::read_key() const {
  return window_.read_key();
}
bool Field::is_alert(int key) const {
  return window_.is_alert(key);
}
Var Field::var() const {
  return window_.bound(e_.var);
}
Var Field::index_var() const {
  return group_ ? window_.bound(group_->var) : Var{};
}
bool Field::completing() const {
  return window_.completing_;
}
void Field::leave() const {
  window_.leave(*this);
}
void Field::set_choice(int choice) const {
  window_.choice_ = choice;
}
int Field::current_year() const {
  // Asks the clock at each call, so a window left open over New Year goes on with the new year.
  return split_date(window_.rt_.clock().today()).year;
}
std::optional<Field::Resume> Field::take_resume(int occurrence) const {
  Window& w = window_;
  // Must be worked out before the next line clears the owner. The clearing happens for whichever
  // field asks, so editing another entry field, or another occurrence, drops the saved state.
  const bool mine = w.resume_field_ == this && w.resume_occurrence_ == occurrence;
  w.resume_field_ = nullptr;
  if (!mine) return std::nullopt;
  return Resume{w.resume_occurrence_, w.resume_cursor_, w.resume_kept_, w.resume_typed_};
}
void Field::keep_resume(Resume r) const {
  Window& w = window_;
  // There is one saved state per window, and a new one replaces the old. Only this pointer marks
  // it as valid; take_resume clears nothing else.
  w.resume_field_ = this;
  w.resume_occurrence_ = r.occurrence;
  w.resume_cursor_ = r.cursor;
  w.resume_kept_ = std::move(r.kept);
  w.resume_typed_ = r.typed;
}

FieldPlace Field::place() const {
  const Pos p = pos(occurrence());
  // Turns window units into screen units: a window at row 5 puts its row 1 at 5 + 1 - 1 = 5. The
  // size is one row of the picture's width.
  return {rect().row + p.row - 1, rect().col + p.col - 1, e_.picture.width, 1};
}

// ---- writing at absolute positions ----

void show(Runtime& rt, int row, int col, std::string_view cp437) {
  const Window* w = rt.current_window();
  // Row and column are passed on as they are, not shifted by the window's position. The current
  // window lends only its base colour, so colour areas under the text are not taken into account.
  const uint8_t attr = w ? w->base_colour() : colour::attr(colour::LightGrey, colour::Black);
  rt.screen().show_text(row, col, cp437, attr);
}

void show(Runtime& rt, int row, int col, int64_t value, const Picture& p) {
  show(rt, row, col, format_number(p, value));
}

}  // namespace corvane::platform
