// Screen descriptions: the builders, opening and drawing a window, and moving fields
// between the screen and their variables. The accept step is in form_accept.cpp.
#include "platform/ui/form.h"

#include <cassert>

#include "platform/io/cp437.h"
#include "platform/ui/runtime.h"
#include "platform/ui/strings.h"

namespace corvane::platform {

namespace {
constexpr uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188,
                  kHorizontal = 205, kVertical = 186, kTeeLeft = 204, kTeeRight = 185;

bool is_field(ElementKind k) {
  return k == ElementKind::Entry || k == ElementKind::Menu || k == ElementKind::StopPoint ||
         k == ElementKind::KeyWait || k == ElementKind::List || k == ElementKind::TextArea ||
         k == ElementKind::SelectionBar;
}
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
  Element e = text(row, col, std::string(1, static_cast<char>(ch)), colour);
  e.kind = ElementKind::Run;
  e.cols = count;
  return e;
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

Element string_field(int row, int col, int width, std::string var, uint8_t colour) {
  Element e;
  e.kind = ElementKind::StringDisplay;
  e.row = row, e.col = col, e.cols = width;
  e.picture = pic::string(width);
  e.var = std::move(var);
  e.colour = colour;
  return e;
}

Element picture_field(int row, int col, Picture p, std::string var, uint8_t colour) {
  Element e = string_field(row, col, p.width, std::move(var), colour);
  e.kind = ElementKind::PictureDisplay;
  e.picture = p;
  return e;
}

Element entry(int row, int col, Picture p, std::string var, unsigned options, uint8_t colour,
              uint8_t selected) {
  Element e = picture_field(row, col, p, std::move(var), colour);
  e.kind = ElementKind::Entry;
  e.options = options;
  e.selected = selected;
  return e;
}

Element hidden_entry(int row, int col) {
  return entry(row, col, pic::string(0), "");
}

Element stop_point(int row, int col) {
  Element e = hidden_entry(row, col);
  e.kind = ElementKind::StopPoint;
  return e;
}

Element key_wait(int row, int col) {
  Element e = hidden_entry(row, col);
  e.kind = ElementKind::KeyWait;
  return e;
}

Element menu(std::string var, std::vector<MenuItem> items) {
  Element e;
  e.kind = ElementKind::Menu;
  e.var = std::move(var);
  e.items = std::move(items);
  if (!e.items.empty()) e.row = e.items.front().row, e.col = e.items.front().col;
  return e;
}

Element repeat(int count, int row_step, int col_step, std::string index_var,
               std::vector<Element> children) {
  return repeat(count, RepeatLayout{.row_step = row_step, .col_step = col_step},
                std::move(index_var), std::move(children));
}

Element repeat(int count, RepeatLayout layout, std::string index_var,
               std::vector<Element> children) {
  assert(layout.per_block >= 0);
  Element e;
  e.kind = ElementKind::Repeat;
  e.count = count, e.row_step = layout.row_step, e.col_step = layout.col_step;
  e.per_block = layout.per_block;
  e.block_row_step = layout.block_row_step, e.block_col_step = layout.block_col_step;
  e.row_by_row = layout.row_by_row;
  e.var = std::move(index_var);
  e.children = std::move(children);
  if (!e.children.empty()) e.row = e.children.front().row, e.col = e.children.front().col;
  return e;
}

Element selection_bar(int row, int col, int rows, int cols, uint8_t selected) {
  Element e = area(row, col, rows, cols, 0);
  e.kind = ElementKind::SelectionBar;
  e.selected = selected;
  return e;
}

Element list(int row, int col, int width, int count, std::string index_var, uint8_t selected) {
  Element e;
  e.kind = ElementKind::List;
  e.row = row, e.col = col, e.cols = width, e.rows = count, e.count = count;
  e.var = std::move(index_var);
  e.selected = selected;
  return e;
}

Element text_area(int row, int col, int rows, int cols, std::string var, unsigned options,
                  uint8_t colour, uint8_t selected) {
  Element e = entry(row, col, pic::string(cols), std::move(var), options, colour, selected);
  e.kind = ElementKind::TextArea;
  e.rows = rows;
  return e;
}

// ---- opening and closing ----

Window::Window(Runtime& rt, const ScreenDef& def, std::initializer_list<Binding> bindings)
    : rt_(rt), def_(def) {
  for (const Binding& b : bindings) bindings_.emplace_back(std::string(b.name), b.var);
  int group_no = 0;
  for (const Element& e : def_.elements) {
    assert(e.var.empty() || !bound(e.var).is_none());
    assert(e.kind != ElementKind::SelectionBar && "a selection bar lies in a repeat group");
    if (e.kind == ElementKind::Repeat) {
      groups_.push_back(&e);
      ++group_no;
      for (const Element& c : e.children) {
        assert(c.kind != ElementKind::Repeat && c.kind != ElementKind::Menu &&
               c.kind != ElementKind::TextArea);
        assert(c.var.empty() || !bound(c.var).is_none());
        if (is_field(c.kind)) fields_.push_back({&c, &e, group_no});
      }
    } else if (is_field(e.kind)) {
      fields_.push_back({&e, nullptr, 0});
      if (e.kind == ElementKind::TextArea) {
        fields_.back().area = static_cast<int>(areas_.size());
        areas_.push_back({&e, {}, {}});
      }
    }
  }
  bars_.assign(fields_.size(), 0);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].e->kind == ElementKind::Menu) bars_[i] = matching_item(fields_[i]);

  Screen& s = rt_.screen();
  rect_ = def_.row > 0 ? place_window_at(def_.rows, def_.cols, def_.row, def_.col)
                       : place_window(def_.rows, def_.cols, s.last_area());
  s.push_window(rect_);
  covered_ = rt_.current_window();
  rt_.set_current_window(this);
  draw();
}

Window::~Window() {
  assert(rt_.current_window() == this && "windows close in the reverse order of opening");
  rt_.set_current_window(covered_);
  rt_.screen().pop_window();
}

Var Window::bound(const std::string& name) const {
  for (const auto& [n, v] : bindings_)
    if (n == name) return v;
  return {};
}

// ---- drawing ----

uint8_t Window::painted_at(int wrow, int wcol) const {
  if (wrow < 1 || wrow > rect_.rows || wcol < 1 || wcol > rect_.cols) return def_.base;
  return painted_[static_cast<size_t>((wrow - 1) * rect_.cols + (wcol - 1))];
}

Window::Pos Window::pos(const Element& e, const Element* group, int occurrence) const {
  Pos p{e.row, e.col};
  if (group && occurrence > 1) {
    const int i = occurrence - 1;
    const int per_block = std::max(group->per_block > 0 ? group->per_block : group->count, 1);
    const int step = i % per_block, block = i / per_block;
    p.row += step * group->row_step + block * group->block_row_step;
    p.col += step * group->col_step + block * group->block_col_step;
  }
  return p;
}

uint8_t Window::colour_at(uint8_t own, Pos p) const {
  return own != 0 ? own : painted_at(p.row, p.col);
}

uint8_t Window::selected_for(uint8_t own_selected, uint8_t normal) {
  return own_selected != 0 && own_selected != normal ? own_selected : colour::reverse(normal);
}

void Window::put(Pos p, std::string_view cp437, uint8_t attr) {
  // Window units to screen units; nothing is drawn outside the window's rectangle.
  Screen& s = rt_.screen();
  for (size_t i = 0; i < cp437.size(); ++i) {
    const int c = p.col + static_cast<int>(i);
    if (p.row < 1 || p.row > rect_.rows || c < 1 || c > rect_.cols) continue;
    s.put(rect_.row + p.row - 1, rect_.col + c - 1, static_cast<uint8_t>(cp437[i]), attr);
  }
}

void Window::draw() {
  Screen& s = rt_.screen();
  s.fill(rect_, ' ', def_.base);
  auto paint = [&](const Element& e, Pos p) {
    s.paint(
        Rect{rect_.row + p.row - 1, rect_.col + p.col - 1, std::min(e.rows, rect_.rows - p.row + 1),
             std::min(e.cols, rect_.cols - p.col + 1)},
        e.colour);
  };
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
  const Pos p = pos(e, group, occurrence);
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
      const auto w = static_cast<size_t>(std::max(e.cols - 2, 0));
      std::string top(1, static_cast<char>(kTopLeft)), bottom(1, static_cast<char>(kBottomLeft));
      top += std::string(w, static_cast<char>(kHorizontal)) + static_cast<char>(kTopRight);
      bottom += std::string(w, static_cast<char>(kHorizontal)) + static_cast<char>(kBottomRight);
      put(p, top, colour_at(e.colour, p));
      for (int r = 1; r < e.rows - 1; ++r) {
        const Pos left{p.row + r, p.col}, right{p.row + r, p.col + e.cols - 1};
        put(left, std::string(1, static_cast<char>(kVertical)), colour_at(e.colour, left));
        put(right, std::string(1, static_cast<char>(kVertical)), colour_at(e.colour, right));
      }
      const Pos b{p.row + e.rows - 1, p.col};
      put(b, bottom, colour_at(e.colour, b));
      break;
    }
    case ElementKind::Entry:
      if (e.picture.numeric()) {
        put(p, load_number(e, occurrence), attr);
        break;
      }
      [[fallthrough]];
    case ElementKind::StringDisplay:
    case ElementKind::PictureDisplay:
      put(p, value_text(e, occurrence), attr);
      break;
    case ElementKind::Menu:
      for (size_t i = 0; i < e.items.size(); ++i) draw_item(e, static_cast<int>(i), false);
      break;
    case ElementKind::TextArea: {
      TextAreaState& a = area_for(e);
      load_area(a);
      draw_area(a, area_colour(a));
      break;
    }
    default:
      break;
  }
}

std::string Window::value_text(const Element& e, int occurrence) const {
  const Var v = bound(e.var);
  if (v.is_none()) return std::string(static_cast<size_t>(e.picture.width), ' ');
  if (!e.picture.numeric()) return format_text(e.picture, v.text(occurrence));
  return format_number(e.picture, v.number(occurrence));
}

void Window::draw_item(const Element& menu, int item, bool highlighted) {
  const MenuItem& it = menu.items[static_cast<size_t>(item)];
  const Pos p{it.row, it.col};
  const uint8_t normal = colour_at(it.colour, p);
  put(p, it.text, highlighted ? selected_for(it.selected, normal) : normal);
}

int Window::matching_item(const Field& f) const {
  const Var v = bound(f.e->var);
  if (v.is_none()) return 0;
  const std::string text = v.text();
  const std::string_view want = rtrim(text);
  for (size_t i = 0; i < f.e->items.size(); ++i)
    if (rtrim(f.e->items[i].text) == want) return static_cast<int>(i);
  return 0;
}

// ---- fields and variables ----

int Window::occurrence_of(const Field& f) const {
  if (!f.group) return 1;
  const Var index = bound(f.group->var);
  return static_cast<int>(std::clamp<int64_t>(index.number(), 1, f.group->count));
}

FieldPlace Window::place(int field) const {
  assert(field >= 1 && field <= field_count());
  const Field& f = fields_[static_cast<size_t>(field - 1)];
  Pos p = pos(*f.e, f.group, occurrence_of(f));
  int width = f.e->picture.width, height = 1;
  if (f.e->kind == ElementKind::TextArea) height = f.e->rows;
  if (f.e->kind == ElementKind::SelectionBar) width = f.e->cols, height = f.e->rows;
  if (f.e->kind == ElementKind::List) {
    const int64_t index = bound(f.e->var).number();
    p.row += static_cast<int>(std::clamp<int64_t>(index, 1, f.e->count)) - 1;
    width = f.e->cols;
  }
  if (f.e->kind == ElementKind::Menu && !f.e->items.empty()) {
    const MenuItem& it = f.e->items[static_cast<size_t>(bars_[static_cast<size_t>(field - 1)])];
    p = Pos{it.row, it.col};
    width = static_cast<int>(it.text.size());
  }
  return {rect_.row + p.row - 1, rect_.col + p.col - 1, width, height};
}

std::string Window::shown(const Field& f, int occurrence) const {
  const Pos p = pos(*f.e, f.group, occurrence);
  std::string out;
  for (int i = 0; i < f.e->picture.width; ++i) {
    const int r = rect_.row + p.row - 1, c = rect_.col + p.col - 1 + i;
    out.push_back(r >= 1 && r <= kScreenRows && c >= 1 && c <= kScreenCols
                      ? static_cast<char>(rt_.screen().at(r, c).ch)
                      : ' ');
  }
  return out;
}

std::string Window::entry_text(const Field& f, int occurrence) {
  if (!f.e->picture.numeric()) return shown(f, occurrence);
  const auto it = numbers_.find({f.e, occurrence});
  return it != numbers_.end() ? it->second.text : load_number(*f.e, occurrence);
}

const std::string& Window::load_number(const Element& e, int occurrence) {
  const Var v = bound(e.var);
  NumberBuffer& b = numbers_[{&e, occurrence}];
  b.held = v.is_none() ? 0 : v.number(occurrence);
  b.held_text = format_number(e.picture, b.held);
  b.text = b.held_text;
  return b.text;
}

int Window::current_year() const {
  return split_date(rt_.clock().today()).year;
}

std::optional<std::string> Window::checked(const Field& f, std::string shown_text,
                                           bool for_completion) const {
  const Element& e = *f.e;
  if (e.options & opt::left_justify) {
    const size_t first = shown_text.find_first_not_of(' ');
    shown_text = first == std::string::npos ? "" : shown_text.substr(first);
    shown_text.resize(static_cast<size_t>(e.picture.width), ' ');
  }
  if (for_completion && (e.options & opt::required) &&
      shown_text.find_first_not_of(' ') == std::string::npos)
    return std::nullopt;
  return shown_text;
}

void Window::store(const Field& f, int occurrence, const std::string& shown_text) {
  const Var v = bound(f.e->var);
  if (!v.is_none()) v.set_text(shown_text, occurrence);
}

std::optional<int64_t> Window::number_value(const Field& f, int occurrence,
                                            const std::string& text, bool for_completion) const {
  const Picture& p = f.e->picture;
  std::optional<int64_t> value;
  const auto it = numbers_.find({f.e, occurrence});
  if (it != numbers_.end() && text == it->second.held_text) {
    value = it->second.held;
  } else if (first_wrong_slot(p, text, current_year()) < 0) {
    value = parse_number(p, text, current_year());
  }
  if (!value || (for_completion && (f.e->options & opt::required) && *value == 0))
    return std::nullopt;
  return value;
}

bool Window::complete_entry(const Field& f, int occurrence, const std::string& text) {
  const Pos p = pos(*f.e, f.group, occurrence);
  const uint8_t normal = colour_at(f.e->colour, p);
  if (f.e->picture.numeric()) {
    const auto value = number_value(f, occurrence, text, true);
    if (!value) return false;
    bound(f.e->var).set_number(*value, occurrence);
    put(p, load_number(*f.e, occurrence), normal);
    return true;
  }
  const auto checked_text = checked(f, text, true);
  if (!checked_text) return false;
  store(f, occurrence, *checked_text);
  put(p, *checked_text, normal);
  return true;
}

void Window::update(int first, int last) {
  for (int n = std::max(first, 1); n <= std::min(last, field_count()); ++n) {
    const Field& f = fields_[static_cast<size_t>(n - 1)];
    if (f.e->kind == ElementKind::TextArea) {
      bound(f.e->var).set_text(areas_[static_cast<size_t>(f.area)].copy);
      continue;
    }
    if (f.e->kind != ElementKind::Entry || f.e->picture.width == 0) continue;
    const int o = occurrence_of(f);
    if (f.e->picture.numeric()) {
      if (const auto value = number_value(f, o, entry_text(f, o), false))
        bound(f.e->var).set_number(*value, o);
    } else if (const auto text = checked(f, shown(f, o), false)) {
      store(f, o, *text);
    }
  }
}

void Window::update() {
  update(1, field_count());
}

void Window::display(int first, int last) {
  for (int n = std::max(first, 1); n <= std::min(last, field_count()); ++n) {
    const Field& f = fields_[static_cast<size_t>(n - 1)];
    if (f.e->kind == ElementKind::Menu) {
      bars_[static_cast<size_t>(n - 1)] = matching_item(f);
      draw_element(*f.e, nullptr, 1);
    } else {
      draw_element(*f.e, f.group, occurrence_of(f));
    }
  }
}

void Window::display() {
  for (const Element& e : def_.elements) {
    if (e.kind == ElementKind::Repeat) {
      for (int o = 1; o <= e.count; ++o)
        for (const Element& c : e.children)
          if (c.kind == ElementKind::Entry || c.kind == ElementKind::StringDisplay ||
              c.kind == ElementKind::PictureDisplay)
            draw_element(c, &e, o);
    } else if (e.kind == ElementKind::Entry || e.kind == ElementKind::StringDisplay ||
               e.kind == ElementKind::PictureDisplay || e.kind == ElementKind::TextArea) {
      draw_element(e, nullptr, 1);
    }
  }
}

void Window::display_occurrence(int group) {
  assert(group >= 1 && group <= static_cast<int>(groups_.size()));
  const Element& g = *groups_[static_cast<size_t>(group - 1)];
  const int o = static_cast<int>(std::clamp<int64_t>(bound(g.var).number(), 1, g.count));
  for (const Element& c : g.children) draw_element(c, &g, o);
}

void Window::update_occurrence(int group) {
  for (int n = 1; n <= field_count(); ++n)
    if (fields_[static_cast<size_t>(n - 1)].group_no == group) update(n);
}

int Window::key_waiting() const {
  return rt_.peek_key();
}

// ---- writing at absolute positions ----

void show(Runtime& rt, int row, int col, std::string_view cp437) {
  const Window* w = rt.current_window();
  const uint8_t attr = w ? w->base_colour() : colour::attr(colour::LightGrey, colour::Black);
  rt.screen().show_text(row, col, cp437, attr);
}

void show(Runtime& rt, int row, int col, int64_t value, const Picture& p) {
  show(rt, row, col, format_number(p, value));
}

}  // namespace corvane::platform
