/*
 * Tests that a TKeyPreview built on a window hands typed characters to OnKeyPress as one-byte
 * codes before the focused control gets them. The fixture shows a window with a line edit and a
 * panel, collects the codes in a list and can write another code back through the handler's
 * reference. Its tests send made-up key events straight to a widget. The last pair instead starts
 * the test program again under an X server and lets xdotool type, which also covers the way from
 * the window system to the handler.
 */
#include "keypreview.h"
#include "maskedit.h"
#include "exceptions.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

using testsupport::takeErrors;
using testsupport::waitFor;

namespace {

// Delivers press and release straight to w, wherever the focus is. Qt passes an ignored key press
// on to the parent widget, so false means that no widget up to the window took it.
bool send(QWidget *w, int key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QCoreApplication::sendEvent(w, &release);
  return press.isAccepted();
}

class KeyPreview : public ::testing::Test {
protected:
  void SetUp() override {
    auto *lay = new QVBoxLayout(&window);
    edit = new QLineEdit;
    panel = new QWidget;
    inner = new QWidget(panel); // takes the focus but handles no keys: they climb to its parents
    inner->setFocusPolicy(Qt::StrongFocus);
    lay->addWidget(edit);
    lay->addWidget(panel);
    preview = new TKeyPreview(&window);
    // The code comes by reference: what is left in it decides what the control gets, and 0
    // swallows the key. It is noted before it is replaced, so keys holds what was typed.
    preview->OnKeyPress = [this](unsigned char &key) {
      keys << int(key);
      if (replaceWith >= 0) key = static_cast<unsigned char>(replaceWith);
    };
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    edit->setFocus();
  }
  QWidget window;
  QLineEdit *edit = nullptr;
  QWidget *panel = nullptr, *inner = nullptr;
  TKeyPreview *preview = nullptr;
  QList<int> keys;
  // Negative leaves the key as it is; 0 to 255 is written back as its new code.
  int replaceWith = -1;
};

TEST_F(KeyPreview, CharactersArriveFirstAndGoOn) {
  edit->setText("");
  send(edit, Qt::Key_K, "k");
  send(edit, Qt::Key_Adiaeresis, "ä");
  send(edit, Qt::Key_E, "€");
  // The codes are those of Windows-1252: ä is 0xE4 there as in Unicode, but € is 0x80 and not
  // U+20AC.
  EXPECT_EQ(keys, QList<int>({'k', 0xE4, 0x80}));
  EXPECT_EQ(edit->text(), "kä€");
}

TEST_F(KeyPreview, ControlKeysAsTheirCodes) {
  send(edit, Qt::Key_Return, "\r");
  // The keypad's Enter comes without text here, so its 13 has to come from the key itself.
  send(edit, Qt::Key_Enter, "");
  send(edit, Qt::Key_Escape, "\x1b");
  send(edit, Qt::Key_Backspace, "\b");
  send(edit, Qt::Key_Tab, "\t");
  EXPECT_EQ(keys, QList<int>({13, 13, 27, 8, 9}));
}

TEST_F(KeyPreview, KeysThatTypeNothingNeverArrive) {
  send(edit, Qt::Key_Left, "");
  send(edit, Qt::Key_F1, "");
  send(edit, Qt::Key_Shift, "", Qt::ShiftModifier);
  send(edit, Qt::Key_Delete, "\x7f");
  send(edit, Qt::Key_K, "k", Qt::AltModifier); // an accelerator
  edit->setText("");
  send(edit, Qt::Key_unknown, QString(QChar(0x03A9))); // no Windows-1252 code
  EXPECT_TRUE(keys.isEmpty());
  EXPECT_EQ(edit->text(), QString(QChar(0x03A9))); // the control still gets it
}

TEST_F(KeyPreview, OncePerKeyWhileItClimbsToTheParents) {
  inner->setFocus();
  // Neither inner nor panel takes the key, so one press visits inner, panel and window in turn.
  // Two presses must still leave only two codes.
  EXPECT_FALSE(send(inner, Qt::Key_A, "a")); // nobody took it
  send(inner, Qt::Key_A, "a");
  EXPECT_EQ(keys, QList<int>({'a', 'a'}));
}

TEST_F(KeyPreview, OffMeansNothingArrives) {
  preview->SetKeyPreview(false);
  send(edit, Qt::Key_K, "k");
  EXPECT_TRUE(keys.isEmpty());
  preview->SetKeyPreview(true);
  send(edit, Qt::Key_K, "k");
  EXPECT_EQ(keys, QList<int>{'k'});
}

TEST_F(KeyPreview, HandlerCanStopOrReplaceTheKey) {
  edit->setText("");
  replaceWith = 0;
  send(edit, Qt::Key_K, "k");
  EXPECT_EQ(edit->text(), "");
  replaceWith = 0xC4; // Ä
  send(edit, Qt::Key_K, "k");
  EXPECT_EQ(edit->text(), "Ä");
  EXPECT_EQ(keys, QList<int>({'k', 'k'}));
}

TEST_F(KeyPreview, OtherWindowsAreNotPreviewed) {
  // Without a parent this edit is a window of its own, outside the one being previewed.
  QLineEdit other;
  other.show();
  send(&other, Qt::Key_K, "k");
  EXPECT_TRUE(keys.isEmpty());
}

TEST_F(KeyPreview, HandlerErrorIsShownAndTheKeyStops) {
  // Drops errors left from before, so that the comparison below sees only this one.
  takeErrors();
  edit->setText("");
  preview->OnKeyPress = [](unsigned char &) { throw EConvertError("'x' is not a valid integer value"); };
  send(edit, Qt::Key_X, "x");
  EXPECT_EQ(takeErrors(), QStringList{"'x' is not a valid integer value"});
  EXPECT_EQ(edit->text(), "");
}

// A real keyboard: the test runs itself again under an X server of its own, where
// xdotool types as a user does.
TEST(KeyPreviewX11, RealKeysUnderAnXServer) {
  const QString missing = testsupport::missingForXServer(false, {QStringLiteral("xdotool")});
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString() << " missing";
  testsupport::runUnderXServer(QStringLiteral("KeyPreviewX11Child.*"), false);
}

TEST(KeyPreviewX11Child, TypesThroughTheKeyboard) {
  if (qEnvironmentVariableIsEmpty("TAVRI_X11_CHILD")) GTEST_SKIP() << "runs under its own X server only";
  QWidget window;
  auto *lay = new QVBoxLayout(&window);
  auto *edit = new QLineEdit;
  auto *mask = new TMaskEdit("099;1;");
  lay->addWidget(edit);
  lay->addWidget(mask);
  TKeyPreview preview(&window);
  QList<int> keys;
  preview.OnKeyPress = [&](unsigned char &k) { keys << int(k); };
  // The loop keeps running while xdotool types, as it does for a user.
  auto xdotool = [](const QStringList &args) {
    QProcess p;
    p.start("xdotool", args);
    waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
  };
  window.show();
  ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 10000));
  window.activateWindow();
  ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, 10000));
  edit->setFocus();
  xdotool({"key", "--delay", "20", "k", "Return", "BackSpace", "Left", "F1", "Delete", "shift+Tab", "Escape"});
  // Five of the eight strokes have a code; Left, F1 and Delete have none, and Shift+Tab gives 9
  // like Tab. The events processed next would let a surplus code show up before the lists are
  // compared.
  ASSERT_TRUE(waitFor([&] { return keys.size() >= 5; }, 10000)) << keys.size();
  QCoreApplication::processEvents();
  EXPECT_EQ(keys, QList<int>({'k', 13, 8, 9, 27}));

  preview.SetKeyPreview(false);
  mask->SetText("10 ");
  mask->setFocus();
  mask->selectAll();
  xdotool({"key", "7"});
  ASSERT_TRUE(waitFor([&] { return mask->Text() == "7  "; }, 10000));
  // Backspace blanks the 7 just typed; Escape then brings back "10 ", the text set from code
  // before the typing began.
  xdotool({"key", "--delay", "20", "BackSpace", "Escape"});
  ASSERT_TRUE(waitFor([&] { return mask->Text() == "10 "; }, 10000));
}

} // namespace
