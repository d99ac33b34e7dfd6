#include "cp1252.h"
#include "textcase.h"
#include <gtest/gtest.h>

namespace {

const QString kSmall = QStringLiteral("abcdefghijklmnopqrstuvwxyzåäö");
const QString kCapital = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");

unsigned char code(QChar c) { return *cp1252::fromUnicode(c); }

TEST(TextCase, CodePageRule) {
  const struct {
    QString text, upper, lower;
  } cases[] = {
      {kSmall, kCapital, kSmall},
      {QStringLiteral("abcåäö"), QStringLiteral("ABCÅÄÖ"), QStringLiteral("abcåäö")},
      {QStringLiteral("éüÿšž"), QStringLiteral("ÉÜŸŠŽ"), QStringLiteral("éüÿšž")},
      {QStringLiteral("ŒœÞþ"), QStringLiteral("ŒŒÞÞ"), QStringLiteral("œœþþ")},
      // No single capital in the code page: the character stays.
      {QStringLiteral("ßµ\"1 "), QStringLiteral("ßµ\"1 "), QStringLiteral("ßµ\"1 ")},
      // Outside the code page, but with a capital in it: dotless i and long s.
      {QStringLiteral("\u0131\u017F"), QStringLiteral("IS"), QStringLiteral("\u0131\u017F")},
      // The Kelvin and Angstrom signs have their small forms in the code page.
      {QStringLiteral("\u212A\u212B"), QStringLiteral("\u212A\u212B"), QStringLiteral("kå")},
      // The other form is outside the code page: the character stays.
      {QStringLiteral("\u0101\u0416\u0436"), QStringLiteral("\u0101\u0416\u0436"), QStringLiteral("\u0101\u0416\u0436")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(textcase::Upper(c.text), c.upper);
    EXPECT_EQ(textcase::Lower(c.text), c.lower);
  }
}

TEST(TextCase, FinnishRuleHasTheTwentyNinePairsOnly) {
  ASSERT_EQ(kSmall.size(), 29);
  for (qsizetype i = 0; i < kSmall.size(); ++i) {
    const unsigned char small = code(kSmall[i]), capital = code(kCapital[i]);
    EXPECT_EQ(textcase::FinnishUpper(small), capital) << int(small);
    EXPECT_EQ(textcase::FinnishLower(capital), small) << int(small);
    EXPECT_EQ(textcase::FinnishUpper(capital), capital) << int(small);
    EXPECT_EQ(textcase::FinnishLower(small), small) << int(small);
  }
  for (int c = 0; c < 256; ++c) {
    const QChar ch = cp1252::toUnicode(static_cast<unsigned char>(c));
    if (kSmall.contains(ch) || kCapital.contains(ch)) continue;
    EXPECT_EQ(textcase::FinnishUpper(static_cast<unsigned char>(c)), c) << c;
    EXPECT_EQ(textcase::FinnishLower(static_cast<unsigned char>(c)), c) << c;
  }
  // Where the two rules part: the code page has é/É and ÿ/Ÿ, the alphabet does not.
  EXPECT_EQ(textcase::Upper(QStringLiteral("éÿ")), QStringLiteral("ÉŸ"));
  EXPECT_EQ(textcase::FinnishUpper(0xE9), 0xE9);
  EXPECT_EQ(textcase::FinnishUpper(0xFF), 0xFF);
}

} // namespace
