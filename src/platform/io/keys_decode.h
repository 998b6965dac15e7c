// Turns the bytes a terminal sends into the key codes of keys.h. One table of escape
// sequences covers what xterm, tmux, VTE, kitty, rxvt and the Linux console send; the
// decoder needs no terminal, so tests feed it bytes and read codes.
//
// The caller feeds bytes as they arrive and takes keys with next(). When next() has nothing
// and pending() is true, the bytes so far may be the start of a longer sequence (a lone Esc
// or half an escape sequence): the caller waits kEscapeDelayMs for more input and, if none
// comes, calls flush(), which decodes the bytes as they stand.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// next() returns this for a character that code page 437 cannot hold: the caller beeps.
inline constexpr int kRefusedKey = -1;
// How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
inline constexpr int kEscapeDelayMs = 40;

class KeyDecoder {
 public:
  // utf8: bytes of 128 and above are UTF-8; otherwise each is one ISO 8859-1 character.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  void feed(std::string_view bytes);
  // The next whole key, or nothing while the bytes so far are incomplete or used up.
  std::optional<int> next();
  // True when unread bytes wait for the rest of a sequence (see the header comment).
  bool pending() const { return keys_.empty() && !bytes_.empty(); }
  // No more bytes came within the delay: decode the waiting bytes as they stand.
  void flush();

 private:
  void decode(bool at_idle);
  // Decodes one key from the front of bytes_; returns the bytes used, 0 when incomplete.
  size_t decode_one(bool at_idle);
  size_t decode_escape(bool at_idle);
  size_t decode_text(bool at_idle);

  bool utf8_;
  std::string bytes_;
  std::deque<int> keys_;
};

// Decodes a whole burst of bytes as if the line went idle after it (for tests and tools).
std::deque<int> decode_keys(std::string_view bytes, bool utf8 = true);

}  // namespace corvane::platform
