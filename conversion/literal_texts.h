// The program's own texts, character for character. Together they make the literal piece
// that the text pool holds from the start of the run.
#pragma once

#include <array>
#include <string_view>

namespace qbconv::literals {

inline constexpr std::string_view kPrompt = "ENTER QB FILE TO BE CONVERTED ";
inline constexpr std::string_view kLoading = "LOADING";
inline constexpr std::string_view kChanging = "CHANGING";
inline constexpr std::string_view kSaving = "SAVING";
inline constexpr std::string_view kAllDone = "ALL DONE FILE IS SAVED WITH EXTENSION .TB";
inline constexpr std::string_view kNote1 =
    "NOTE :: THIS PROGRAM DOESNT CHANGE SHORTHAND QB COMMANDS ALSO THE";
inline constexpr std::string_view kNote2 =
    "CHANGED VERSION SOMETIMES DOESNT RUN ESP. IF WRITTEN IN VGA ";
inline constexpr std::string_view kCredit = "QBCONV - WRITTEN AND MADE BY THE QBCONV DEVELOPERS";

inline constexpr std::string_view kInputMode = "I";
inline constexpr std::string_view kOutputMode = "O";
inline constexpr std::string_view kTargetEnding = "TB";

// The six patterns, in the order they are tested at each position.
inline constexpr std::string_view kDeclareSub = "DECLARE SUB";
inline constexpr std::string_view kShared = "SHARED";
inline constexpr std::string_view kScreen13 = "SCREEN 13";
inline constexpr std::string_view kCall = "CALL";
inline constexpr std::string_view kSub = "SUB";
inline constexpr std::string_view kEndSub = "END SUB";

// What the rules put in.
inline constexpr std::string_view kDeclareReplacement = "DECLARE = ";
inline constexpr std::string_view kScreen7 = "SCREEN 7";
inline constexpr std::string_view kGosub = "GOSUB";
inline constexpr std::string_view kLabelColon = ":";
inline constexpr std::string_view kReturn = "RETURN";

// The texts of the six count lines, in the order they are printed.
inline constexpr std::string_view kDeclareCount = " CASES OF 'DECLARE SUB/FUNCTION CHANGED";
inline constexpr std::string_view kCallCount = " CASES OF 'CALL SUBROUTINE CHANGED TO GOSUB";
inline constexpr std::string_view kScreenCount = " CASES OF 'VGA SCREEN MODE CHANGED TO EGA";
inline constexpr std::string_view kSubCount = " CASES OF 'SUBROUTINES CHANGED TO LINES";
inline constexpr std::string_view kEndSubCount = " CASES OF 'END SUB CHANGED TO RETURN";
inline constexpr std::string_view kSharedCount = " CASES OF 'SHARED REMOVED";

inline constexpr std::array kAll = {
    kPrompt,      kLoading,  kChanging,    kSaving,      kAllDone,      kNote1,
    kNote2,       kCredit,   kInputMode,   kOutputMode,  kTargetEnding, kDeclareSub,
    kShared,      kScreen13, kCall,        kSub,         kEndSub,       kDeclareReplacement,
    kScreen7,     kGosub,    kLabelColon,  kReturn,      kDeclareCount, kCallCount,
    kScreenCount, kSubCount, kEndSubCount, kSharedCount,
};

// Bytes of all literal texts together.
constexpr int TotalBytes() {
  int total = 0;
  for (std::string_view text : kAll) total += static_cast<int>(text.size());
  return total;
}

}  // namespace qbconv::literals
