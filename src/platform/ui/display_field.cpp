// The display fields: a variable shown as text, or through a picture. They are drawn, never
// edited, and get no field number.
#include "platform/ui/field.h"

namespace corvane::platform {

namespace {

// Formats its variable at each show, as a number or as text depending on the picture.
class DisplayField final : public Field {
 public:
  using Field::Field;
  bool numbered() const override { return false; }
  bool shown_by_display() const override { return true; }

  void show(int occurrence) override {
    const Element& e = element();
    const Var v = var();
    std::string text;
    // Without a variable the picture's width is painted blank, so nothing older shows through.
    if (v.is_none())
      text.assign(static_cast<size_t>(e.picture.width), ' ');
    else if (e.picture.numeric())
      text = format_number(e.picture, v.number(occurrence));
    else
      text = format_text(e.picture, v.text(occurrence));
    put(pos(occurrence), text, normal_colour(occurrence));
  }
  // Returns at once with Go::Forward and reads no key.
  FieldEnd edit() override { return FieldEnd{std::nullopt, FieldEnd::Go::Forward}; }
};

std::unique_ptr<Field> make_display(Window& w, const FieldSite& site) {
  return std::make_unique<DisplayField>(w, site);
}

}  // namespace

// Only describes the field; the DisplayField itself is built through the make pointer.
Element string_field(int row, int col, int width, VarRef var, uint8_t colour) {
  Element e;
  e.kind = ElementKind::StringDisplay;
  e.row = row, e.col = col, e.cols = width;
  e.picture = pic::string(width);
  e.var = std::move(var);
  e.colour = colour;
  e.make = make_display;
  return e;
}

// Starts from string_field for the place, variable and colour, then replaces the kind and picture.
// The columns come from p.width, so field and picture agree.
Element picture_field(int row, int col, Picture p, VarRef var, uint8_t colour) {
  Element e = string_field(row, col, p.width, std::move(var), colour);
  e.kind = ElementKind::PictureDisplay;
  e.picture = p;
  return e;
}

}  // namespace corvane::platform
