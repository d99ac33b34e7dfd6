#pragma once
// The rules of the child mode that need no window: the grown-up's question, the letters
// a finger can play, and the size at which a word fits its panel.
#include <QString>
#include <functional>

namespace childmode {

// A sum that a small child cannot answer: two numbers from 11 to 49.
struct Sum {
  int a = 0, b = 0;
  int Value() const { return a + b; }
  QString Question() const; // "23 + 38 ="
};

constexpr int SumLow = 11;
constexpr int SumHigh = 49;

// A fresh sum: random(n) draws 0 to n - 1; never the same as the previous one.
Sum NewSum(const std::function<int(int)> &random, const Sum &previous = {});
// The typed answer, blanks around it allowed; anything but the sum's digits is wrong.
bool IsAnswer(const Sum &sum, const QString &typed);

// The letters on the on-screen strip, as capitals in the order given, each once; the
// eligible letters when there are any, else the whole Finnish alphabet A–Ö.
QString StripLetters(const QString &eligible);
// The key a tap on a strip letter stands for: the small letter, as the key gives it.
unsigned char StripKey(QChar letter);

// The largest pixel size, at most `chosen`, at which a text whose width at a size is
// widthAt(size) fits within `width`; the chosen size when it fits, at least 1.
int FittingPixelSize(int chosen, int width, const std::function<int(int pixels)> &widthAt);

} // namespace childmode
