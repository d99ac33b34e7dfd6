// Editing the entries through the editor's grid, navigator and fields, as its user does.
#include "test_editor_fixture.h"

#include "database.h"
#include "dbcontrols.h"
#include "maskedit.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

using namespace editortest;

namespace {

class EditorEditing : public EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // Answers in place of a dialog, which would wait for a user. Each question is kept in
    // confirms, and the answer is no unless a test sets confirmAnswer.
    dbcontrols::SetConfirmHandler([this](QWidget *, const QString &q) {
      confirms << q;
      return confirmAnswer;
    });
  }
  void TearDown() override {
    // The handler holds a pointer to this fixture, so it has to go before the fixture does.
    dbcontrols::SetConfirmHandler(nullptr);
    EditorFixture::TearDown();
  }
  // Keys go where the keyboard's focus is, as they do for the user.
  static void Press(int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *w = QApplication::focusWidget();
    // A failed ASSERT leaves only this helper; the test that called it runs on.
    ASSERT_NE(w, nullptr);
    Key(w, key, text, mods);
  }
  static void Typed(const QString &text) {
    for (QChar c : text) {
      // The focus is looked up again for each character, because the first one may open a cell
      // editor that takes the focus for the rest.
      QWidget *w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      Type(w, QString(c));
    }
  }
  // A click on a cell of the grid.
  void ClickCell(int row, int column) {
    TDBGrid *g = form->DBGridMuokkaa;
    // The rectangle is in the viewport's coordinates, which is why the mouse events go to the
    // viewport and not to the grid.
    const QRect r = g->visualRect(g->model()->index(row, column));
    // A click gives the focus; a click made by a test does not by itself.
    g->setFocus(Qt::MouseFocusReason);
    QMouseEvent press(QEvent::MouseButtonPress, r.center(), g->viewport()->mapToGlobal(r.center()), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, r.center(), g->viewport()->mapToGlobal(r.center()), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &release);
  }
  // Reads the database itself, not the form's query, so an edit that has not been posted does not
  // show up here.
  QStringList StoredRows() { return db->rows("SELECT Kirjain, Nro, Sana FROM Tavri ORDER BY Kirjain, Nro"); }

  QStringList confirms;
  bool confirmAnswer = false;
};

TEST_F(EditorEditing, TypingStartsAnEditOnlyWithTheSwitch) {
  TFormMuokkaa &f = Open();
  f.DBEditSana->setFocus();
  Typed("X");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  // The X must not have gone into the box either: it still shows the record's value.
  EXPECT_EQ(f.DBEditSana->text(), f.QueryMuokkaaSana->AsString());

  f.CheckBoxEditoi->setChecked(true);
  EXPECT_TRUE(f.DataSourceMuokkaa->AutoEdit);
  f.DBEditSana->setFocus();
  // With everything selected the typed word replaces the old one instead of being added to it.
  f.DBEditSana->selectAll();
  Typed("KISU");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  // Leaving the field writes it; the navigator's post stores it.
  f.DBEditWavNimi->setFocus();
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), "KISU");
  f.DBNavigatorMuokkaa->BtnClick(TNavigateBtn::nbPost);
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri WHERE Sana = 'KISU'"), QStringList{"1"});

  f.CheckBoxEditoi->setChecked(false);
  EXPECT_FALSE(f.DataSourceMuokkaa->AutoEdit);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorEditing, TypingWhileEditoiIsOffSaysSo) {
  TFormMuokkaa &f = Open();
  QStatusBar *status = f.StatusBarMuokkaa;
  // Taken before any typing, to prove at the end that none of the refused keys changed an entry.
  const QStringList stored = StoredRows();
  for (TDBEdit *e : {f.DBEditKirjain, f.DBEditNro, f.DBEditSana, f.DBEditWavNimi, f.DBEditBmpNimi}) {
    SCOPED_TRACE(e->objectName().toStdString());
    // Cleared in each round, so a note found below comes from this field and not from the one
    // before.
    status->clearMessage();
    const QString before = e->text();
    e->setFocus();
    // A digit suits the number field as well as the text fields, so the switch is the only reason
    // left to refuse it.
    Typed("7");
    EXPECT_EQ(e->text(), before);
    EXPECT_EQ(status->currentMessage(), TFormMuokkaa::EditOffNote);
    // Moving about is no typing: nothing is said.
    status->clearMessage();
    Press(Qt::Key_End);
    Press(Qt::Key_Left);
    EXPECT_EQ(status->currentMessage(), "");
  }
  // The grid's cells say the same.
  status->clearMessage();
  ClickCell(0, 4);
  Typed("X");
  EXPECT_EQ(status->currentMessage(), TFormMuokkaa::EditOffNote);
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(StoredRows(), stored);

  // With the switch on typing edits, and nothing is said.
  f.CheckBoxEditoi->setChecked(true);
  status->clearMessage();
  f.DBEditSana->setFocus();
  Typed("X");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  EXPECT_EQ(status->currentMessage(), "");
  // Drops the X typed above, so no edit is pending when the search below runs.
  f.QueryMuokkaa->Cancel();
  // A list that is not open is no switch's fault: no note then.
  f.CheckBoxEditoi->setChecked(false);
  // Searching for this text leaves the list closed. Errors from the search are taken away before
  // typing, so the last check covers the typing alone.
  f.EditHaku->SetText("ei kelpaa");
  f.ButtonHae->click();
  testsupport::takeErrors();
  status->clearMessage();
  f.DBEditSana->setFocus();
  Typed("X");
  EXPECT_EQ(status->currentMessage(), "");
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorEditing, ANewRowTypedInTheGridIsNumberedAndPostedByMovingOn) {
  TFormMuokkaa &f = Open();
  ClickCell(0, 0);
  // The focus may sit on the grid or on an editor inside it; either will receive the keys.
  ASSERT_TRUE(f.DBGridMuokkaa->hasFocus() || f.DBGridMuokkaa->isAncestorOf(QApplication::focusWidget()));
  Press(Qt::Key_Insert);
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsInsert);
  // As the user types: the window has drawn the new row by then.
  testsupport::waitFor([] { return false; }, 100);
  Typed(QString::fromUtf8("Ä"));
  Press(Qt::Key_Tab);
  EXPECT_EQ(f.QueryMuokkaaKirjain->AsString(), QString::fromUtf8("Ä"));
  // Nobody typed the number: leaving the letter's cell is enough to fill it in.
  EXPECT_EQ(f.QueryMuokkaaNro->AsString(), "2");
  // With the tab above these make four, from column 0 with the letter to column 4 with the word.
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  Typed("KUKKA");
  // Moving down is what posts the row; no navigator button is used.
  Press(Qt::Key_Down);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(db->rows("SELECT Kirjain, Nro, Sana FROM Tavri WHERE Sana = 'KUKKA'"),
            QStringList{QString::fromUtf8("Ä|2.0|KUKKA")});
}

TEST_F(EditorEditing, EscCancelsAndAnUntouchedNewRowIsDroppedOnLeavingTheGrid) {
  TFormMuokkaa &f = Open();
  const QStringList before = StoredRows();
  ClickCell(0, 4);
  f.DBNavigatorMuokkaa->BtnClick(TNavigateBtn::nbEdit);
  Typed("ZZ");
  Press(Qt::Key_Escape);
  // Press looks up the focus each time, so the second Escape goes to whatever has the focus after
  // the first has been handled.
  Press(Qt::Key_Escape);
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_NE(f.QueryMuokkaaSana->AsString(), "ZZ");

  const int count = f.QueryMuokkaa->RecordCount();
  ClickCell(1, 0);
  Press(Qt::Key_Insert);
  // The new row counts at once, before anything is stored.
  ASSERT_EQ(f.QueryMuokkaa->RecordCount(), count + 1);
  Click(f.EditKirjain);
  f.EditKirjain->setFocus();
  // Leaving the grid ends the insert without posting it: the count falls back and the stored rows
  // are the same as before.
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f.QueryMuokkaa->RecordCount(), count);
  EXPECT_EQ(StoredRows(), before);
}

TEST_F(EditorEditing, DeleteAsksFirst) {
  TFormMuokkaa &f = Open();
  ClickCell(2, 0);
  // Read before deleting, since afterwards the query no longer stands on this entry.
  const QString sana = f.QueryMuokkaaSana->AsString();
  confirmAnswer = false;
  f.DBNavigatorMuokkaa->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_EQ(confirms.size(), 1);
  // The answer was no, so all six entries remain.
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri"), QStringList{"6"});
  // The grid's own delete key asks the same.
  ClickCell(2, 0);
  confirmAnswer = true;
  Press(Qt::Key_Delete, {}, Qt::ControlModifier);
  EXPECT_EQ(confirms.size(), 2);
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri"), QStringList{"5"});
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri WHERE Sana = '" + sana + "'"), QStringList{"0"});
}

TEST_F(EditorEditing, AConflictingPostFailsClearlyAndKeepsTheEdit) {
  TFormMuokkaa &f = Open();
  // Setting the letter filters the list at once, without the search button.
  f.EditKirjain->SetText("A");
  f.QueryMuokkaa->First();
  const QString mine = "OMA";
  f.QueryMuokkaa->Edit();
  f.QueryMuokkaaSana->SetAsString(mine);
  // Another program changes the same entry meanwhile.
  db->exec("UPDATE Tavri SET Sana = 'MUUALTA' WHERE Sana = 'AUTO'");
  f.DBNavigatorMuokkaa->BtnClick(TNavigateBtn::nbPost);
  const QStringList errors = testsupport::takeErrors();
  // The stored word is no longer the one the query read, so the post must fail with one message
  // rather than overwrite it. The edit stays open with the user's word, and the database keeps the
  // other program's.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(errors.first().trimmed().isEmpty());
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), mine);
  EXPECT_EQ(f.DBEditSana->text(), mine);
  EXPECT_EQ(db->rows("SELECT Sana FROM Tavri WHERE Kirjain = 'A' AND Nro = 1"), QStringList{"MUUALTA"});
  // A new filter keeps the edit too: the post fails the same way and the list stays.
  f.EditKirjain->SetText("K");
  EXPECT_EQ(testsupport::takeErrors().size(), 1);
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), mine);
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  // Cancelled, it goes; the list then follows the filter.
  f.QueryMuokkaa->Cancel();
  // Cancelling does not load the list again. The filter already says K, so the search brings up
  // its three entries.
  f.ButtonHae->click();
  EXPECT_EQ(f.QueryMuokkaa->RecordCount(), 3);
}

TEST_F(EditorEditing, AFilterChangePostsAPendingEdit) {
  TFormMuokkaa &f = Open();
  f.EditKirjain->SetText("A");
  f.QueryMuokkaa->Edit();
  f.QueryMuokkaaSana->SetAsString("AUTOT");
  // The pending edit is posted before the list changes to K. Otherwise AUTOT would be lost with
  // the old list.
  f.EditKirjain->SetText("K");
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.QueryMuokkaa->RecordCount(), 3);
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri WHERE Sana = 'AUTOT'"), QStringList{"1"});
}

TEST_F(EditorEditing, ClosingPostsAPendingEditOrStaysOpenWhenThePostFails) {
  TFormMuokkaa &f = Open();
  f.EditKirjain->SetText("K");
  // Starts an edit by itself and writes the sound's name into the current entry, leaving it
  // unposted.
  f.AssignWav("uusi.wav");
  const QString sana = f.QueryMuokkaaSana->AsString();
  // Another program changed the row: the post fails, the window stays with the edit.
  db->exec("UPDATE Tavri SET Kuva = 'muu.bmp' WHERE Sana = '" + sana + "'");
  // The other program changed the picture and the edit changed the sound, yet the post still
  // fails: a change to any of these two columns of the row counts as a conflict.
  EXPECT_FALSE(f.close());
  EXPECT_EQ(testsupport::takeErrors().size(), 1);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "uusi.wav");
  // Read again and assigned again, it is posted on closing.
  f.QueryMuokkaa->Cancel();
  // Fetches the row as it is now stored, with muu.bmp, so the next post no longer conflicts. Both
  // changes survive: the result is uusi.wav|muu.bmp.
  f.QueryMuokkaa->Refresh();
  f.AssignWav("uusi.wav");
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(db->rows(QString::fromUtf8("SELECT \"Ääni\", Kuva FROM Tavri WHERE Sana = '") + sana + "'"),
            QStringList{"uusi.wav|muu.bmp"});
}

TEST_F(EditorEditing, TypingIsLimitedToTheDeclaredLength) {
  TFormMuokkaa &f = Open();
  f.CheckBoxEditoi->setChecked(true);
  f.DBEditSana->setFocus();
  f.DBEditSana->selectAll();
  // Twenty-five letters are typed and the first twenty stay, so the word ends at T. The letter
  // field below keeps three of four in the same way.
  Typed("ABCDEFGHIJKLMNOPQRSTUVWXY");
  // Moving the focus away writes the typed text into the field; before that the query would still
  // hold the old word.
  f.DBEditKirjain->setFocus();
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), "ABCDEFGHIJKLMNOPQRST");
  f.DBEditKirjain->selectAll();
  Typed("ABCD");
  f.DBEditSana->setFocus();
  EXPECT_EQ(f.QueryMuokkaaKirjain->AsString(), "ABC");
  // What program code writes is not cut.
  f.AssignWav("pitka_aanen_nimi_yli_kaksikymmenta.wav");
  // All 38 characters are kept.
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "pitka_aanen_nimi_yli_kaksikymmenta.wav");
}

TEST_F(EditorEditing, NumbersTypedWithACommaOrNotAtAll) {
  TFormMuokkaa &f = Open();
  f.CheckBoxEditoi->setChecked(true);
  f.DBEditNro->setFocus();
  f.DBEditNro->selectAll();
  Typed("2,5");
  f.DBEditSana->setFocus();
  f.DBNavigatorMuokkaa->BtnClick(TNavigateBtn::nbPost);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  // The comma is taken as the decimal sign. Two entries match: the one just posted and another
  // that already held 2.5.
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri WHERE Nro = 2.5"), QStringList{"2"});

  // Not a number: the field's message, the edit stays, nothing stored, no crash.
  f.DBEditNro->setFocus();
  f.DBEditNro->selectAll();
  Typed("kaksi");
  f.DBEditSana->setFocus();
  // The error comes from leaving the field, before any post is tried.
  const QStringList errors = testsupport::takeErrors();
  EXPECT_EQ(errors.size(), 1);
  f.QueryMuokkaa->Cancel();
  EXPECT_EQ(db->rows("SELECT COUNT(*) FROM Tavri WHERE Nro = 2.5"), QStringList{"2"});
}

} // namespace
