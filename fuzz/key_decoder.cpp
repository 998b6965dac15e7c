// Terminal bytes into key codes. The first byte picks UTF-8 or ISO 8859-1 input and the
// sizes of the pieces the rest arrives in; a terminal may split a sequence anywhere, so the
// keys decoded piece by piece (the line idle only at the end) must be the keys of the whole
// burst; the same pieces with a pause after each leave nothing waiting. Every key is a code
// keys.h can hold, or the refusal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string_view>

#include "platform/io/keys.h"
#include "platform/io/keys_decode.h"

namespace {

using corvane::platform::KeyDecoder;
using corvane::platform::kRefusedKey;

void check_key(int k) {
  // Characters, named keys, Ctrl and Alt with a character, F1-F12 and Shift-F1-F12.
  if (k == kRefusedKey || (k > 0 && k < 2048) || (k > 2048 && k <= 2060) || (k > 3584 && k <= 3596))
    return;
  std::fprintf(stderr, "decoded an impossible key code %d\n", k);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  const size_t piece = 1 + (data[0] >> 1) % 7;  // 1 to 7 bytes at a time
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::deque<int> whole = corvane::platform::decode_keys(bytes, utf8);
  for (int k : whole) check_key(k);

  KeyDecoder d(utf8);
  std::deque<int> pieces;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    d.feed(bytes.substr(at, piece));
    while (auto k = d.next()) pieces.push_back(*k);
  }
  d.flush();
  while (auto k = d.next()) pieces.push_back(*k);
  if (d.pending()) {
    std::fprintf(stderr, "bytes left waiting after flush\n");
    std::abort();
  }
  // A slow line: each piece followed by a pause, so every waiting sequence is cut short.
  // Nothing may stay waiting after a flush.
  KeyDecoder slow(utf8);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    slow.feed(bytes.substr(at, piece));
    while (auto k = slow.next()) check_key(*k);
    if (slow.pending()) slow.flush();
    while (auto k = slow.next()) check_key(*k);
    if (slow.pending()) {
      std::fprintf(stderr, "bytes left waiting after a pause\n");
      std::abort();
    }
  }
  if (pieces != whole) {
    std::fprintf(stderr, "%zu keys in pieces of %zu, %zu from the whole burst\n", pieces.size(),
                 piece, whole.size());
    std::abort();
  }
  return 0;
}
