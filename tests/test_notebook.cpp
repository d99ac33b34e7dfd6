/*
 * Drives a tabbed notebook in a real, active window and checks when its change and exit callbacks
 * fire and which page is left showing. The fixture's OnChange handler logs the requested tab and
 * the page shown at that moment in two parallel lists, then answers with allowChange. Changes are
 * asked for from code, by synthetic mouse events on the tab bar, and through the inherited
 * setCurrentIndex.
 */
#include "notebook.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {

class Notebook : public ::testing::Test {
protected:
  void SetUp() override {
    auto *lay = new QVBoxLayout(&window);
    book = new TTabbedNotebook;
    outside = new QLineEdit;
    lay->addWidget(book);
    lay->addWidget(outside);
    page0 = book->AddPage("Tietokanta");
    page1 = book->AddPage("Optiot");
    book->AddPage("Kolmas");
    inside0 = new QLineEdit(page0);
    inside1 = new QLineEdit(page1);
    // Set after the three pages are added, so calls starts empty in each test.
    book->OnChange = [this](QObject *sender, int newTab, bool &allow) {
      EXPECT_EQ(sender, book);
      calls << newTab;
      shownAtCall << book->PageIndex();
      allow = allowChange;
    };
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // Qt gives a widget keyboard focus only in the active window, so the focus test depends on
    // this wait.
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
  }
  void setPage(int i) { book->SetPageIndex(i); }
  // sendEvent delivers both events before it returns, so calls can be checked straight after a
  // click without running an event loop.
  void clickTab(int i) {
    QTabBar *bar = book->tabBar();
    const QPointF at = bar->tabRect(i).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar->mapToGlobal(at), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(bar, &release);
  }

  // The layout makes book and outside children of window, which deletes them; the raw pointers
  // below own nothing.
  QWidget window;
  TTabbedNotebook *book = nullptr;
  QWidget *page0 = nullptr, *page1 = nullptr;
  QLineEdit *outside = nullptr, *inside0 = nullptr, *inside1 = nullptr;
  QList<int> calls;
  QList<int> shownAtCall; // the page shown when OnChange ran
  bool allowChange = true;
};

TEST_F(Notebook, ChangeByCodeFiresBeforeEveryRealChange) {
  EXPECT_EQ(book->PageIndex(), 0);
  EXPECT_TRUE(calls.isEmpty()); // adding the pages fired nothing
  setPage(1);
  setPage(1); // the page it shows
  setPage(7); // no such page
  setPage(-1);
  setPage(0);
  // The repeated 1 and the indexes 7 and -1 leave no entry: with three pages, only 0 to 2 exist.
  EXPECT_EQ(calls, QList<int>({1, 0}));
  EXPECT_EQ(shownAtCall, QList<int>({0, 1})); // before the change
  EXPECT_EQ(book->PageIndex(), 0);
  book->SetActivePage("optiot");
  EXPECT_EQ(book->ActivePage(), "Optiot");
  EXPECT_EQ(book->Pages(), QStringList({"Tietokanta", "Optiot", "Kolmas"}));
}

TEST_F(Notebook, RefusedChangeKeepsThePage) {
  allowChange = false;
  setPage(2);
  EXPECT_EQ(book->PageIndex(), 0);
  clickTab(1);
  EXPECT_EQ(book->PageIndex(), 0);
  // The tab widget's own setter is asked too, and undone when refused.
  book->setCurrentIndex(2);
  EXPECT_EQ(book->PageIndex(), 0);
  EXPECT_EQ(book->currentWidget(), page0);
  EXPECT_EQ(calls, QList<int>({2, 1, 2}));
  // The third entry is left out: setCurrentIndex is undone after the refusal, so the page shown
  // during that call is not pinned down.
  EXPECT_EQ(shownAtCall.mid(0, 2), QList<int>({0, 0}));
}

TEST_F(Notebook, TabClickFiresOnce) {
  clickTab(1);
  EXPECT_EQ(book->PageIndex(), 1);
  clickTab(1); // the tab already shown
  EXPECT_EQ(calls, QList<int>{1});
  EXPECT_EQ(shownAtCall, QList<int>{0});
  // Another path than a click or SetPageIndex is reported once as well.
  calls.clear();
  book->setCurrentIndex(2);
  EXPECT_EQ(calls, QList<int>{2});
}

TEST_F(Notebook, PageAndTabFonts) {
  QFont arial("Arial");
  arial.setPixelSize(11);
  book->SetPageFont(arial);
  // Added after SetPageFont, to show that the font reaches later pages as well as existing ones.
  QWidget *later = book->AddPage("Later");
  EXPECT_EQ(page1->font().family(), arial.family());
  EXPECT_EQ(later->font().pixelSize(), 11);
  EXPECT_EQ(inside1->font().pixelSize(), 11); // controls on a page take its font
  QFont tabs = book->font();
  tabs.setPixelSize(13);
  book->SetTabFont(tabs);
  EXPECT_EQ(book->TabFont().pixelSize(), 13);
  EXPECT_EQ(book->tabBar()->font().pixelSize(), 13);
}

TEST_F(Notebook, ExitWhenTheFocusLeavesTheNotebook) {
  int exits = 0;
  book->OnExit = [&](QObject *sender) {
    EXPECT_EQ(sender, book);
    ++exits;
  };
  inside0->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(inside0->hasFocus());
  // inside1 can take the focus only once its page is showing.
  book->SetPageIndex(1);
  inside1->setFocus(Qt::TabFocusReason); // within the notebook
  EXPECT_EQ(exits, 0);
  outside->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(exits, 1);
  inside1->setFocus(Qt::TabFocusReason);
  book->hide(); // the focus is moved out
  EXPECT_FALSE(inside1->hasFocus());
  EXPECT_EQ(exits, 2);
}

} // namespace
