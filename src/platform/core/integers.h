#pragma once
// Whole numbers read from text. One reader; its callers take different forms on purpose:
// the settings file takes hexadecimal and a whole text, an option field a plain decimal
// number, the font size field whatever number its text starts with.
#include <QString>
#include <optional>

namespace integers {

struct Syntax {
  // Blanks before the sign are skipped.
  bool leadingBlanks = false;
  // "$", "x" or "0x" (either case) start hexadecimal digits, which may fill all 32 bits
  // and are then read as two's complement ("$FFFFFFFF" is -1).
  bool hex = false;
  // Reads up to the first other character: no digits read as 0, and a number too large
  // for an int saturates at INT_MAX, either sign. Without it, anything after the digits,
  // no digits at all or a number out of range gives none.
  bool prefix = false;
};

std::optional<int> Parse(const QString &text, Syntax syntax);

} // namespace integers

// A whole decimal number with an optional sign and nothing else; anything else raises
// EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);
