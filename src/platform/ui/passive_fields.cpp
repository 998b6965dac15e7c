// The fields that hold no value: the stop point, which the accept step ends on at once, and
// the key-wait field, which waits for one key and shows nothing.
#include "platform/ui/field.h"

namespace corvane::platform {

namespace {

class StopPoint final : public Field {
 public:
  using Field::Field;
  bool passed_over() const override { return true; }
  void show(int) override {}
  FieldEnd edit() override { return FieldEnd{std::nullopt, FieldEnd::Go::Forward}; }
};

class KeyWait final : public Field {
 public:
  using Field::Field;
  void show(int) override {}
  FieldEnd edit() override { return FieldEnd{read_key(), FieldEnd::Go::Forward}; }
};

std::unique_ptr<Field> make_stop_point(Window& w, const FieldSite& site) {
  return std::make_unique<StopPoint>(w, site);
}
std::unique_ptr<Field> make_key_wait(Window& w, const FieldSite& site) {
  return std::make_unique<KeyWait>(w, site);
}

}  // namespace

Element stop_point(int row, int col, FieldRole role) {
  Element e = hidden_entry(row, col);
  e.kind = ElementKind::StopPoint;
  e.role = role;
  e.make = make_stop_point;
  return e;
}

Element key_wait(int row, int col, FieldRole role) {
  Element e = hidden_entry(row, col);
  e.kind = ElementKind::KeyWait;
  e.role = role;
  e.make = make_key_wait;
  return e;
}

}  // namespace corvane::platform
