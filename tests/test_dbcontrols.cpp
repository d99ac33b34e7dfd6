// Data-aware edit, grid and navigator over a content query, driven as a user would.
#include "contenttable.h"
#include "dbcontrols.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <sqlite3.h>

using testsupport::TempDir;

namespace {

// Runs all statements in the string on a connection of its own, so it can stand for another
// program changing the file while the query is open. The error text belongs to SQLite and is
// released with sqlite3_free, which accepts null.
void execSql(const QString &dbPath, const QString &sql) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
  char *err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Returns the first column of the first row as text. NULL comes back as "<null>", but an empty
// text and "no row" both give "", so a test that expects "" has to know that the row exists. The
// file is opened read-only and so cannot be created by mistake.
QString scalar(const QString &dbPath, const char *sql) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *s = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  QString v;
  // A statement that did not compile leaves s null. The step is then skipped, and finalizing null
  // does nothing.
  if (s && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_type(s, 0) == SQLITE_NULL
            ? QStringLiteral("<null>")
            : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return v;
}

// sendEvent delivers at once and to the given widget, whatever has the focus, so the effect can be
// checked right after the call. It does not take ownership, which is why the events can live on
// the stack.
void key(QWidget *target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods, text);
  QApplication::sendEvent(target, &release);
}

// Types into whatever has the focus, as the keyboard does.
void type(const QString &text) {
  // The focus is looked up again for each character because typing can move it: in the grid the
  // first letter opens a cell editor, and the rest must go there.
  for (QChar c : text) {
    QWidget *w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    // Qt's key codes for letters are those of the capitals, also for ä, ö and å: "ö" is sent with
    // the code of "Ö". The text of the event keeps the character as typed.
    const int k = c.isLetter() ? c.toUpper().unicode() : c.unicode();
    key(w, k, Qt::NoModifier, QString(c));
  }
}

// p is in the target's own coordinates. The release reports no button as held, as a real one does
// once the single pressed button is up.
void pressAt(QWidget *target, QPoint p) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), target->mapToGlobal(QPointF(p)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), target->mapToGlobal(QPointF(p)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// A window like the editor's: edits, a navigator and a grid over one query.
struct Controls : ::testing::Test {
  // The order of the members matters on the way out: the window and its controls are destroyed
  // first, then the source, the query and the connection, and last the folder with the file.
  TempDir tmp;
  QString db;
  TConnection conn;
  TQuery query;
  TDataSource source;
  QWidget window;
  // Plain pointers, because the layout makes these widgets children of the window, which deletes
  // them.
  TDBEdit *kirjain, *nro, *sana;
  TDBNavigator *navigator;
  TDBGrid *grid;
  QLineEdit *elsewhere;
  QStringList prompts;

  void SetUp() override {
    db = tmp.path(QStringLiteral("tavri.db"));
    // Rows get rowid 1 to 5 in this order, and the tests use those numbers to look into the file.
    // The last row is the odd one: a letter longer than its field's size, a NULL sound, an empty
    // picture and a word with ß.
    execSql(db, "PRAGMA journal_mode=WAL;" + contenttable::CreateStatement() +
                    ";INSERT INTO Tavri VALUES('A',1,'aasi','aasi','aasi'),('K',1,'kissa','kissa','kissa'),"
                    "('K',2,'koira','koira.wmf','koira'),('Ä',1,'äiti','äiti','äiti'),('ABCDE',3,NULL,'','straße');");
    conn.ConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + tmp.path() +
                            QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    query.setObjectName(QStringLiteral("QueryMuokkaa"));
    query.Connection = &conn;
    // The sizes limit what can be typed, not what is read: "ABCDE" is shown whole in a field of
    // size 3.
    query.AddField(QStringLiteral("Kirjain"), TFieldType::ftWideString, 3);
    query.AddField(QStringLiteral("Nro"), TFieldType::ftFloat);
    query.AddField(QStringLiteral("Ääni"), TFieldType::ftWideString, 20);
    query.AddField(QStringLiteral("Kuva"), TFieldType::ftWideString, 20);
    query.AddField(QStringLiteral("Sana"), TFieldType::ftWideString, 20);
    query.SQL() << QStringLiteral("select * from Tavri where kirjain >= \" \"");
    source.SetDataSet(&query);
    // With AutoEdit off, typing must not start an edit. Tests that type into a browsing data set
    // turn it on first.
    source.AutoEdit = false;

    auto *layout = new QVBoxLayout(&window);
    kirjain = new TDBEdit;
    nro = new TDBEdit;
    sana = new TDBEdit;
    navigator = new TDBNavigator;
    grid = new TDBGrid;
    elsewhere = new QLineEdit;
    for (QWidget *w : std::initializer_list<QWidget *>{kirjain, nro, sana, navigator, grid, elsewhere})
      layout->addWidget(w);
    kirjain->SetDataSource(&source);
    // The name is in lower case while the field is "Kirjain"; the control must find it all the
    // same.
    kirjain->SetDataField(QStringLiteral("kirjain"));
    nro->SetDataSource(&source);
    nro->SetDataField(QStringLiteral("Nro"));
    sana->SetDataSource(&source);
    sana->SetDataField(QStringLiteral("Sana"));
    navigator->SetDataSource(&source);
    grid->SetDataSource(&source);
    window.resize(640, 480);
    window.show();
    window.activateWindow();
    // Widgets do not get the keyboard focus in an inactive window, so the focus checks in the
    // tests depend on this wait.
    ASSERT_TRUE(testsupport::waitFor([&] { return window.isActiveWindow(); }));
    // Answers the delete question in place of a dialog, which would block the test, and notes what
    // was asked. It refers to this fixture, so TearDown has to remove it.
    dbcontrols::SetConfirmHandler([this](QWidget *, const QString &q) {
      prompts << q;
      return answer;
    });
    // Opened last, when the controls are already connected, so they get their first row through
    // the source's notifications.
    query.Open();
  }
  void TearDown() override {
    dbcontrols::SetConfirmHandler({});
    // Takes away errors that a test left unread, so that the next test does not find them in its
    // own list.
    testsupport::takeErrors();
  }
  // Read when the question comes, so a test can change it between two deletions.
  bool answer = true;

  // The Tab reason matters: an edit entered that way has its text selected, so the next typed
  // character replaces it. A focus inside the widget counts too, as when a grid cell is open.
  void focus(QWidget *w) {
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(testsupport::waitFor([&] { return w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()); }));
  }
  // The middle of a row in the grid's coordinates, not the viewport's, which begin below the title
  // row. With titles and rows each 20 high, row 3 would give 20 + 60 + 10 = 90.
  int rowY(int row) {
    return grid->viewport()->geometry().top() + grid->rowViewportPosition(row) + grid->rowHeight(row) / 2;
  }
};

TEST_F(Controls, EditsFollowTheRowAndShowCapitalsOnRequest) {
  EXPECT_EQ(kirjain->text(), QStringLiteral("A"));
  query.MoveBy(3);
  EXPECT_EQ(sana->text(), QStringLiteral("äiti"));
  // The setting changes the text shown and not the field: going back to ecNormal further down
  // brings "straße" back in small letters.
  sana->SetCharCase(TEditCharCase::ecUpperCase);
  EXPECT_EQ(sana->text(), QStringLiteral("ÄITI"));
  query.Next();
  EXPECT_EQ(sana->text(), QStringLiteral("STRAßE"));   // ß has no capital in Windows-1252
  EXPECT_EQ(kirjain->text(), QStringLiteral("ABCDE")); // longer than the typing limit, shown whole
  EXPECT_EQ(nro->text(), QStringLiteral("3"));
  sana->SetCharCase(TEditCharCase::ecNormal);
  EXPECT_EQ(sana->text(), QStringLiteral("straße"));
  EXPECT_EQ(kirjain->MaxLength(), 3);
  query.Close();
  // A closed data set has no row to show or edit, so the control must be empty and refuse typing.
  EXPECT_EQ(sana->text(), QString());
  EXPECT_TRUE(sana->isReadOnly());
}

TEST_F(Controls, TypingEditsOnlyWhenEditingOrAutoEdit) {
  focus(sana);
  // Position 4 is the end of "aasi", so the letter accepted later gives "aasix".
  sana->setCursorPosition(4);
  type(QStringLiteral("x"));
  EXPECT_EQ(sana->text(), QStringLiteral("aasi"));
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);

  // A read-only control must not start an edit even when AutoEdit is on.
  sana->SetReadOnly(true);
  source.AutoEdit = true;
  type(QStringLiteral("x"));
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  sana->SetReadOnly(false);

  type(QStringLiteral("x"));
  EXPECT_EQ(query.State(), TDataSetState::dsEdit);
  EXPECT_EQ(sana->text(), QStringLiteral("aasix"));
  EXPECT_TRUE(sana->Modified());
  EXPECT_EQ(query.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("aasi")); // written on exit or post
  // The typed text is still in the control at this point, so the post has to fetch it into the
  // field before writing the row.
  navigator->BtnClick(TNavigateBtn::nbPost);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar(db, "SELECT Sana FROM Tavri WHERE rowid=1"), QStringLiteral("aasix"));

  // Esc drops what was typed.
  type(QStringLiteral("yy"));
  key(sana, Qt::Key_Escape);
  EXPECT_EQ(sana->text(), QStringLiteral("aasix"));
  EXPECT_FALSE(sana->Modified());
}

TEST_F(Controls, TypingIsLimitedToTheDeclaredLength) {
  source.AutoEdit = true;
  focus(kirjain);
  kirjain->selectAll();
  // Six characters typed over the selected text, of which the first three fit the size of 3. The
  // later "q" is accepted because BackSpace made room for it.
  type(QStringLiteral("öäåxyz"));
  EXPECT_EQ(kirjain->text(), QStringLiteral("öäå"));
  kirjain->SetCharCase(TEditCharCase::ecUpperCase);
  key(kirjain, Qt::Key_Backspace);
  EXPECT_EQ(kirjain->text(), QStringLiteral("ÖÄ"));
  type(QStringLiteral("q"));
  EXPECT_EQ(kirjain->text(), QStringLiteral("ÖÄQ"));
  // Leaving the control writes what it shows, so the field gets the capitals and not the letters
  // as they were typed.
  focus(elsewhere);
  EXPECT_EQ(query.FieldByName(QStringLiteral("Kirjain"))->AsString(), QStringLiteral("ÖÄQ"));
}

TEST_F(Controls, ExitWritesTheFieldBeforeItsHandler) {
  // The editor's numbering: leaving the letter and entering the number fills the number.
  QStringList seen;
  // Runs on entering and on leaving the number. It can fill in the number only if the letter has
  // reached the field by then, so the letter's control must write on exit before the next
  // control's OnEnter is called; seen records what the field held.
  auto numbering = [&](QObject *) {
    seen << query.FieldByName(QStringLiteral("Kirjain"))->AsString();
    TField *n = query.FieldByName(QStringLiteral("Nro"));
    if (query.State() == TDataSetState::dsInsert && n->AsString().isEmpty() &&
        !query.FieldByName(QStringLiteral("Kirjain"))->AsString().isEmpty())
      n->SetAsInteger(7);
  };
  nro->OnEnter = numbering;
  nro->OnExit = numbering;
  navigator->BtnClick(TNavigateBtn::nbInsert);
  focus(kirjain);
  type(QStringLiteral("k"));
  focus(nro);
  EXPECT_EQ(seen, QStringList{QStringLiteral("k")});
  EXPECT_EQ(nro->text(), QStringLiteral("7"));
  type(QStringLiteral("12")); // the number arrived selected; the field is written when leaving it
  EXPECT_EQ(query.FieldByName(QStringLiteral("Nro"))->AsString(), QStringLiteral("7"));
  // On leaving, "12" must be in the field before OnExit runs. The handler then finds the number
  // filled and leaves it alone; the other way round it would see the old value.
  focus(sana);
  EXPECT_EQ(query.FieldByName(QStringLiteral("Nro"))->AsString(), QStringLiteral("12"));

  // A number that is no number keeps the focus and shows why.
  query.Cancel();
  // In edit state the numbering handler does nothing, so the error below comes from the typed text
  // alone.
  query.Edit();
  focus(nro);
  nro->selectAll();
  type(QStringLiteral("kaksi"));
  focus(sana);
  EXPECT_EQ(testsupport::takeErrors(), QStringList{QStringLiteral("'kaksi' is not a valid floating point value")});
  // focus() has just seen the focus arrive at the word, so its return to the number is waited for.
  EXPECT_TRUE(testsupport::waitFor([&] { return nro->hasFocus(); }));
  query.Cancel();
}

TEST_F(Controls, PrimerGridIsReadOnlyAndFollowsTheRow) {
  grid->SetReadOnly(true);
  // These options include neither titles nor lines, so the header and the cell grid must be
  // hidden, while dgIndicator keeps the left column with the row marks. The model still gives the
  // column titles when asked.
  grid->SetOptions(dgIndicator | dgColumnResize | dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  EXPECT_FALSE(grid->horizontalHeader()->isVisible());
  EXPECT_TRUE(grid->verticalHeader()->isVisible());
  EXPECT_FALSE(grid->showGrid());
  ASSERT_EQ(grid->model()->rowCount(), 5);
  ASSERT_EQ(grid->model()->columnCount(), 5);
  EXPECT_EQ(grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Ääni"));
  EXPECT_EQ(grid->model()->index(4, 1).data().toString(), QStringLiteral("3"));
  EXPECT_EQ(grid->model()->index(4, 2).data().toString(), QString());

  query.MoveBy(2);
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_TRUE(grid->selectionModel()->isRowSelected(2, {}));
  EXPECT_EQ(grid->model()->headerData(2, Qt::Vertical).toString(), QStringLiteral("\u25B6"));

  // Moving in the grid moves the data set, and the form hears of it.
  int changes = 0;
  source.OnDataChange = [&](TField *) { ++changes; };
  focus(grid);
  key(grid, Qt::Key_Down);
  EXPECT_EQ(query.RecNo(), 4);
  // One key press must give one notification. Grid and data set follow each other, and a move
  // echoed back between them would count twice.
  EXPECT_EQ(changes, 1);
  type(QStringLiteral("k")); // letters neither edit nor search
  // Insert and Ctrl+Delete would add a row or ask about deleting one in an editable grid. Here
  // neither the row count nor the prompt list may change.
  key(grid, Qt::Key_Insert);
  key(grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(query.RecNo(), 4);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(query.RecordCount(), 5);
  EXPECT_TRUE(prompts.isEmpty());
}

// A new statement over the same columns (a filter, a draw) tells the view which rows came
// and went and shows the new values, without a reset; a data set left closed loses its
// columns once the event loop comes back, and new columns reset.
TEST_F(Controls, GridFollowsANewRowSetOnTheSameColumnsWithoutAReset) {
  int resets = 0;
  QObject::connect(grid->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  // Closes and reopens without returning to the event loop, which is what lets the grid keep its
  // columns between the two statements.
  const auto reopen = [&](const QString &where) {
    query.Close();
    query.SQL().clear();
    query.SQL() << QStringLiteral("select * from Tavri where ") + where;
    query.Open();
  };
  const auto words = [&] {
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, 4).data().toString();
    return out;
  };
  // The row count goes from 5 to 2, 3, 1, 0 and back to 5, so rows are removed, added and
  // replaced, also from and to an empty list.
  const struct {
    const char *where;
    QStringList words;
  } cases[] = {
      {"Kirjain = 'K'", {"kissa", "koira"}},
      {"Kirjain = 'K' or Kirjain = 'Ä'", {"kissa", "koira", "äiti"}},
      {"Kirjain = 'Ä'", {"äiti"}},
      {"Kirjain = 'X'", {}},
      {"Kirjain >= ' '", {"aasi", "kissa", "koira", "äiti", "straße"}},
  };
  for (const auto &c : cases) {
    // The cell the user was in; a reopened list starts in the first column, as ever.
    if (grid->model()->rowCount()) grid->setCurrentIndex(grid->model()->index(0, 4));
    reopen(QString::fromUtf8(c.where));
    EXPECT_EQ(words(), c.words) << c.where;
    EXPECT_EQ(grid->model()->columnCount(), 5) << c.where;
    if (!c.words.isEmpty()) {
      EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 0)) << c.where;
    }
  }
  EXPECT_EQ(resets, 0);
  // Paints at once, so a view that still held on to removed rows would be caught here.
  grid->viewport()->repaint();

  query.Close();
  // The rows go as soon as the query closes. The columns stay until events are processed, and it
  // is their removal that gives the first reset.
  EXPECT_EQ(grid->model()->rowCount(), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(grid->model()->columnCount(), 0);
  EXPECT_EQ(resets, 1);
  TQuery other;
  other.Connection = &conn;
  other.SQL() << QStringLiteral("select Sana from Tavri where Kirjain = 'K'");
  source.SetDataSet(&other);
  other.Open();
  EXPECT_EQ(grid->model()->columnCount(), 1);
  EXPECT_EQ(words().size(), 2);
  EXPECT_EQ(grid->model()->index(1, 0).data().toString(), QStringLiteral("koira"));
  // The second reset comes from the new statement's single column, which differs from the columns
  // the model had.
  EXPECT_EQ(resets, 2);
}

TEST_F(Controls, GridEditsInPlaceAndPostsOnMove) {
  focus(grid);
  type(QStringLiteral("Q")); // AutoEdit off: nothing
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  source.AutoEdit = true;
  // Column 4 is Sana. The first typed letter opens the cell and replaces its content, so the
  // result is "aasipa" and not the old word with letters added.
  grid->SetSelectedIndex(4);
  type(QStringLiteral("aasipa"));
  EXPECT_EQ(query.State(), TDataSetState::dsEdit);
  // Sent to the open cell editor and not to the grid. One key has to write the cell, post the row
  // and move on, in that order, or the text would be lost or land in the next row.
  key(QApplication::focusWidget(), Qt::Key_Down); // leaves the cell and the row
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(query.RecNo(), 2);
  EXPECT_EQ(scalar(db, "SELECT Sana FROM Tavri WHERE rowid=1"), QStringLiteral("aasipa"));

  // Esc in an untouched cell, and outside a cell, cancels the row.
  type(QStringLiteral("z"));
  key(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(query.State(), TDataSetState::dsEdit); // first Esc: the cell only
  // The second Esc goes to the grid, because the first one closed the cell editor. It cancels the
  // row's edit, and the old word comes back.
  key(grid, Qt::Key_Escape);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(sana->text(), QStringLiteral("kissa"));

  // The cell editor keeps to the field's length.
  grid->SetSelectedIndex(0);
  type(QStringLiteral("kkkkk"));
  EXPECT_EQ(qobject_cast<QLineEdit *>(QApplication::focusWidget())->text(), QStringLiteral("kkk"));
  key(QApplication::focusWidget(), Qt::Key_Escape);
  key(grid, Qt::Key_Escape);
}

// BackSpace and Delete clear a cell not yet open and begin the edit, as a character does;
// the keyboard may or may not give them a text.
TEST_F(Controls, GridBackSpaceAndDeleteClearTheCell) {
  // rowid also serves as the record number: the rows are read in the order they were inserted and
  // none is added or removed. The fourth case moves down to row 5, so no new row begins.
  struct Case {
    int key;
    QString text;
    int rowid;
  };
  const Case cases[] = {{Qt::Key_Backspace, QStringLiteral("\b"), 1},
                        {Qt::Key_Delete, QString(QChar(0x7f)), 2},
                        {Qt::Key_Backspace, QString(), 3},
                        {Qt::Key_Delete, QString(), 4}};
  focus(grid);
  grid->SetSelectedIndex(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rowid);
    query.SetRecNo(c.rowid);
    source.AutoEdit = false;
    // The same key is sent twice, first with AutoEdit off, when it must do nothing, and then with
    // it on.
    key(grid, c.key, Qt::NoModifier, c.text);
    EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(QApplication::focusWidget(), grid); // no cell opened

    source.AutoEdit = true;
    key(grid, c.key, Qt::NoModifier, c.text);
    EXPECT_EQ(query.State(), TDataSetState::dsEdit);
    auto *cell = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), QString());
    key(cell, Qt::Key_Down);
    EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
    // scalar() shows NULL as "<null>", so the empty result means that the cleared cell was stored
    // as an empty text.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT Sana FROM Tavri WHERE rowid=%1").arg(c.rowid).toUtf8().constData()),
              QString());
  }
  EXPECT_TRUE(prompts.isEmpty()); // no row was offered for deletion
}

TEST_F(Controls, GridNewRowIsNumberedOnColumnExitAndDroppedWhenUntouched) {
  source.AutoEdit = true;
  int exits = 0;
  // Numbers a new row when a column is left, provided the letter is filled and the number is not.
  // As with the edits, the letter must be in its field before the handler runs.
  grid->OnColExit = [&](QObject *) {
    ++exits;
    TField *n = query.FieldByName(QStringLiteral("Nro"));
    TField *k = query.FieldByName(QStringLiteral("Kirjain"));
    if (query.State() == TDataSetState::dsInsert && n->AsString().isEmpty() && !k->AsString().isEmpty())
      n->SetAsInteger(3);
  };
  focus(grid);
  query.SetRecNo(2);
  key(grid, Qt::Key_Insert);
  ASSERT_EQ(query.State(), TDataSetState::dsInsert);
  // Insert puts the row before "kissa", at index 1 in the grid, so there are six rows until it is
  // posted or dropped.
  EXPECT_EQ(grid->model()->rowCount(), 6);
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(grid->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));

  // Untouched: leaving the grid drops it.
  focus(elsewhere);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(grid->model()->rowCount(), 5);
  EXPECT_EQ(sana->text(), QStringLiteral("kissa"));

  focus(grid);
  key(grid, Qt::Key_Insert);
  grid->SetSelectedIndex(0);
  // Selecting a column can itself count as leaving one, so the counter starts again here and the
  // single exit below belongs to the Tab key.
  exits = 0;
  type(QStringLiteral("K"));
  key(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("3"));
  focus(elsewhere); // touched: kept
  EXPECT_EQ(query.State(), TDataSetState::dsInsert);
  navigator->BtnClick(TNavigateBtn::nbPost);
  // The dropped row did not reach the file, so this one gets rowid 6. Nro is a real number, and
  // SQLite writes it as 3.0 when joining it to the letter.
  EXPECT_EQ(scalar(db, "SELECT Kirjain||Nro FROM Tavri WHERE rowid=6"), QStringLiteral("K3.0"));

  // Down from the last row begins a new row there.
  focus(grid);
  query.Last();
  key(grid, Qt::Key_Down);
  EXPECT_EQ(query.State(), TDataSetState::dsInsert);
  EXPECT_EQ(query.RecNo(), 7);
  // The row begun by moving down was not touched, so moving up drops it and does not post an empty
  // row.
  key(grid, Qt::Key_Up);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(query.RecordCount(), 6);
}

TEST_F(Controls, LeftEdgeClickMakesTheRowAtThatHeightCurrent) {
  source.AutoEdit = true;
  focus(elsewhere);
  query.Edit();
  // Written to the field directly while the focus is elsewhere, so the edit is pending in the data
  // set with no cell open.
  query.FieldByName(QStringLiteral("Kuva"))->SetAsString(QStringLiteral("aasi.bmp"));
  // On the title row: the focus comes, nothing moves.
  pressAt(grid, QPoint(0, grid->horizontalHeader()->height() / 2));
  EXPECT_TRUE(grid->hasFocus());
  EXPECT_EQ(query.RecNo(), 1);
  EXPECT_EQ(query.State(), TDataSetState::dsEdit);
  // On the fourth row: the pending edit is posted and that row becomes current.
  pressAt(grid, QPoint(0, rowY(3)));
  EXPECT_EQ(query.RecNo(), 4);
  EXPECT_EQ(query.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(scalar(db, "SELECT Kuva FROM Tavri WHERE rowid=1"), QStringLiteral("aasi.bmp"));
  // A pending cell edit is written first.
  grid->SetSelectedIndex(4);
  type(QStringLiteral("ti"));
  // Called directly with a height in the grid's own coordinates, as rowY() gives them. The open
  // cell on row 4 must be written and posted before row 2 becomes current.
  grid->ClickAtLeftEdge(rowY(1));
  EXPECT_EQ(query.RecNo(), 2);
  EXPECT_EQ(scalar(db, "SELECT Sana FROM Tavri WHERE rowid=4"), QStringLiteral("ti"));
  // Below the last row: nothing.
  grid->ClickAtLeftEdge(grid->height() - 3);
  EXPECT_EQ(query.RecNo(), 2);
}

TEST_F(Controls, DeleteAsksFirst) {
  focus(grid);
  // The refused deletion goes through the keyboard and the accepted one through the navigator.
  // Both must ask the same question, and the refusal must leave all five rows.
  answer = false;
  key(grid, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(query.RecordCount(), 5);
  answer = true;
  navigator->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_EQ(query.RecordCount(), 4);
  EXPECT_EQ(prompts,
            (QStringList{QStringLiteral("Poistetaanko tämä rivi?"), QStringLiteral("Poistetaanko tämä rivi?")}));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM Tavri"), QStringLiteral("4"));
  // After the deletion the next row takes the deleted one's place, so the controls show "kissa".
  EXPECT_EQ(sana->text(), QStringLiteral("kissa"));
}

TEST_F(Controls, ControlsLetGoOfADataSetThatIsDestroyed) {
  {
    // Destroyed at the end of this block while the source still points to it. The controls must
    // drop their field pointers and rows by then, or the repaint below would read from an object
    // that is gone.
    TQuery other;
    other.Connection = &conn;
    other.SQL() << QStringLiteral("select * from Tavri where Kirjain = 'K'");
    source.SetDataSet(&other);
    other.Open();
    EXPECT_EQ(sana->text(), QStringLiteral("kissa"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
  }
  EXPECT_EQ(sana->text(), QString());
  EXPECT_EQ(sana->Field(), nullptr);
  EXPECT_EQ(grid->model()->rowCount(), 0);
  EXPECT_EQ(grid->model()->columnCount(), 0);
  grid->viewport()->repaint();
  source.SetDataSet(&query);
  // The fixture's query stayed open on its first row all this time, so setting it again is enough
  // to fill the controls.
  EXPECT_EQ(sana->text(), QStringLiteral("aasi"));
}

TEST_F(Controls, NavigatorButtonsFollowTheDataSet) {
  // One digit for each button in TNavigateBtn order. On the first row "0011111001" reads: first
  // and prior off, next to edit on, post and cancel off, refresh on.
  auto enabled = [&] {
    QString s;
    for (int i = 0; i < 10; ++i)
      s += navigator->Button(TNavigateBtn(i))->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
  };
  //                 first prior next last insert delete edit post cancel refresh
  EXPECT_EQ(enabled(), QStringLiteral("0011111001"));
  navigator->BtnClick(TNavigateBtn::nbNext);
  EXPECT_EQ(enabled(), QStringLiteral("1111111001"));
  navigator->BtnClick(TNavigateBtn::nbLast);
  EXPECT_EQ(query.RecNo(), 5);
  EXPECT_EQ(enabled(), QStringLiteral("1100111001"));
  navigator->BtnClick(TNavigateBtn::nbEdit);
  // While editing, the edit button goes off and post and cancel come on. First, prior and refresh
  // stay on, and next and last stay off because this is the last row.
  EXPECT_EQ(enabled(), QStringLiteral("1100110111"));
  navigator->BtnClick(TNavigateBtn::nbCancel);
  navigator->BtnClick(TNavigateBtn::nbFirst);
  EXPECT_EQ(query.RecNo(), 1);
  // Changed behind the query's back, so the new word can reach the control only by reading the row
  // again.
  execSql(db, "UPDATE Tavri SET Sana='AASI' WHERE rowid=1");
  navigator->BtnClick(TNavigateBtn::nbRefresh);
  EXPECT_EQ(sana->text(), QStringLiteral("AASI"));
  query.Close();
  EXPECT_EQ(enabled(), QStringLiteral("0000000000"));
  // A failing action is shown, not thrown.
  query.Open();
  // The post button is disabled in browse state, but BtnClick can still be called from code. The
  // exception has to end up in the error list and not in the caller.
  navigator->BtnClick(TNavigateBtn::nbPost);
  EXPECT_EQ(testsupport::takeErrors(), QStringList{QStringLiteral("QueryMuokkaa: Dataset not in edit or insert mode")});
}

} // namespace
