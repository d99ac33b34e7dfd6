/*
 * Tests TMaskEdit, a line edit in which each position of a mask holds one character, along with
 * the mask parser TEditMask and the upper-case mode of TEdit. Tables of masks, texts and key
 * scripts go in through SetText and made-up key events. The result is read back as Text, where an
 * empty position is a space, and as EditText, where it shows the blank character. Text set from
 * code is taken without a check, while typed characters must fit their position, and a user's edit
 * is checked again when the focus leaves.
 */
#include "edit.h"
#include "maskedit.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testsupport::takeErrors;
using testsupport::waitFor;

namespace {

void key(QWidget *w, int k, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods, text);
  QCoreApplication::sendEvent(w, &release);
}

// Keys as a script: plain characters are typed; <bs> <del> <home> <end> <left> <right>
// <all> <esc> are the keys of those names.
void play(TMaskEdit *e, const QString &script) {
  // A '<' opens a key's name and needs its '>', because the index jumps there and the loop then
  // steps past it. A script therefore cannot type '<' itself.
  for (qsizetype i = 0; i < script.size(); ++i) {
    if (script[i] == QLatin1Char('<')) {
      const qsizetype close = script.indexOf(QLatin1Char('>'), i);
      const QString name = script.mid(i + 1, close - i - 1);
      i = close;
      if (name == "bs")
        key(e, Qt::Key_Backspace, "\b");
      else if (name == "del")
        key(e, Qt::Key_Delete);
      else if (name == "home")
        key(e, Qt::Key_Home);
      else if (name == "end")
        key(e, Qt::Key_End);
      else if (name == "left")
        key(e, Qt::Key_Left);
      else if (name == "right")
        key(e, Qt::Key_Right);
      else if (name == "all")
        e->selectAll();
      else if (name == "esc")
        key(e, Qt::Key_Escape, "\x1b");
      continue;
    }
    // Qt's key codes for letters are those of the capitals, while the text keeps the case: 'k'
    // goes out as Key_K with the text "k".
    const QChar c = script[i];
    key(e, c.toUpper().unicode(), QString(c));
  }
}

TEST(EditMask, Parses) {
  // A mask has three fields parted by semicolons: the positions, whether literals stay in the
  // text, and the blank character. The '>' sets the case of what follows and takes no position, so
  // the size is 1.
  const TEditMask m(">c;1;_");
  ASSERT_EQ(m.Size(), 1);
  EXPECT_EQ(m.At(0).kind, TEditMask::AnyChar);
  EXPECT_FALSE(m.At(0).required);
  EXPECT_EQ(m.At(0).charCase, TEditMask::Upper);
  const TEditMask d("099;1;");
  ASSERT_EQ(d.Size(), 3);
  EXPECT_TRUE(d.At(0).required);
  EXPECT_FALSE(d.At(1).required);
  EXPECT_EQ(d.Blank(), QLatin1Char('_')); // an empty blank field gives the default
  // After C++ escaping, a single backslash makes the next character a literal. The positions are (
  // 0 0 ) space 9 9, seven in all, with the bracket at 0 and the space at 4.
  const TEditMask l("\\(00\\) 99;0;*");
  EXPECT_EQ(l.Size(), 7);
  EXPECT_FALSE(l.KeepLiterals());
  EXPECT_EQ(l.Blank(), QLatin1Char('*'));
  EXPECT_EQ(l.At(0).literal, QLatin1Char('('));
  EXPECT_EQ(l.At(4).literal, QLatin1Char(' '));
}

struct TextCase {
  const char *mask, *set, *text, *shown;
};

TEST(MaskEdit, TextHasOnePositionEach) {
  // With "99/99;1;_" the text "12" fills the first two positions, the slash is added and the rest
  // stays blank: "12/  ", shown as "12/__". With 0 in the second field "1234" is shown as "12/34"
  // but reads back without the slash.
  const TextCase cases[] = {
      {"999;1;", "14", "14 ", "14_"},
      {"999;1;", "140", "140", "140"},
      {"099;1;", "10 ", "10 ", "10_"},
      {"099;1;", "10", "10 ", "10_"},
      {"099;1;", "", "   ", "___"},
      {"099;1;", "abc", "abc", "abc"}, // kept as given
      {"099;1;", "1234", "1234", "1234"},
      {">c;1;_", " ", " ", "_"},
      {">c;1;_", "", " ", "_"},
      {">c;1;_", "k", "k", "k"}, // no case from code
      {"0;1;_", "1", "1", "1"},
      {"99/99;1;_", "12", "12/  ", "12/__"},
      {"99/99;0;_", "1234", "1234", "12/34"},
      {"", "free text", "free text", "free text"},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " / " + c.set);
    TMaskEdit e(c.mask);
    e.SetText(QString::fromUtf8(c.set));
    EXPECT_EQ(e.Text(), QString::fromUtf8(c.text));
    EXPECT_EQ(e.EditText(), QString::fromUtf8(c.shown));
  }
  TMaskEdit e("999;1;");
  EXPECT_EQ(e.MaxLength(), 3);
  e.setText("7"); // the line edit's own setter is taken as a text set from code
  EXPECT_EQ(e.Text(), "7  ");
}

struct TypeCase {
  const char *mask, *initial, *keys, *text;
};

TEST(MaskEdit, TypingOverwritesPositions) {
  // A typed character replaces the one at the cursor and moves on, stepping over literals: "1234"
  // in 99/99 gives "12/34". Deleting blanks a position and shifts nothing, so <home><del> turns
  // "140" into " 40". With all selected, an accepted key first empties every position, but a
  // refused one leaves the old text whole.
  const TypeCase cases[] = {
      {"999;1;", "140", "<all>14", "14 "},
      {"999;1;", "140", "<home>2", "240"},
      {"999;1;", "", "<home>1a4", "14 "}, // a letter is refused
      {"999;1;", "140", "<end>5", "140"}, // no position left
      {"999;1;", "140", "<end><bs>", "14 "},
      {"999;1;", "140", "<end><bs><bs><bs><bs>", "   "},
      {"999;1;", "140", "<home><del>", " 40"},
      {"999;1;", "140", "<all><bs>", "   "},
      {"099;1;", "10 ", "<end><left>5", "105"},
      {">c;1;_", " ", "<all>k", "K"},
      {">c;1;_", " ", "<all>ä", "Ä"},
      {">c;1;_", "K", "<all><bs>", " "},
      {">c;1;_", " ", "<all>\"", "\""},
      {"0;1;_", "1", "<all>x", "1"},
      {"0;1;_", "1", "<all>5", "5"},
      {"<LL;1;_", "", "<home>AB", "ab"},
      {"99/99;1;_", "", "<home>1234", "12/34"},
      {"999;1;", "140", "<all>€", "140"}, // no digit
  };
  for (const TypeCase &c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.keys);
    TMaskEdit e(c.mask);
    e.SetText(QString::fromUtf8(c.initial));
    play(&e, QString::fromUtf8(c.keys));
    EXPECT_EQ(e.Text(), QString::fromUtf8(c.text));
  }
  TMaskEdit readOnly("999;1;");
  readOnly.SetText("140");
  readOnly.setReadOnly(true);
  play(&readOnly, "<all>5<bs><del>");
  EXPECT_EQ(readOnly.Text(), "140");
  EXPECT_FALSE(readOnly.Modified());
}

TEST(MaskEdit, PasteTypesIntoPositions) {
  TMaskEdit e("999;1;");
  e.SetText("140");
  // The 7 is taken and the x refused, and the 9 after it does not arrive either: a paste ends at
  // its first misfit. Typed keys differ, since "1a4" above still gives "14 ".
  QGuiApplication::clipboard()->setText("7x9");
  e.selectAll();
  key(&e, Qt::Key_V, "\x16", Qt::ControlModifier);
  EXPECT_EQ(e.Text(), "7  ");
}

TEST(MaskEdit, ChangeFiresOnlyWhenTheTextChanges) {
  TMaskEdit e("999;1;");
  int changes = 0, signals_ = 0;
  e.OnChange = [&](QObject *s) {
    EXPECT_EQ(s, &e);
    ++changes;
  };
  QObject::connect(&e, &TMaskEdit::Changed, [&] { ++signals_; });
  e.SetText("140");
  EXPECT_EQ(changes, 1);
  e.SetText("140");
  EXPECT_EQ(changes, 1);
  e.SetText("14");
  EXPECT_EQ(changes, 2);
  e.SetText("14 "); // reads the same
  EXPECT_EQ(changes, 2);
  play(&e, "<home>1"); // the same digit over itself
  EXPECT_EQ(changes, 2);
  play(&e, "<home>2");
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(signals_, 3);
}

// The first edit has a required first digit and the second has none, so only leaving the first can
// be refused.
class MaskEditFocus : public ::testing::Test {
protected:
  void SetUp() override {
    auto *lay = new QVBoxLayout(&window);
    esto = new TMaskEdit("099;1;");
    other = new TMaskEdit("999;1;");
    lay->addWidget(esto);
    lay->addWidget(other);
    esto->SetText("10 ");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    esto->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(esto->hasFocus());
    takeErrors();
  }
  void leave() {
    other->setFocus(Qt::TabFocusReason);
    // Lets what the focus change has queued run before a test looks at the focus and the errors.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  QWidget window;
  TMaskEdit *esto = nullptr, *other = nullptr;
};

TEST_F(MaskEditFocus, LeavingWithARequiredPositionEmptyIsRefused) {
  int exits = 0;
  esto->OnExit = [&](QObject *) { ++exits; };
  // Backspace empties the required first position. The refusal then has to keep the focus and hold
  // back OnExit.
  play(esto, "<all><bs>");
  EXPECT_EQ(esto->Text(), "   ");
  leave();
  EXPECT_EQ(takeErrors(), QStringList{"Invalid input value.  Use escape key to abandon changes"});
  EXPECT_TRUE(esto->hasFocus());
  EXPECT_EQ(exits, 0);
  leave(); // still refused
  EXPECT_EQ(takeErrors().size(), 1);
  EXPECT_TRUE(esto->hasFocus());

  // Escape also clears the modified state, so the next attempt to leave succeeds and fires the one
  // OnExit.
  play(esto, "<esc>"); // abandons the changes
  EXPECT_EQ(esto->Text(), "10 ");
  EXPECT_FALSE(esto->Modified());
  leave();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_TRUE(other->hasFocus());
  EXPECT_EQ(exits, 1);
}

TEST_F(MaskEditFocus, OnlyTheUsersEditsAreChecked) {
  esto->SetText("   "); // from code: no check
  leave();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_TRUE(other->hasFocus());
  esto->setFocus(Qt::TabFocusReason);
  play(esto, "<all>7"); // the required digit filled: "7  "
  leave();
  EXPECT_TRUE(takeErrors().isEmpty());
  EXPECT_EQ(esto->Text(), "7  ");
}

TEST_F(MaskEditFocus, EscRestoresTheTextFromBeforeEditing) {
  int changes = 0;
  esto->OnChange = [&](QObject *) { ++changes; };
  // The 5 lands in position 0 and moves the cursor to 1, <right> moves it to 2, and the 3 lands
  // there: "5 3". The two keys and the Escape make the three changes counted below.
  play(esto, "<all>5<right>3");
  EXPECT_EQ(esto->Text(), "5 3");
  play(esto, "<esc>");
  EXPECT_EQ(esto->Text(), "10 ");
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(esto->hasFocus());
}

TEST(Edit, UpperCaseTakesAndShowsCapitals) {
  TEdit e;
  int changes = 0;
  e.OnChange = [&](QObject *) { ++changes; };
  e.SetCharCase(TEditCharCase::ecUpperCase);
  e.SetText("abcåäö");
  EXPECT_EQ(e.Text(), "ABCÅÄÖ");
  EXPECT_EQ(changes, 1);
  e.SetText("ABCÅÄÖ"); // the same text
  EXPECT_EQ(changes, 1);
  e.setCursorPosition(6);
  key(&e, Qt::Key_Odiaeresis, "ö");
  // The capital of ÿ is U+0178, outside Latin-1 but within Windows-1252, so it is converted.
  key(&e, Qt::Key_Y, "ÿ");
  EXPECT_EQ(e.Text(), "ABCÅÄÖÖŸ");
  // Plain Unicode conversion would turn ß into SS and µ into a Greek capital; both have to stay as
  // they are.
  EXPECT_EQ(TEdit::ApplyCase("ßµx", TEditCharCase::ecUpperCase), "ßµX"); // no capital in the code page
  // Going back to normal case leaves the capitals already there and affects only what is typed
  // from now on.
  e.SetCharCase(TEditCharCase::ecNormal);
  key(&e, Qt::Key_A, "a");
  EXPECT_EQ(e.Text(), "ABCÅÄÖÖŸa");
}

} // namespace
