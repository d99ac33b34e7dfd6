/*
 * Checks a Windows-1252 converter both ways over all 256 bytes, its substitute for a letter
 * outside the code page, and a comparison with one blank.
 */
#include "cp1252.h"
#include <gtest/gtest.h>

TEST(Cp1252, RoundTripsEveryByte) {
  // Bytes such as 0x81, which Windows-1252 leaves undefined, must come back too, so each needs a
  // character of its own.
  for (int b = 0; b < 256; ++b) {
    QChar c = cp1252::toUnicode(static_cast<unsigned char>(b));
    auto back = cp1252::fromUnicode(c);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp1252, MapsTheHighRange) {
  EXPECT_EQ(cp1252::toUnicode(0x80), QChar(0x20AC));
  EXPECT_EQ(cp1252::toUnicode(0x8A), QChar(0x0160));
  EXPECT_EQ(cp1252::encode(QStringLiteral("Ääni €")), QByteArray("\xC4\xE4ni \x80"));
  EXPECT_EQ(cp1252::encode(QString(QChar(0x0416))), QByteArray("?"));
  EXPECT_FALSE(cp1252::fromUnicode(QChar(0x0416)).has_value());
}

TEST(Cp1252, GreaterThanBlankComparesBytes) {
  // The first differing byte decides: a tab, 9, stays below the blank, 32, even in "\tzz", while
  // two blanks win by length.
  const struct {
    QString text;
    bool greater;
  } cases[] = {{"", false},       {" ", false},         {"  ", true},         {" a", true},
               {"a", true},       {"\t", false},        {"\tzz", false},      {"!", true},
               {QString(QChar(0x0416)), true}, {QString(QChar(0x0416)) + " ", true}};
  for (const auto &c : cases) EXPECT_EQ(cp1252::greaterThanBlank(c.text), c.greater) << c.text.toStdString();
}
