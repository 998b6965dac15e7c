// A reference to one of a procedure's variables, as a window's fields see it: a
// fixed-width CP437 string (char NAME[30]) or a whole number of 8 to 64 bits. The window
// reads and writes the variable through it; the procedure keeps owning the variable.
// Fields in a repeat group bind to arrays: occurrence i (from 1) lies (i - 1) * stride
// bytes after the first element; a stride of 0 binds every occurrence to the same variable.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace corvane::platform {

class Var {
 public:
  enum class Kind { None, String, I8, U8, I16, I32, I64 };

  Var() = default;
  template <size_t N>
  Var(char (&s)[N]) : kind_(Kind::String), p_(s), width_(static_cast<int>(N)) {}
  Var(char* s, int width) : kind_(Kind::String), p_(s), width_(width) {}
  Var(int8_t& v) : kind_(Kind::I8), p_(&v) {}
  Var(uint8_t& v) : kind_(Kind::U8), p_(&v) {}
  Var(int16_t& v) : kind_(Kind::I16), p_(&v) {}
  Var(int32_t& v) : kind_(Kind::I32), p_(&v) {}
  Var(int64_t& v) : kind_(Kind::I64), p_(&v) {}

  // An array of strings or numbers, one element per occurrence of a repeat group.
  template <size_t N, size_t W>
  static Var array(char (&a)[N][W]) {
    return Var(a[0]).with_stride(W);
  }
  template <typename T, size_t N>
  static Var array(T (&a)[N]) {
    return Var(a[0]).with_stride(sizeof(T));
  }
  // Element i of a user-laid-out array (for example a field of an array of structs).
  Var with_stride(size_t bytes) const {
    Var v = *this;
    v.stride_ = bytes;
    return v;
  }

  Kind kind() const { return kind_; }
  bool is_none() const { return kind_ == Kind::None; }
  bool is_string() const { return kind_ == Kind::String; }
  int width() const { return width_; }

  // The string, blank-padded to its width, or the number, of occurrence i (from 1).
  std::string text(int occurrence = 1) const;
  void set_text(std::string_view cp437, int occurrence = 1) const;  // pads or cuts
  int64_t number(int occurrence = 1) const;
  void set_number(int64_t value, int occurrence = 1) const;

 private:
  char* at(int occurrence) const {
    return static_cast<char*>(p_) + (occurrence > 1 ? (occurrence - 1) * stride_ : 0);
  }
  Kind kind_ = Kind::None;
  void* p_ = nullptr;
  int width_ = 0;
  size_t stride_ = 0;
};

inline std::string Var::text(int occurrence) const {
  if (kind_ == Kind::String) return std::string(at(occurrence), static_cast<size_t>(width_));
  if (kind_ == Kind::None) return {};
  return std::to_string(number(occurrence));
}

inline void Var::set_text(std::string_view s, int occurrence) const {
  if (kind_ != Kind::String) return;
  char* p = at(occurrence);
  const size_t n = std::min(s.size(), static_cast<size_t>(width_));
  if (n > 0) std::memcpy(p, s.data(), n);
  std::memset(p + n, ' ', static_cast<size_t>(width_) - n);
}

inline int64_t Var::number(int occurrence) const {
  const char* p = at(occurrence);
  switch (kind_) {
    case Kind::I8: {
      int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case Kind::U8: {
      uint8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case Kind::I16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case Kind::I32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case Kind::I64: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    default:
      return 0;
  }
}

inline void Var::set_number(int64_t value, int occurrence) const {
  char* p = at(occurrence);
  switch (kind_) {
    case Kind::I8: {
      auto v = static_cast<int8_t>(value);
      std::memcpy(p, &v, 1);
      break;
    }
    case Kind::U8: {
      auto v = static_cast<uint8_t>(value);
      std::memcpy(p, &v, 1);
      break;
    }
    case Kind::I16: {
      auto v = static_cast<int16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case Kind::I32: {
      auto v = static_cast<int32_t>(value);
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::I64:
      std::memcpy(p, &value, 8);
      break;
    default:
      break;
  }
}

// The Var of each kind of variable a field can show: a text field, a whole number, or an
// array of either (one element per occurrence of a repeat group). A record layout with
// array types of its own gives them a to_var beside them, found by argument lookup.
template <size_t N>
Var to_var(char (&s)[N]) {
  return Var(s);
}
inline Var to_var(int8_t& v) {
  return Var(v);
}
inline Var to_var(uint8_t& v) {
  return Var(v);
}
inline Var to_var(int16_t& v) {
  return Var(v);
}
inline Var to_var(int32_t& v) {
  return Var(v);
}
inline Var to_var(int64_t& v) {
  return Var(v);
}
template <typename T, size_t N>
Var to_var(T (&a)[N]) {
  return Var::array(a);
}

}  // namespace corvane::platform
