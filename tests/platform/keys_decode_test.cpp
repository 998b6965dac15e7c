#include "platform/io/keys_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/io/keys.h"

namespace corvane::platform {
namespace {

std::string printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x ", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::vector<int> codes(std::deque<int> d) {
  return {d.begin(), d.end()};
}

struct Case {
  std::string_view bytes;
  std::vector<int> expected;
};

// What the common terminals send for each key, and the code it must give.
const Case kCases[] = {
    // Cursor and editing keys.
    {"\x1b[A", {key::Up}},
    {"\x1b[B", {key::Down}},
    {"\x1bOC", {key::Right}},
    {"\x1bOD", {key::Left}},
    {"\x1b[H", {key::Home}},
    {"\x1b[F", {key::End}},
    {"\x1bOH", {key::Home}},
    {"\x1bOF", {key::End}},
    {"\x1b[1~", {key::Home}},
    {"\x1b[4~", {key::End}},
    {"\x1b[7~", {key::Home}},
    {"\x1b[8~", {key::End}},
    {"\x1b[5~", {key::PgUp}},
    {"\x1b[6~", {key::PgDn}},
    {"\x1b[2~", {key::Ins}},
    {"\x1b[3~", {key::Del}},
    {"\t", {key::Tab}},
    {"\x1b[Z", {key::ShiftTab}},
    {"\x7f", {key::Backspace}},
    {"\b", {key::Backspace}},
    {"\r", {key::Enter}},
    {"\n", {key::Enter}},
    {"\x1b", {key::Esc}},
    // Ctrl forms: xterm-style modifiers and rxvt's own.
    {"\x1b[1;5H", {key::CtrlHome}},
    {"\x1b[1;5F", {key::CtrlEnd}},
    {"\x1b[5;5~", {key::CtrlPgUp}},
    {"\x1b[6;5~", {key::CtrlPgDn}},
    {"\x1b[1;5D", {key::CtrlLeft}},
    {"\x1b[1;5C", {key::CtrlRight}},
    {"\x1b[7^", {key::CtrlHome}},
    {"\x1b[8^", {key::CtrlEnd}},
    {"\x1b[5^", {key::CtrlPgUp}},
    {"\x1b[6^", {key::CtrlPgDn}},
    {"\x1bOd", {key::CtrlLeft}},
    {"\x1bOc", {key::CtrlRight}},
    // Modifiers without a code of their own are dropped.
    {"\x1b[1;2A", {key::Up}},
    {"\x1b[6;3~", {key::PgDn}},
    // Function keys in the forms of xterm, rxvt and the Linux console.
    {"\x1bOP", {key::F1}},
    {"\x1b[11~", {key::F1}},
    {"\x1b[[A", {key::F1}},
    {"\x1b[1;2P", {key::ShiftF1}},
    {"\x1bO2P", {key::ShiftF1}},
    {"\x1b[11;2~", {key::ShiftF1}},
    {"\x1b[23~", {key::ShiftF1}},
    {"\x1bOQ", {key::f(2)}},
    {"\x1b[[E", {key::f(5)}},
    {"\x1b[15~", {key::f(5)}},
    {"\x1b[20~", {key::f(9)}},
    // Ctrl-Enter and Ctrl-Esc where reported, and their alternates everywhere.
    {"\x1b[27;5;13~", {key::CtrlEnter}},
    {"\x1b[13;5u", {key::CtrlEnter}},
    {"\x1b[27;5;27~", {key::CtrlEsc}},
    {"\x1b[27;5u", {key::CtrlEsc}},
    {"\x1b[21~", {key::CtrlEnter}},  // F10
    {"\x13", {key::CtrlEnter}},      // Ctrl-S
    {"\x1b[24~", {key::CtrlEsc}},    // F12
    {"\x11", {key::CtrlEsc}},        // Ctrl-Q
    // Control and Alt letters.
    {"\x03", {key::CtrlC}},
    {"\x0e", {key::CtrlN}},
    {"\x14", {key::CtrlT}},
    {"\x01", {key::ctrl('A')}},
    {"\x1bn", {key::AltN}},
    {"\x1bN", {key::AltN}},
    {"\x1b[110;3u", {key::AltN}},
    {"\x1b[27;5;110~", {key::CtrlN}},
    {"\x1b[9;2u", {key::ShiftTab}},
    {"\x1b[13u", {key::Enter}},
    // Characters: ASCII as itself, UTF-8 as its code page 437 code.
    {"a", {'a'}},
    {"~", {'~'}},
    {"\xc3\xa9", {130}},                  // é
    {"\xc3\x89", {144}},                  // É
    {"\xc2\xbd", {171}},                  // ½
    {"\xe2\x95\x90", {205}},              // ═
    {"\xe2\x82\xac", {kRefusedKey}},      // € has no code page 437 glyph
    {"\xf0\x9f\x98\x80", {kRefusedKey}},  // an emoji
    {"\xff", {kRefusedKey}},              // not UTF-8
    {"\xe2\x86\x91", {kRefusedKey}},      // ↑ is CP437 24, a control code, not a character
    {"\x00", {}},
    // Several keys in one read.
    {"ab\x1b[Ac\r", {'a', 'b', key::Up, 'c', key::Enter}},
    {"\x1b\x1b[B", {key::Esc, key::Down}},
    {"\x1b[1;5H\x1b[6;5~", {key::CtrlHome, key::CtrlPgDn}},
    // Unknown sequences vanish without taking the next key with them.
    {"\x1b[99~x", {'x'}},
    {"\x1b[200~x", {'x'}},
};

TEST(KeyDecoder, DecodesWhatTerminalsSend) {
  for (const auto& c : kCases) {
    EXPECT_EQ(codes(decode_keys(std::string(c.bytes.data(), c.bytes.size()))), c.expected)
        << printable(c.bytes);
  }
}

TEST(KeyDecoder, GivesTheSameKeysWhenBytesArriveOneByOne) {
  for (const auto& c : kCases) {
    KeyDecoder d;
    std::vector<int> got;
    for (char b : c.bytes) {
      d.feed(std::string_view(&b, 1));
      while (auto k = d.next()) got.push_back(*k);
    }
    d.flush();
    while (auto k = d.next()) got.push_back(*k);
    EXPECT_EQ(got, c.expected) << printable(c.bytes);
  }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheLineIsIdle) {
  KeyDecoder d;
  d.feed("\x1b");
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_TRUE(d.pending());
  d.feed("[6;");
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_TRUE(d.pending());
  d.feed("5~");
  EXPECT_EQ(d.next(), key::CtrlPgDn);
  EXPECT_FALSE(d.pending());

  d.feed("\xc3");  // half of é
  EXPECT_EQ(d.next(), std::nullopt);
  EXPECT_TRUE(d.pending());
  d.feed("\xa9");
  EXPECT_EQ(d.next(), 130);
}

TEST(KeyDecoder, EscFollowedByAnIdleLineIsTheEscKey) {
  struct Idle {
    std::vector<std::string_view> bursts;  // the line goes idle after each
    std::vector<int> expected;
  } cases[] = {
      {{"\x1b", "n"}, {key::Esc, 'n'}},
      {{"\x1bn"}, {key::AltN}},
      {{"\x1b", "\x1b"}, {key::Esc, key::Esc}},
      {{"\x1b", "[A"}, {key::Esc, '[', 'A'}},
      {{"\x1bO"}, {key::alt('O')}},
      {{"\x1b[", "A"}, {key::Esc, '[', 'A'}},
      {{"\xc3", "a"}, {kRefusedKey, 'a'}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    std::vector<int> got;
    std::string shown;
    for (auto burst : c.bursts) {
      d.feed(burst);
      while (auto k = d.next()) got.push_back(*k);
      d.flush();
      while (auto k = d.next()) got.push_back(*k);
      shown += printable(burst) + " | ";
    }
    EXPECT_EQ(got, c.expected) << shown;
  }
}

TEST(KeyDecoder, ReadsEightBitBytesAsLatin1OutsideUtf8) {
  EXPECT_EQ(codes(decode_keys("\xe9", false)), (std::vector<int>{130}));
  EXPECT_EQ(codes(decode_keys("\xa4", false)), (std::vector<int>{kRefusedKey}));  // ¤
}

}  // namespace
}  // namespace corvane::platform
