/*
 * Checks that an exception thrown in a handler ends up in the list read by takeErrors and does not
 * reach the code that set the handler off. One test triggers controls and a bound signal; the
 * other covers a callback wrapped by Guarded and direct calls of Fire. Both use the same error
 * list, so each empties it before provoking errors.
 */
#include "application.h"
#include "edit.h"
#include "exceptions.h"
#include "filelist.h"
#include "maskedit.h"
#include "mediaplayer.h"
#include "notebook.h"
#include "testsupport.h"

#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using testsupport::takeErrors;

namespace {

const QString kMessage = QStringLiteral("Virhe käsittelijässä");
[[noreturn]] void fail() { throw Exception(kMessage); }

// Each handler is reached through a Qt signal raised from code, outside any event: an
// error that got past the slot would come out of the trigger here.
TEST(Handlers, ErrorThroughASlotGoesToTheErrorHandlerOnly) {
  // Declared before its child controls, so they are destroyed first and the window does not delete
  // them itself.
  QWidget window;
  TEdit edit(&window);
  edit.OnChange = [](QObject *) { fail(); };
  TMaskEdit mask(QStringLiteral(">c;1;_"), &window);
  mask.OnChange = [](QObject *) { fail(); };
  TTabbedNotebook book(&window);
  book.AddPage(QStringLiteral("Tietokanta"));
  book.AddPage(QStringLiteral("Optiot"));
  book.OnChange = [](QObject *, int, bool &) { fail(); };
  TFilterComboBox filter(&window);
  filter.SetFilter(QStringLiteral("Äänet (*.wav)|*.wav"));
  filter.OnChange = [](TFilterComboBox *) { fail(); };
  TMediaPlayer player(&window);
  player.OnClick = [](TMediaPlayer *, TMPBtnType, bool &) { fail(); };
  QPushButton button(&window);
  Bind(&button, &QPushButton::clicked, &window, [] { fail(); });
  window.show();
  // Drops anything that setup and showing reported; each case then has to add exactly one message.
  takeErrors();

  const struct {
    const char *name;
    std::function<void()> trigger;
  } cases[] = {
      {"edit change", [&] { edit.SetText(QStringLiteral("kala")); }},
      {"masked edit change", [&] { mask.SetText(QStringLiteral("K")); }},
      {"notebook change", [&] { book.setCurrentIndex(1); }},
      {"filter chosen", [&] { emit filter.activated(0); }},
      {"player button", [&] { player.findChild<QToolButton *>(QStringLiteral("Play"))->click(); }},
      {"bound signal", [&] { button.click(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NO_THROW(c.trigger());
    EXPECT_EQ(takeErrors(), QStringList{kMessage});
  }
  // A change that its handler failed on is refused.
  EXPECT_EQ(book.currentIndex(), 0);
}

TEST(Handlers, GuardedTimerAndFireReport) {
  takeErrors();
  bool ran = false;
  QTimer::singleShot(0, Guarded([&] {
                       // Set before the throw, as nothing after fail() runs and waitFor depends on
                       // it.
                       ran = true;
                       fail();
                     }));
  EXPECT_TRUE(testsupport::waitFor([&] { return ran; }, 2000));
  EXPECT_EQ(takeErrors(), QStringList{kMessage});

  std::function<void(int &)> handler;
  int value = 1;
  // Fire returns false only when the handler threw, so an empty function counts as success. The
  // argument goes through by reference: 1 becomes 2.
  EXPECT_TRUE(Fire(handler, value)); // none set
  handler = [](int &v) { v = 2; };
  EXPECT_TRUE(Fire(handler, value));
  EXPECT_EQ(value, 2);
  handler = [](int &) { throw std::runtime_error("std"); };
  EXPECT_FALSE(Fire(handler, value));
  EXPECT_EQ(takeErrors(), QStringList{"std"});
}

} // namespace
