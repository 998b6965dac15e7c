// Screen structures described as data, and the accept step that runs them.
//
// A ScreenDef is a constant next to the procedure that opens it: size, optional fixed
// position, base colour, help topic and elements in drawing order, in window units (rows
// and columns from 1). The fields among the elements (entry fields, menus, stop points,
// key-wait fields, lists, text areas, selection bars; also inside repeat groups, except
// menus and text areas) are numbered from 1 in the order they appear.
// Elements name their variables ("CON:NAME", "MenuChoice"); the procedure binds the names to
// its own variables when it opens the window, so the description itself holds no state.
//
// A Window is the open screen: constructing it places and draws it over what lies under,
// destroying it gives the screen back cell for cell. Each field is an object of its kind
// (field.h) that keeps its value in a buffer of its own, taking it from its variable when
// shown and giving it back when stored. The procedure then loops:
//   w.clear_alerts(); w.alert(key::CtrlEsc); w.alert(key::CtrlEnter);
//   w.accept();
//   if (w.last_key() == key::CtrlEsc) return;
//   if (w.last_key() == key::CtrlEnter) { w.update(); w.select(w.field()); w.complete_all(); }
//   else if (w.field() == 3) act_on(w.choice());
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/ui/form_var.h"
#include "platform/ui/pictures.h"
#include "platform/ui/screen.h"

namespace corvane::platform {

class Runtime;
class Window;
class Field;
struct Element;

// The variable an element shows: a member of a struct, named by member pointer. The struct
// is a record buffer (&ContactRecord::NAME) or one that gathers a procedure's own variables
// (&DayScreen::LongDate). The description names only the member; the procedure opens the
// window over the objects that hold them (Window's `over`), and a member whose struct is not
// among them stops the window when it is built. `of` makes a variable of the struct some
// other way (one character of a text per occurrence, say).
class VarRef {
 public:
  VarRef() = default;
  template <class S, class M>
  VarRef(M S::*member)
      : owner_(typeid(S)), make_([member](void* object) {
          auto& v = static_cast<S*>(object)->*member;
          // An array field of a record layout (data::TextArray) shows its cells.
          if constexpr (requires { v.cells; })
            return to_var(v.cells);
          else
            return to_var(v);
        }) {}
  template <class S>
  static VarRef of(Var (*make)(S&)) {
    VarRef r;
    r.owner_ = std::type_index(typeid(S));
    r.make_ = [make](void* object) { return make(*static_cast<S*>(object)); };
    return r;
  }

  bool empty() const { return !make_; }
  std::type_index owner() const { return owner_; }
  // requires: object is an S (owner()).
  Var resolve(void* object) const { return make_(object); }

 private:
  std::type_index owner_ = std::type_index(typeid(void));
  std::function<Var(void*)> make_;
};

// An object a window's variables live in (see VarRef).
struct Over {
  template <class S>
  Over(S& s) : type(typeid(S)), object(&s) {}
  std::type_index type;
  void* object;
};

// What a field is for, where a procedure needs to find it without counting fields.
enum class FieldRole : uint8_t { None, WritePoint, DeletePrompt };

// Where a field's element lies: the element, and the repeat group it is a child of.
struct FieldSite {
  const Element* element;
  const Element* group;  // null outside a group
  int group_no;          // 1-based, 0 outside a group
};
// Makes the open field of an element of one kind (field.h); each kind's builder sets it.
using FieldMaker = std::unique_ptr<Field> (*)(Window& window, const FieldSite& site);

// Entry options, combined with |.
namespace opt {
inline constexpr unsigned none = 0, required = 1, upper = 2, left_justify = 4, num_lock = 8,
                          auto_advance = 16, overwrite = 32, insert = 64;
}

enum class ElementKind {
  Text,
  Run,
  ColumnRun,
  Frame,
  Area,  // drawn once, never fields
  StringDisplay,
  PictureDisplay,  // show a variable; not fields
  Entry,
  Menu,
  StopPoint,
  KeyWait,
  List,
  TextArea,
  SelectionBar,  // fields, numbered in order
  Repeat,
};

struct MenuItem {
  std::string text;  // CP437
  int row = 0, col = 0;
  uint8_t colour = 0;    // 0: the colour painted where it lies
  uint8_t selected = 0;  // 0: the reverse of its colour
};

struct Element {
  ElementKind kind = ElementKind::Text;
  int row = 1, col = 1;
  int rows = 1, cols = 0;  // area and frame size; field width; run length
  std::string text;        // constant text; a run's character
  uint8_t colour = 0;      // 0: the colour painted at its first position
  uint8_t selected = 0;    // 0 (or equal to colour): the reverse of the colour
  Picture picture;
  unsigned options = opt::none;
  VarRef var;  // the variable it shows; empty for none
  FieldRole role = FieldRole::None;
  std::vector<MenuItem> items;
  // Repeat group: count occurrences, the current one told by the index variable (1..count).
  // They are laid out in blocks of per_block (0: one block of all): within a block each lies
  // row_step rows down and col_step columns across from the one before, and each block's
  // first lies block_row_step rows and block_col_step columns from the first of the block
  // before. row_by_row: the accept step takes every field of one occurrence before the next.
  int count = 0, row_step = 0, col_step = 0;
  int per_block = 0, block_row_step = 0, block_col_step = 0;
  bool row_by_row = false;
  std::vector<Element> children;
  FieldMaker make = nullptr;  // what the open window makes of it; null: drawn only
};

// How a repeat group lays out its occurrences and in what order its fields are taken; see
// Element. Occurrence i (from 1) lies ((i-1) mod per_block) steps and (i-1) div per_block
// block steps from the first.
struct RepeatLayout {
  int row_step = 0, col_step = 0;
  int per_block = 0;  // 0: one block of all
  int block_row_step = 0, block_col_step = 0;
  // Column order (the default): a field is taken in every occurrence before the next field.
  // Row by row: Enter goes to the next field of the same occurrence, and from its last field
  // to the first field of the next occurrence; backwards the same in reverse.
  bool row_by_row = false;
};

// Builders that read like a window's layout: row, column, content, colour. Texts are CP437.
Element text(int row, int col, std::string cp437, uint8_t colour = 0);
Element character(int row, int col, uint8_t ch, uint8_t colour = 0);              // one, alone
Element run(int row, int col, uint8_t ch, int count, uint8_t colour = 0);         // across
Element column_run(int row, int col, uint8_t ch, int count, uint8_t colour = 0);  // down
// A double-line box: corners, top and bottom lines, sides.
Element frame(int row, int col, int rows, int cols, uint8_t colour = 0);
// A double-line separator across a frame of the given width: ╠═...═╣.
Element separator(int row, int col, int width, uint8_t colour = 0);
Element area(int row, int col, int rows, int cols, uint8_t colour);
Element string_field(int row, int col, int width, VarRef var, uint8_t colour = 0);
Element picture_field(int row, int col, Picture p, VarRef var, uint8_t colour = 0);
Element entry(int row, int col, Picture p, VarRef var, unsigned options = opt::none,
              uint8_t colour = 0, uint8_t selected = 0);
// A zero-width entry field with no variable: the accept step passes over it at once.
Element hidden_entry(int row, int col);
// The accept step ends on it at once and hands the procedure the last key code. role: what
// the procedure looks for it as (Window::field_with).
Element stop_point(int row, int col, FieldRole role = FieldRole::None);
// Waits for one key, shows nothing; the accept step ends with that key.
Element key_wait(int row, int col, FieldRole role = FieldRole::None);
// The menu field; var names a 32-character string that holds the chosen item's text.
Element menu(VarRef var, std::vector<MenuItem> items);
Element repeat(int count, int row_step, int col_step, VarRef index_var,
               std::vector<Element> children);
// A group of one occurrence (a part of a window shown again alone) needs no index variable.
// For example 42 calendar cells down seven weekday columns:
//   repeat(42, {.row_step = 4, .per_block = 6, .block_col_step = 11}, "Cell", {...}).
Element repeat(int count, RepeatLayout layout, VarRef index_var, std::vector<Element> children);
// The selection bar: a child of a repeat group that highlights the `rows` x `cols` area at
// (row, col) of the current occurrence; the group's index variable holds the occurrence.
// An occurrence whose area shows only blanks is empty; the bar never rests on one. Up and
// Down move within a block, wrapping at its ends; Left and Right to the same place in the
// block before or after, wrapping from the last block to the first; Tab and Shift-Tab by
// occurrence number, wrapping from the last to the first; Home and End to the lowest and
// highest occurrence that is not empty. A move that lands on an empty occurrence goes on
// the same way; when it comes back to where it started, Up and Left go on by decreasing
// occurrence number and Down and Right by increasing. On entry on an empty occurrence the
// bar goes to the lowest one that is not. The bar ends on Enter, Esc (back a field), PgUp,
// PgDn, Ctrl-PgUp, Ctrl-PgDn, Ctrl-Home, Ins, Del, Backspace, a character and the alert
// keys; other keys beep. With every occurrence empty it shows no bar, the moves and the
// keys that choose (Enter, Ins, Del, Backspace, characters) beep, and the rest still end
// it. Its colour is `selected`, or the reverse of the colour under its first cell.
Element selection_bar(int row, int col, int rows, int cols, uint8_t selected = 0);
// The list: a selection bar `width` columns wide over `count` rows, the first at (row, col),
// one below the other. index_var (a whole number) holds the bar's row, 1..count. Rows that
// show only blanks are empty; the bar never rests on one. What the rows show is the
// procedure's: it writes them into the window. The bar's colour is `selected`, or the
// reverse of the colour painted under its first cell.
Element list(int row, int col, int width, int count, VarRef index_var, uint8_t selected = 0);
// The text area: `rows` lines of `cols` columns at (row, col) over a memo, a string variable
// whose width is a whole number of lines (16,029 is 411 lines of 39). The area edits a copy
// of its own and shows a window of it from a top line it keeps; storing the fields or
// completing the area takes that copy, never the screen. Options: overwrite, insert and
// upper as in an entry field; left-justify moves nothing, so a memo comes back as typed.
// The area opens in the mode its options give, and Ins switches between insert and
// overwrite while it is edited (an area without a mode option switches the shared mode).
// While edited the area has the selected colour, by the rule of the entry field.
Element text_area(int row, int col, int rows, int cols, VarRef var, unsigned options = opt::none,
                  uint8_t colour = 0, uint8_t selected = 0);

struct ScreenDef {
  int rows = 25, cols = 80;
  int row = 0, col = 0;  // fixed top-left screen position; 0: placed by the placement rule
  uint8_t base = colour::attr(colour::LightGrey, colour::Black);
  std::string help = {};  // help topic; empty for none
  std::vector<Element> elements = {};
};

// A field's place on the screen (screen coordinates), for the current occurrence.
struct FieldPlace {
  int row = 0, col = 0, width = 0, height = 1;
  bool operator==(const FieldPlace&) const = default;
};

struct FieldEnd;

class Window {
 public:
  // Places the window (its fixed position, else from the last area written), saves what
  // lies under it, draws it and makes it the current window. `over` are the objects its
  // elements' variables are members of (VarRef); def and they must outlive the window. An
  // element whose variable's struct is not among them, or is there twice, throws
  // std::logic_error before anything is drawn. The last key code starts at 0 and the
  // first accept step starts on field 1.
  Window(Runtime& rt, const ScreenDef& def, std::initializer_list<Over> over = {});
  ~Window();  // gives back what lay under; the window it covered is current again
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Alert keys: up to 16 codes or ranges that end the accept step at once from any field.
  void clear_alerts();
  void alert(int key);
  void alert(int first, int last);

  // Lets the user work on the window from the selected field until a field is completed or
  // left, or an alert key is pressed. requires: this is the current (top) window.
  void accept();
  int last_key() const { return last_key_; }  // 0 when it ended without a key
  int field() const { return field_; }        // the field it ended on
  int choice() const { return choice_; }      // menu choice; 0 unless a menu item was chosen
  int next_field() const { return next_; }    // where the next accept step starts

  // Where the next accept step starts: a field number, or relative to field().
  void select(int field);
  void select_relative(int delta) { select(field_ + delta); }
  // Completion mode: each following accept step completes the next field as Enter would,
  // without a key (last key 0), until the last field has been completed.
  void complete_all();
  bool completing() const { return completing_; }

  // Stores what the fields show into their variables (fields in a repeat group: the
  // occurrence the group's index selects; a text area: its copy; a number field: the number
  // it was given, while its text is unchanged). A text the picture refuses (02/30/27) stores
  // nothing. update() takes every field.
  void update();
  void update(int field) { update(field, field); }
  void update(int first, int last);
  // Shows variables in their fields; display() also refreshes the display fields and every
  // occurrence of every repeat group. A text area takes a fresh copy of its memo and shows
  // it from the first line.
  void display();
  void display(int field) { display(field, field); }
  void display(int first, int last);
  // Every element of repeat group n (1-based, in order of appearance) for the occurrence
  // its index variable selects; update_occurrence stores that occurrence's fields.
  void display_occurrence(int group);
  void update_occurrence(int group);

  // The key waiting to be read, without taking it; 0 when none.
  int key_waiting() const;

  int field_count() const { return static_cast<int>(fields_.size()); }
  // The number of the field with this role; throws std::logic_error when the window has
  // none or more than one.
  int field_with(FieldRole role) const;
  FieldPlace place(int field) const;
  const Rect& rect() const { return rect_; }
  uint8_t base_colour() const { return def_.base; }
  const std::string& help_topic() const { return def_.help; }

 private:
  friend class Field;
  struct Pos {
    int row, col;  // window units
  };

  void draw();
  void draw_element(const Element& e, const Element* group, int occurrence);
  void put(Pos p, std::string_view cp437, uint8_t attr);
  Pos pos(const Element& e, const Element* group, int occurrence) const;
  uint8_t painted_at(int wrow, int wcol) const;
  uint8_t colour_at(uint8_t own, Pos p) const;
  Field* field_of(const Element& e) const;  // the open field of an element, or null
  int occurrence_of(const Element* group) const;

  Var bound(const VarRef& ref) const;
  int read_key();
  bool is_alert(int key) const;
  void move_on(const Field& f, int direction);
  void finish(const Field& f, const FieldEnd& end);
  void leave(const Field& f);

  Runtime& rt_;
  const ScreenDef& def_;
  Window* covered_ = nullptr;
  Rect rect_;
  std::vector<uint8_t> painted_;  // base colour and colour areas, before any text
  std::vector<Over> over_;
  // One per element that has a kind, in drawing order; fields_ are the numbered ones.
  std::vector<std::unique_ptr<Field>> parts_;
  std::unordered_map<const Element*, Field*> part_of_;
  std::vector<Field*> fields_;
  std::vector<const Element*> groups_;
  std::vector<std::pair<int, int>> alerts_;
  int last_key_ = 0, field_ = 0, choice_ = 0, next_ = 1;
  bool completing_ = false;
  // The entry field last left by an alert key, and where it stood (Field::Resume).
  const Field* resume_field_ = nullptr;
  int resume_occurrence_ = 0, resume_cursor_ = 0;
  std::string resume_kept_;
  bool resume_typed_ = false;
};

// Writes a text at an absolute screen position in the current window's base colour (the
// colour override wins), and makes it the last area written.
void show(Runtime& rt, int row, int col, std::string_view cp437);
void show(Runtime& rt, int row, int col, int64_t value, const Picture& p);

}  // namespace corvane::platform
