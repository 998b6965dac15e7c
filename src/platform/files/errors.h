// The run time's error codes and texts, and the error state that every data-file operation
// leaves behind. Procedures test whether the text is blank and show it to the user.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace corvane::platform {

namespace err {
inline constexpr int None = 0;
inline constexpr int InvalidFunctionNumber = 1;
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int InsufficientMemory = 8;
inline constexpr int InvalidData = 13;
inline constexpr int DataFileMismatch = 27;
inline constexpr int EntryNotFound = 30;
inline constexpr int FileLocked = 32;
inline constexpr int RecordNotAvailable = 33;
inline constexpr int EndOfFile = 34;
inline constexpr int RecordNotFound = 35;
inline constexpr int InvalidDataFile = 36;
inline constexpr int FileNotOpen = 37;
inline constexpr int InvalidKeyFile = 38;
inline constexpr int CreatesDuplicateKey = 40;
inline constexpr int InvalidKeyDeclaration = 42;
inline constexpr int KeyFileMustBeRebuilt = 46;
inline constexpr int InvalidRecordDeclaration = 47;
inline constexpr int FileAlreadyOpen = 51;
inline constexpr int NoOpenScreen = 58;
inline constexpr int InvalidMemoFile = 60;
inline constexpr int FileOpenedReadOnly = 67;
inline constexpr int CriticalErrorAbort = 71;
}  // namespace err

// The text of an error code; the empty text for 0 and for codes the run time does not know.
std::string_view error_text(int code);

// The outcome of the last operation: code 0 with a blank text means success. Some failures
// carry a note besides: what the code's text cannot say (which file is wrong, and what the
// user can do about it), as one plain sentence for the line written after the program ends.
class ErrorState {
 public:
  void set(int code) {
    code_ = code;
    note_.clear();
  }
  void set(int code, std::string note) {
    code_ = code;
    note_ = std::move(note);
  }
  void clear() { set(err::None); }
  int code() const { return code_; }
  std::string_view text() const { return error_text(code_); }
  // Empty unless the failure came with a note.
  const std::string& note() const { return note_; }
  bool ok() const { return code_ == err::None; }

 private:
  int code_ = err::None;
  std::string note_;
};

}  // namespace corvane::platform
