// The key codes that the accept step reports and the procedures test. A printable character
// is its own code page 437 code (32-254); everything else has a code of its own below.
// Ctrl with a letter is 512 + the capital letter's code, Alt with a letter 1024 + it.
#pragma once

namespace corvane::platform::key {

inline constexpr int None = 0;
inline constexpr int Esc = 256;
inline constexpr int Enter = 257;
inline constexpr int Backspace = 258;
inline constexpr int Tab = 259;
inline constexpr int Home = 261;
inline constexpr int Up = 262;
inline constexpr int PgUp = 263;
inline constexpr int Left = 265;
inline constexpr int Right = 266;
inline constexpr int End = 268;
inline constexpr int Down = 269;
inline constexpr int PgDn = 270;
inline constexpr int Ins = 271;
inline constexpr int Del = 272;
inline constexpr int ShiftTab = 276;
inline constexpr int CtrlEsc = 279;
inline constexpr int CtrlEnter = 280;
inline constexpr int CtrlHome = 283;
inline constexpr int CtrlPgUp = 284;
inline constexpr int CtrlLeft = 285;
inline constexpr int CtrlRight = 286;
inline constexpr int CtrlEnd = 287;
inline constexpr int CtrlPgDn = 288;

inline constexpr int CtrlBase = 512;
inline constexpr int AltBase = 1024;
constexpr int ctrl(char letter) { return CtrlBase + (letter & ~0x20); }
constexpr int alt(char letter) { return AltBase + (letter & ~0x20); }
inline constexpr int CtrlC = ctrl('C');  // 579
inline constexpr int CtrlN = ctrl('N');  // 590
inline constexpr int CtrlT = ctrl('T');  // 596
inline constexpr int AltN = alt('N');    // 1102

inline constexpr int F1 = 2049;  // F2 ... F12 follow: F(n) = 2048 + n
constexpr int f(int n) { return 2048 + n; }
inline constexpr int ShiftF1 = 3585;  // Shift-F(n) = 3584 + n

constexpr bool is_character(int code) { return code >= 32 && code <= 254; }

}  // namespace corvane::platform::key
