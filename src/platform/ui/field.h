// The fields of an open window: each kind (entry field, menu, list, text area, selection bar,
// stop point, key-wait field, display field) is a type of its own behind this one interface,
// in a file of its own together with the builder that describes it (form.h). The window
// makes one object per element that has a kind (Element::make), numbers those that are
// fields, and runs them through the accept step; a field keeps its value in its own buffer
// and goes to its variable only to load or store it.
//
// A field reaches the window only through the protected helpers of this base: where it lies,
// its colours, the keys, its variable, and the bookkeeping of leaving it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/form.h"

namespace corvane::platform {

// How editing a field ended and where the next accept step starts.
struct FieldEnd {
  std::optional<int> key;  // the last key code; none: it stays what it was
  enum class Go : uint8_t {
    Forward,  // to the next field (or occurrence), as Enter goes
    Back,     // to the previous one, as Up goes
    Stay,     // this field again
    To,       // the field numbered `to` (0 counts as the first)
  } go = Go::Forward;
  int to = 0;
};

// What completing a field in completion mode came to.
enum class Completion : uint8_t {
  Done,     // it took its value; the pass goes on to the next field
  Refused,  // it refuses its value: the pass ends and the user edits it
  Chooses,  // a list or a selection bar: the pass ends on it, as Enter on it would
};

class Field {
 public:
  Field(Window& window, const FieldSite& site)
      : window_(window), e_(*site.element), group_(site.group), group_no_(site.group_no) {}
  virtual ~Field() = default;
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const Element& element() const { return e_; }
  const Element* group() const { return group_; }  // the repeat group it lies in, or null
  int group_no() const { return group_no_; }       // 1-based, 0 when none

  // False for what only shows a value (display fields): it gets no number.
  virtual bool numbered() const { return true; }
  // The accept step passes over it at once (stop points, hidden entry fields).
  virtual bool passed_over() const { return false; }
  // Whether Window::display() with no range shows it again.
  virtual bool shown_by_display() const { return false; }

  // Shows the value of its variable in an occurrence (1 outside a group), taking it afresh.
  virtual void show(int occurrence) = 0;
  // Takes the user's keys until the field is completed or left or an alert key is pressed.
  // requires: not passed_over().
  virtual FieldEnd edit() = 0;
  // Completion mode: completes the field as Enter would, without a key.
  virtual Completion complete() { return Completion::Done; }
  // After Completion::Refused: the user edits the field from where it is wrong.
  virtual FieldEnd edit_refused() { return edit(); }
  // Stores the field's value, as it stands, into its variable (Window::update).
  virtual void store() {}
  // Where it lies on the screen now, in screen coordinates.
  virtual FieldPlace place() const;

 protected:
  struct Pos {
    int row, col;  // window units
  };
  Runtime& rt() const;
  const Rect& rect() const;
  int number() const { return number_; }  // its field number
  int occurrence() const;                 // of its group's index variable, 1 outside a group
  Pos pos(int occurrence) const;          // where the element lies in an occurrence
  Pos pos(const Element& e, int occurrence) const;
  // The colour painted at a place before any text (the base colour and colour areas), or
  // `own` when it is not 0; and the selected colour by the rule of every field.
  uint8_t colour_at(uint8_t own, Pos p) const;
  static uint8_t selected_for(uint8_t own_selected, uint8_t normal);
  uint8_t normal_colour(int occurrence) const { return colour_at(e_.colour, pos(occurrence)); }
  void put(Pos p, std::string_view cp437, uint8_t attr) const;
  // The screen's cell at a place in the window; blank outside it.
  uint8_t char_at(Pos p) const;
  uint8_t attr_at(Pos p) const;
  void paint(Pos p, uint8_t attr) const;

  int read_key() const;          // help keys handled
  bool is_alert(int key) const;  // one of the window's alert keys
  Var var() const;               // its variable; none when it has none
  Var index_var() const;         // its group's index variable
  bool completing() const;
  // The field is left: it is the last area written, and the cursor goes.
  void leave() const;
  void set_choice(int choice) const;
  int current_year() const;
  // An entry field left by an alert key takes up again where it stood: the window keeps
  // that for the one field left so, until any entry field is edited again.
  struct Resume {
    int occurrence = 0, cursor = 0;
    std::string kept;
    bool typed = false;
  };
  std::optional<Resume> take_resume(int occurrence) const;
  void keep_resume(Resume r) const;

 private:
  friend class Window;
  Window& window_;
  const Element& e_;
  const Element* group_;
  int group_no_;
  int number_ = 0;  // given by the window; 0 for what is not numbered
};

}  // namespace corvane::platform
