/*
 * Works out the child mode's sums, letters and text sizes without any state: the caller hands in
 * the random source, the previous sum and the text measure. NewSum draws what IsAnswer later
 * checks, and each letter of StripLetters can go through StripKey.
 */
#include "childmode.h"
#include "cp1252.h"

namespace childmode {

QString Sum::Question() const { return QStringLiteral("%1 + %2 =").arg(a).arg(b); }

Sum NewSum(const std::function<int(int)> &random, const Sum &previous) {
  constexpr int span = SumHigh - SumLow + 1;
  Sum s{SumLow + random(span), SumLow + random(span)};
  // A generator that repeats itself must not hold the grown-up at the same sum.
  if (s.a == previous.a && s.b == previous.b) s.b = SumLow + (s.b - SumLow + 1) % span;
  return s;
}

bool IsAnswer(const Sum &sum, const QString &typed) {
  const QString t = typed.trimmed();
  if (t.isEmpty() || t.size() > 3) return false;
  for (QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return t.toInt() == sum.Value();
}

QString StripLetters(const QString &eligible) {
  QString out;
  for (QChar c : eligible) {
    if (!c.isLetter()) continue;
    const QChar up = c.toUpper();
    if (!out.contains(up)) out += up;
  }
  return out.isEmpty() ? QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ") : out;
}

unsigned char StripKey(QChar letter) {
  const auto code = cp1252::fromUnicode(letter.toLower());
  // 0 means that the code page lacks the letter.
  return code ? *code : 0;
}

int FittingPixelSize(int chosen, int width, const std::function<int(int)> &widthAt) {
  if (chosen <= 1 || widthAt(chosen) <= width) return std::max(chosen, 1);
  // Widths grow with the size: the largest size that fits, by halving.
  int lo = 1, hi = chosen - 1;
  while (lo < hi) {
    // Rounded up, so that lo = mid moves on: from 4 and 5 it tries 5.
    const int mid = (lo + hi + 1) / 2;
    if (widthAt(mid) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

} // namespace childmode
