/*
 * Tests the TColor values, the colours of controls and the colour dialog. A TColor is either a
 * plain colour with red in the low byte or a system colour that is looked up in the present
 * palette. The control tests build a small tree of widgets and check which of them follow their
 * parent, reading the colour both from the functions and from drawn pixels or the palette. The
 * dialog tests queue their answer before Execute, which blocks until the dialog closes.
 */
#include "colors.h"
#include "testsupport.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(Colors, ValuesAsTheComponentLibraryKeepsThem) {
  EXPECT_EQ(clBtnFace, static_cast<TColor>(0x8000000F));
  // System colours have the top bit set, which makes them negative as signed 32-bit values.
  EXPECT_LT(clBtnFace, 0);
  EXPECT_EQ(clWindow, static_cast<TColor>(0x80000005));
  EXPECT_EQ(clAqua, 0xFFFF00);
  EXPECT_EQ(colors::ToQColor(0x0080FFFF), QColor(255, 255, 128)); // the word field's yellow
  EXPECT_EQ(colors::ToQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(colors::FromQColor(QColor(255, 255, 128)), 0x0080FFFF);
  EXPECT_EQ(colors::FromQColor(QColor(0, 0, 0)), clBlack);
  EXPECT_EQ(colors::ColorToRGB(0x123456), 0x123456);
  // A system colour stands for the colour of the present palette.
  EXPECT_EQ(colors::ToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(colors::ToQColor(clWindow), QApplication::palette().color(QPalette::Base));
  // After the lookup the system bit is gone, leaving a plain colour.
  EXPECT_GE(colors::ColorToRGB(clBtnFace), 0);
}

// Draws the widget with its children and takes the middle pixel, so a child over the middle would
// be seen instead. The fixture leaves the window's middle at (150, 150) free.
QRgb shown(QWidget *w) { return w->grab().toImage().pixel(w->width() / 2, w->height() / 2); }

class ControlColors : public ::testing::Test {
protected:
  void SetUp() override {
    window.resize(300, 300);
    panel = new QWidget(&window);
    panel->setGeometry(0, 0, 150, 150);
    inner = new QWidget(panel);
    inner->setGeometry(10, 10, 100, 100);
    sibling = new QWidget(&window);
    sibling->setGeometry(150, 0, 150, 150);
    edit = new QLineEdit(&window);
    edit->setGeometry(0, 200, 100, 30);
    button = new QPushButton("OK", &window);
    button->setGeometry(150, 200, 100, 30);
  }
  QWidget window;
  QWidget *panel, *inner, *sibling;
  QLineEdit *edit;
  QPushButton *button;
};

TEST_F(ControlColors, Defaults) {
  EXPECT_EQ(colors::GetColor(&window), clBtnFace);
  EXPECT_EQ(colors::GetColor(inner), clBtnFace);
  EXPECT_TRUE(colors::ParentColor(inner));
  EXPECT_EQ(colors::GetColor(edit), clWindow);
  EXPECT_FALSE(colors::ParentColor(edit));
  // A list, like an edit field, starts with the window background and not with its parent's
  // colour.
  QListWidget list(&window);
  EXPECT_EQ(colors::GetColor(&list), clWindow);
  EXPECT_FALSE(colors::ShowsColor(button));
  EXPECT_TRUE(colors::ShowsColor(panel));
}

TEST_F(ControlColors, ChildrenThatTakeTheParentsColourFollowIt) {
  colors::SetColor(&window, clRed);
  EXPECT_EQ(colors::GetColor(&window), clRed);
  EXPECT_EQ(colors::GetColor(panel), clRed);
  EXPECT_EQ(colors::GetColor(inner), clRed);
  EXPECT_EQ(colors::GetColor(edit), clWindow); // has a colour of its own
  EXPECT_EQ(shown(inner), qRgb(255, 0, 0));
  EXPECT_EQ(shown(&window), qRgb(255, 0, 0));

  // Giving a control its own colour ends its following, but its children go on following it.
  colors::SetColor(panel, clBlue); // stops following
  EXPECT_FALSE(colors::ParentColor(panel));
  colors::SetColor(&window, clLime);
  EXPECT_EQ(colors::GetColor(panel), clBlue);
  EXPECT_EQ(colors::GetColor(inner), clBlue); // follows its own parent
  EXPECT_EQ(colors::GetColor(sibling), clLime);
  EXPECT_EQ(shown(inner), qRgb(0, 0, 255));
  EXPECT_EQ(shown(sibling), qRgb(0, 255, 0));

  colors::SetParentColor(panel, true); // back to the window's colour
  EXPECT_EQ(colors::GetColor(inner), clLime);
  EXPECT_EQ(shown(inner), qRgb(0, 255, 0));
}

TEST_F(ControlColors, FieldsShowTheirColour) {
  colors::SetColor(edit, 0x0080FFFF);
  EXPECT_EQ(colors::GetColor(edit), 0x0080FFFF);
  // A field paints its background with the palette's Base colour, so that is the one to check.
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 128));
  colors::SetColor(&window, clRed);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 255, 128));
  colors::SetParentColor(edit, true); // a field declared to take its parent's colour
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 0, 0));
  colors::SetColor(&window, clAqua);
  EXPECT_EQ(colors::GetColor(edit), clAqua);
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0, 255, 255));
}

TEST_F(ControlColors, SystemColourIsKeptAsItsValue) {
  colors::SetColor(&window, clRed);
  colors::SetColor(panel, clBtnFace);
  // The system value itself is kept, not the colour it stands for at the moment.
  EXPECT_EQ(colors::GetColor(panel), clBtnFace);
  EXPECT_EQ(colors::GetColor(inner), clBtnFace);
  // The sibling was red through the window and keeps that red when the window turns black.
  colors::SetParentColor(sibling, false); // keeps what it had as its own
  colors::SetColor(&window, clBlack);
  EXPECT_EQ(colors::GetColor(sibling), clRed);
}

TEST_F(ControlColors, ButtonsKeepTheirLook) {
  const QColor face = button->palette().color(QPalette::Button);
  colors::SetColor(&window, clRed);
  colors::SetColor(button, clBlue);
  EXPECT_EQ(colors::GetColor(button), clBlue);
  // The colour is stored and can be read back, but the button is not painted with it, in line with
  // ShowsColor being false.
  EXPECT_EQ(button->palette().color(QPalette::Button), face);
}

// Answers the dialog that Execute shows.
void answerDialog(const QColor &pick, bool ok) {
  // The timer fires only once the dialog's own event loop runs, after this function has returned,
  // so pick and ok are captured by value.
  QTimer::singleShot(0, [pick, ok] {
    auto *dlg = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(dlg, nullptr);
    // Qt shares the custom colours among all colour dialogs. Changing one here lets the test see
    // that Execute puts the shared value back.
    QColorDialog::setCustomColor(0, Qt::darkGreen);
    dlg->setCurrentColor(pick);
    ok ? dlg->accept() : dlg->reject();
  });
}

TEST(ColorDialog, ExecuteReturnsTheConfirmedColour) {
  QWidget owner;
  TColorDialog dlg(&owner);
  dlg.SetColor(0x0080FFFF);
  const QColor before = QColorDialog::customColor(0);
  answerDialog(QColor(1, 2, 3), true);
  EXPECT_TRUE(dlg.Execute());
  // QColor(1, 2, 3) is red 1, green 2 and blue 3, which gives 0x030201 with red in the low byte.
  EXPECT_EQ(dlg.Color(), 0x030201);
  EXPECT_EQ(QColorDialog::customColor(0), before); // custom colours stay with the component
  // The component's own custom colour is back in the next dialog it shows.
  QColor seen;
  // Captures by reference are fine because Execute returns only after this has run. The rejected
  // dialog must leave Color() at the earlier choice.
  QTimer::singleShot(0, [&] {
    seen = QColorDialog::customColor(0);
    qobject_cast<QColorDialog *>(QApplication::activeModalWidget())->reject();
  });
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(seen, QColor(Qt::darkGreen));
  EXPECT_EQ(dlg.Color(), 0x030201);
}

} // namespace
