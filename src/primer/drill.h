#pragma once
// The letter drill's rules that need no window: the statement of a draw, the blocking
// time, and the number reading of the option fields.
#include "integers.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace drill {

constexpr unsigned char Blank = 0x20;
constexpr unsigned char Esc = 27;
constexpr unsigned char DoubleQuote = 0x22;

// The one-character text of a Windows-1252 code.
QString CharText(unsigned char ch);

// Removes the characters at or below the blank from both ends.
QString TrimBlanks(const QString &text);

// "in (" with each letter as a double-quoted literal and a comma, closed by "XX" and ")".
QString InListClause(const QString &letters);

// The condition on Kirjain for a key and the eligible letters, ending in " and " (or
// empty); none when the key draws nothing and the query must be left alone.
std::optional<QString> LetterCondition(unsigned char key, const QString &eligible);

// The whole statement of a draw. The levels are read as whole numbers and written in
// decimal, so a level text never reaches the statement as it stands.
QString DrawStatement(const QString &condition, const QString &lower, const QString &upper);

// Tenths of a second from one time of day (fraction of a day) to another. The time of
// day restarts at midnight; a draw just before it is still the nearer past, not the future.
double ElapsedTenths(double now, double last);

// A free-drill key while a sound plays is ignored when the blocking time (tenths of a
// second, as the field reads) has not yet passed since the last draw.
bool KeyBlocked(const QString &blockText, double now, double last);

// The number at the start of a text: leading blanks, an optional sign, then decimal
// digits, or hexadecimal ones after "$", "x" or "0x"; what was read before the first
// other character counts, and no digits give 0. Saturates instead of overflowing.
int ReadNumberPrefix(const QString &text);

// The letter buttons of an entry: the capital of its letter's first character, and its
// small form, or a blank where it has none (digits, signs, an empty letter).
struct LetterForms {
  QString Capital, Small;
};
LetterForms FormsOfLetter(const QString &letter);

// The local time of day as a fraction of a day.
double TimeOfDayNow();

// A uniform draw from 0 to n - 1, seeded once from the clock.
class UniformDraw {
public:
  void Seed();
  bool Seeded() const { return m_seeded; }
  int operator()(int n);

private:
  std::mt19937_64 m_engine;
  bool m_seeded = false;
};

} // namespace drill
