/*
 * Turns an error code into its fixed text by searching a constant table. ErrorState keeps only the
 * code and asks for the text here each time, so the two cannot disagree.
 */
#include "platform/files/errors.h"

#include <algorithm>
#include <utility>

namespace corvane::platform {
namespace {

// Codes have gaps (18 is followed by 21), so a row is found by its number, not its position. A new
// code in err needs a row here: without one its text is blank, and a caller that tests the text
// would take the failure for success. For the same reason 0 must stay out.
constexpr std::pair<int, std::string_view> kTexts[] = {
    {1, "INVALID FUNCTION NUMBER"},
    {2, "FILE NOT FOUND"},
    {3, "PATH NOT FOUND"},
    {4, "TOO MANY OPEN FILES"},
    {5, "ACCESS DENIED"},
    {6, "INVALID HANDLE"},
    {7, "MEMORY CORRUPTED"},
    {8, "INSUFFICIENT MEMORY"},
    {9, "INVALID MEMORY BLOCK ADDRESS"},
    {10, "INVALID ENVIRONMENT"},
    {11, "INVALID FORMAT"},
    {12, "INVALID ACCESS CODE"},
    {13, "INVALID DATA"},
    {14, "UNKNOWN DOS ERROR"},
    {15, "INVALID DRIVE"},
    {16, "CAN'T DELETE CURRENT DIRECTORY"},
    {17, "NOT SAME DEVICE"},
    {18, "NO MORE FILES"},
    {21, "SUBSCRIPT OUT OF RANGE"},
    {22, "INCORRECT NUMBER OF PARAMETERS"},
    {26, "FLOATING POINT EXCEPTION ERROR"},
    {27, "DATA FILE DOES NOT MATCH PROGRAM"},
    {30, "ENTRY NOT FOUND"},
    {31, "ENTRY NOT AVAILABLE"},
    {32, "FILE IS ALREADY LOCKED"},
    {33, "RECORD NOT AVAILABLE"},
    {34, "END OF FILE"},
    {35, "RECORD NOT FOUND"},
    {36, "INVALID DATA FILE"},
    {37, "FILE NOT OPEN"},
    {38, "INVALID KEY FILE"},
    {39, "TOO MANY KEYS"},
    {40, "CREATES DUPLICATE KEY"},
    {42, "INVALID KEY DECLARATION"},
    {43, "RECORD IS ALREADY HELD"},
    {45, "INVALID FILENAME"},
    {46, "KEY FILE MUST BE REBUILT"},
    {47, "INVALID RECORD DECLARATION"},
    {51, "FILE ALREADY OPEN"},
    {54, "NO CREATE ATTRIBUTE"},
    {55, "FILE MUST BE SHARED"},
    {56, "KEY AND FILE MISMATCH"},
    {58, "NO OPEN SCREEN"},
    {60, "INVALID MEMO FILE"},
    {63, "EXCLUSIVE ACCESS REQUIRED"},
    {64, "SHARING VIOLATION"},
    {66, "INVALID FILE EXTENSION"},
    {67, "FILE OPENED READ-ONLY"},
    {68, "VIRTUAL MEMORY ERROR"},
    {70, "USER ABORTED BY CONTROL BREAK"},
    {71, "CRITICAL ERROR ABORT"},
};

}  // namespace

// The view points at a string literal, so it stays valid after the ErrorState that asked has
// changed or gone.
std::string_view error_text(int code) {
  auto it = std::find_if(std::begin(kTexts), std::end(kTexts),
                         [code](const auto& entry) { return entry.first == code; });
  // 35 gives "RECORD NOT FOUND"; 20 has no row and gives the empty view.
  return it == std::end(kTexts) ? std::string_view{} : it->second;
}

}  // namespace corvane::platform
