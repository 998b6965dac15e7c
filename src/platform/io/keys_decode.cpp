#include "platform/io/keys_decode.h"

#include <array>
#include <charconv>
#include <vector>

#include "platform/io/cp437.h"
#include "platform/io/keys.h"

namespace corvane::platform {
namespace {

constexpr char kEsc = '\x1b';

// Escape sequences without their leading Esc, as the usual terminals send them unmodified.
// Modified forms (CSI 1;5H, CSI 6;5~, SS3 2P ...) are read as one of these plus a modifier.
struct Sequence {
  std::string_view bytes;
  int code;
};
constexpr Sequence kSequences[] = {
    // Cursor keys, normal and application mode.
    {"[A", key::Up},
    {"[B", key::Down},
    {"[C", key::Right},
    {"[D", key::Left},
    {"OA", key::Up},
    {"OB", key::Down},
    {"OC", key::Right},
    {"OD", key::Left},
    // Home and End: xterm, VTE, kitty (CSI H/F, SS3 H/F), vt220 and tmux (1~ 4~), rxvt (7~ 8~).
    {"[H", key::Home},
    {"[F", key::End},
    {"OH", key::Home},
    {"OF", key::End},
    {"[1~", key::Home},
    {"[4~", key::End},
    {"[7~", key::Home},
    {"[8~", key::End},
    {"[2~", key::Ins},
    {"[3~", key::Del},
    {"[5~", key::PgUp},
    {"[6~", key::PgDn},
    {"[Z", key::ShiftTab},
    {"OM", key::Enter},
    // Function keys: SS3 P-S (xterm), CSI 11~-15~ (rxvt), CSI [A-[E (Linux console).
    {"OP", key::f(1)},
    {"OQ", key::f(2)},
    {"OR", key::f(3)},
    {"OS", key::f(4)},
    {"[11~", key::f(1)},
    {"[12~", key::f(2)},
    {"[13~", key::f(3)},
    {"[14~", key::f(4)},
    {"[[A", key::f(1)},
    {"[[B", key::f(2)},
    {"[[C", key::f(3)},
    {"[[D", key::f(4)},
    {"[[E", key::f(5)},
    {"[15~", key::f(5)},
    {"[17~", key::f(6)},
    {"[18~", key::f(7)},
    {"[19~", key::f(8)},
    {"[20~", key::f(9)},
    {"[21~", key::f(10)},
    {"[24~", key::f(12)},
    // rxvt and the Linux console send Shift-F1 as what xterm calls F11; help matters more
    // than a key the program never uses.
    {"[23~", key::ShiftF1},
    // rxvt's Ctrl forms.
    {"[7^", key::CtrlHome},
    {"[8^", key::CtrlEnd},
    {"[5^", key::CtrlPgUp},
    {"[6^", key::CtrlPgDn},
    {"Od", key::CtrlLeft},
    {"Oc", key::CtrlRight},
    {"Oa", key::Up},
    {"Ob", key::Down},
    {"[a", key::Up},
    {"[b", key::Down},
    {"[c", key::Right},
    {"[d", key::Left},
    {"[2^", key::Ins},
    {"[3^", key::Del},
};

// Keys whose modified form has a code of its own; any other modifier is ignored.
enum Mod { kShift = 1, kAlt = 2, kCtrl = 4 };
struct Modified {
  int base, mod, code;
};
constexpr Modified kModified[] = {
    {key::Home, kCtrl, key::CtrlHome}, {key::End, kCtrl, key::CtrlEnd},
    {key::PgUp, kCtrl, key::CtrlPgUp}, {key::PgDn, kCtrl, key::CtrlPgDn},
    {key::Left, kCtrl, key::CtrlLeft}, {key::Right, kCtrl, key::CtrlRight},
    {key::Tab, kShift, key::ShiftTab}, {key::Enter, kCtrl, key::CtrlEnter},
    {key::Esc, kCtrl, key::CtrlEsc},
};

// Many terminals never report Ctrl-Enter and Ctrl-Esc, so these keys stand in for them
// everywhere.
struct Alternate {
  int key, acts_as;
};
constexpr Alternate kAlternates[] = {
    {key::f(10), key::CtrlEnter},
    {key::ctrl('S'), key::CtrlEnter},
    {key::f(12), key::CtrlEsc},
    {key::ctrl('Q'), key::CtrlEsc},
};

int alternate(int code) {
  for (const auto& a : kAlternates)
    if (a.key == code) return a.acts_as;
  return code;
}

std::optional<int> lookup(std::string_view seq) {
  for (const auto& s : kSequences)
    if (s.bytes == seq) return s.code;
  return std::nullopt;
}

bool is_function_key(int code) {
  return code >= key::f(1) && code <= key::f(12);
}

int apply_modifier(int base, int mod) {
  if ((mod & kShift) && is_function_key(base)) return base - key::f(0) + key::ShiftF1 - 1;
  for (const auto& m : kModified)
    if (m.base == base && (mod & m.mod)) return m.code;
  return base;
}

// A character typed as itself or as a control character: the code, nothing for bytes
// that are no key, or kRefusedKey.
std::optional<int> character(char32_t ch) {
  switch (ch) {
    case '\r':
    case '\n':
      return key::Enter;
    case '\b':
    case 0x7F:
      return key::Backspace;
    case '\t':
      return key::Tab;
    case kEsc:
      return key::Esc;
  }
  if (ch >= 1 && ch <= 26) return key::CtrlBase + '@' + static_cast<int>(ch);
  if (ch < 0x20) return std::nullopt;  // Ctrl-@, Ctrl-\ and the like
  if (ch < 0x7F) return static_cast<int>(ch);
  const auto b = unicode_to_cp437(ch);
  if (b && key::is_character(*b)) return *b;
  return kRefusedKey;
}

// xterm's modifyOtherKeys (CSI 27;mod;char~) and the kitty/fixterms form (CSI char;mod u).
std::optional<int> modified_character(int ch, int mod) {
  const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  if (letter && (mod & kCtrl)) return key::ctrl(static_cast<char>(ch));
  if (letter && (mod & kAlt)) return key::alt(static_cast<char>(ch));
  if (ch == '\r' || ch == '\t' || ch == kEsc) {
    const int base = *character(static_cast<char32_t>(ch));
    return apply_modifier(base, mod);
  }
  if (ch < 0x20 || (mod & kCtrl)) return std::nullopt;
  return character(static_cast<char32_t>(ch));
}

std::vector<int> parameters(std::string_view text) {
  std::vector<int> out;
  size_t i = 0;
  while (i <= text.size()) {
    const size_t j = std::min(text.find(';', i), text.size());
    int v = 0;
    std::from_chars(text.data() + i, text.data() + j, v);
    out.push_back(v);
    i = j + 1;
  }
  return out;
}

// seq is a whole CSI or SS3 sequence without its Esc.
std::optional<int> decode_sequence(std::string_view seq) {
  if (auto code = lookup(seq)) return code;
  const char final = seq.back();
  const std::vector<int> p = parameters(seq.substr(1, seq.size() - 2));
  const int mod = p.size() >= 2 && p[1] > 0 ? p[1] - 1 : 0;
  if (seq[0] == 'O') {  // SS3 with a modifier digit: ESC O 2 P
    const auto base = lookup(std::string{'O', final});
    if (!base) return std::nullopt;
    return apply_modifier(*base, p.empty() ? 0 : std::max(p[0] - 1, 0));
  }
  if (final == 'u' && !p.empty()) return modified_character(p[0], mod);
  if (final == '~' && p.size() == 3 && p[0] == 27) return modified_character(p[2], mod);
  if (seq[1] == '[') return std::nullopt;  // a Linux console key we do not know
  std::optional<int> base;
  if (final == '~') {
    base = lookup("[" + std::to_string(p[0]) + "~");
  } else {
    base = lookup(std::string{'[', final});
    if (!base) base = lookup(std::string{'O', final});  // CSI 1;2P is Shift-F1
  }
  if (!base) return std::nullopt;
  return apply_modifier(*base, mod);
}

size_t utf8_length(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  bytes_.append(bytes);
}

std::optional<int> KeyDecoder::next() {
  decode(false);
  if (keys_.empty()) return std::nullopt;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::flush() {
  decode(true);
}

void KeyDecoder::decode(bool at_idle) {
  while (!bytes_.empty()) {
    const size_t used = decode_one(at_idle);
    if (used == 0) break;
    bytes_.erase(0, used);
  }
}

size_t KeyDecoder::decode_one(bool at_idle) {
  return bytes_[0] == kEsc ? decode_escape(at_idle) : decode_text(at_idle);
}

size_t KeyDecoder::decode_escape(bool at_idle) {
  auto esc_alone = [&]() -> size_t {
    keys_.push_back(key::Esc);
    return 1;
  };
  if (bytes_.size() < 2) return at_idle ? esc_alone() : 0;
  const char intro = bytes_[1];
  if (intro == '[' || intro == 'O') {
    size_t i = 2;
    if (intro == '[' && i < bytes_.size() && bytes_[i] == '[') {
      ++i;  // the Linux console's CSI [ A: one letter follows
    } else {
      while (i < bytes_.size() && bytes_[i] >= 0x20 && bytes_[i] <= 0x3F) ++i;
    }
    if (i >= bytes_.size()) {
      if (!at_idle) return 0;
      if (intro == 'O' && bytes_.size() == 2) {  // Esc then O typed quickly: Alt-O
        keys_.push_back(key::alt('O'));
        return 2;
      }
      return esc_alone();
    }
    const uint8_t final = static_cast<uint8_t>(bytes_[i]);
    if (final < 0x40 || final > 0x7E) return esc_alone();  // not a sequence after all
    if (auto code = decode_sequence(std::string_view(bytes_).substr(1, i))) {
      keys_.push_back(*code == kRefusedKey ? *code : alternate(*code));
    }
    return i + 1;
  }
  if ((intro >= 'a' && intro <= 'z') || (intro >= 'A' && intro <= 'Z')) {
    keys_.push_back(alternate(key::alt(intro)));
    return 2;
  }
  return esc_alone();
}

size_t KeyDecoder::decode_text(bool at_idle) {
  const uint8_t lead = static_cast<uint8_t>(bytes_[0]);
  char32_t ch = lead;
  size_t used = 1;
  if (lead >= 0x80 && utf8_) {
    const size_t need = utf8_length(lead);
    if (bytes_.size() < need) {
      // Wait for the rest, unless the bytes so far already cannot be a character.
      bool fits = true;
      for (size_t i = 1; i < bytes_.size(); ++i)
        fits = fits && (static_cast<uint8_t>(bytes_[i]) & 0xC0) == 0x80;
      if (!at_idle && fits) return 0;
      keys_.push_back(kRefusedKey);
      return 1;
    }
    used = decode_utf8(bytes_, ch);
  }
  if (auto code = character(ch)) keys_.push_back(*code == kRefusedKey ? *code : alternate(*code));
  return used;
}

std::deque<int> decode_keys(std::string_view bytes, bool utf8) {
  KeyDecoder d(utf8);
  d.feed(bytes);
  d.flush();
  std::deque<int> out;
  while (auto k = d.next()) out.push_back(*k);
  return out;
}

}  // namespace corvane::platform
