// The editor's window: its controls, the filter that chooses the list, the Where field,
// and the numbering of new entries.
#include "test_editor_fixture.h"

#include "colors.h"
#include "database.h"
#include "dbcontrols.h"
#include "edit.h"
#include "filelist.h"
#include "image.h"
#include "levelmeter.h"
#include "maskedit.h"
#include "mediaplayer.h"
#include "wherefilter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include "application.h"
#include <algorithm>

using namespace editortest;

namespace {

// Adds one reader of the open list to the fixture, so that a test can compare what a filter lets
// through with a plain list of short labels.
class EditorFilter : public EditorFixture {
protected:
  // The listed entries as "K7", sorted.
  QStringList Listed() {
    QStringList out;
    TQuery *q = form->QueryMuokkaa;
    // A closed query gives an empty list, just as a filter that matches nothing does, so a test
    // that needs to tell them apart checks Active() too.
    if (!q->Active()) return out;
    // Columns 0 and 1 are the letter and the number. The number goes through DisplayText, so 7
    // gives K7 and 2.5 gives A2.5.
    for (int r = 0; r < q->RecordCount(); ++r)
      out << q->ValueAt(r, 0).toString() + TDataSet::DisplayText(q->ValueAt(r, 1));
    // QString compares by character code, not by language, so Ä1 comes after K7; the expected
    // lists have to be written in that order.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Checks the text builders alone, without a window or a database, so a failure here is in the
// wording and not in the controls.
TEST(WhereFilter, Conditions) {
  // A blank letter, be it a space, nothing or a tab, widens to the condition from the space
  // upward, while the space before K is kept. A double quote is doubled inside its own quotes, so
  // one typed character becomes four quotes in a row.
  struct Case {
    const char *letter;
    const char *expected;
  } letters[] = {
      {" ", "Kirjain>=\" \""}, {"", "Kirjain>=\" \""},     {"\t", "Kirjain>=\" \""}, {"K", "Kirjain=\"K\""},
      {"Ä", "Kirjain=\"Ä\""},  {"\"", "Kirjain=\"\"\"\""}, {" K", "Kirjain=\" K\""},
  };
  for (const Case &c : letters)
    EXPECT_EQ(wherefilter::LetterCondition(QString::fromUtf8(c.letter)), QString::fromUtf8(c.expected)) << c.letter;
  EXPECT_EQ(wherefilter::LevelCondition("1", "9"), "1 <= Nro and Nro <= 9");
  // The levels go in as given, with no trimming: the space typed plus the one before <= make two.
  EXPECT_EQ(wherefilter::LevelCondition(" ", "9"), "  <= Nro and Nro <= 9");
  // With the and box off, 2 as the first argument returns the user's own text untouched. With it
  // on, the same arguments give both conditions joined, and "oma" is dropped.
  EXPECT_EQ(wherefilter::WhereText(2, false, "oma", "K", "1", "9"), "oma");
  EXPECT_EQ(wherefilter::WhereText(2, true, "oma", "K", "1", "9"), "Kirjain=\"K\" and 1 <= Nro and Nro <= 9");
}

// Pins down captions, hints, sizes, Tab order and starting values in one pass over a fresh window,
// so a deliberate change of the design has to be made here as well.
TEST_F(EditorFilter, WindowAndControlsAsTheUserFindsThem) {
  TFormMuokkaa &f = Open();
  EXPECT_EQ(f.windowTitle(), "Tavuri/Muokkaa");
  EXPECT_EQ(f.geometry(), QRect(150, 132, 800, 600));
  EXPECT_EQ(f.font().pixelSize(), 11);

  struct Caption {
    const char *name;
    const char *text;
  } captions[] = {
      {"GroupBoxValinnat", "Valinnat"},
      {"LabelValinnatKirjain", "&Kirjain"},
      {"CheckBoxAnd", "an&d"},
      {"LabelValinnatTaso", "&Taso"},
      {"Label_", "-"},
      {"GroupBoxOptiot", "Asetukset"},
      {"CheckBoxSiirra", "S&iirrä"},
      {"CheckBoxSoita", "&Soita"},
      {"CheckBoxEditoi", "&Editoi"},
      {"GroupBoxTyhja", ""},
      {"GroupBoxValittu", "Valittu"},
      {"LabelKirjain", "Kir&jain"},
      {"LabelNro", "Nro"},
      {"LabelSana", "Sana"},
      {"LabelWhere", "&Where"},
      {"ButtonHae", "&Hae"},
      {"GroupBoxNauhoitus", "Nauhoitus"},
      {"ButtonUusiWav", "&Uusi"},
      {"ButtonSaveWav", "T&alleta"},
      {"CheckBoxLeikkaa", "Leikkaa hiljaisuus"},
      {"GroupBoxKuvaTiedot", "KuvaTiedot"},
      {"ButtonTyhjennaBmp", "T&yhjennä"},
      {"GroupBoxKuva", "Kuva"},
  };
  for (const Caption &c : captions) {
    QObject *o = f.findChild<QObject *>(QString::fromUtf8(c.name));
    // Stops at a missing control. Otherwise its text would stay empty, and GroupBoxTyhja, whose
    // caption is empty, would pass without existing.
    ASSERT_NE(o, nullptr) << c.name;
    QString text;
    // Check boxes and push buttons share QAbstractButton, while labels and group boxes keep their
    // captions in classes of their own. A control of any other kind leaves the text empty.
    if (auto *l = qobject_cast<QLabel *>(o))
      text = l->text();
    else if (auto *b = qobject_cast<QAbstractButton *>(o))
      text = b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(o))
      text = g->title();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  struct Hint {
    QWidget *w;
    const char *text;
  } hints[] = {
      {f.EditKirjain, "Tähän haluttu kirjain"},
      {f.EditTaso, "Tähän haluttu taso"},
      {f.EditTaso2, "Tähän haluttu taso"},
      {f.CheckBoxSiirra, "Siirretäänkö tiedosto tuplaklikkauksella"},
      {f.CheckBoxSoita, "Valitse soitetaanko automaattisesti vai ei"},
      {f.CheckBoxEditoi, "Editoidaanko tietokantaa ilman eri pyyntöä"},
      {(QWidget *)f.FileListBoxWav, "Valitse tästä tiedosto"},
      {(QWidget *)f.FileListBoxBmp, "Valitse tästä tiedosto"},
      {f.DBEditWavNimi, "Tähän .wav-tiedoston nimi"},
      {f.DBEditBmpNimi, "Tähän .bmp-tiedoston nimi"},
      {f.ButtonSaveWav, "Tallettaa nykyisen äänen"},
      {(QWidget *)f.MediaPlayerWav, "Voit nauhoittaa uuden äänen"},
  };
  for (const Hint &h : hints) EXPECT_EQ(h.w->toolTip(), QString::fromUtf8(h.text)) << h.w->objectName().toStdString();
  // The sound player's hint stands over all of its buttons.
  for (QToolButton *b : f.MediaPlayerWav->findChildren<QToolButton *>())
    EXPECT_EQ(b->toolTip(), QString::fromUtf8("Voit nauhoittaa uuden äänen"));
  // Without this the loop above would also pass on a player that has no buttons.
  EXPECT_FALSE(f.MediaPlayerWav->findChildren<QToolButton *>().isEmpty());

  // Accelerators of the labels focus their controls.
  EXPECT_EQ(f.LabelValinnatKirjain->buddy(), f.EditKirjain);
  EXPECT_EQ(f.LabelValinnatTaso->buddy(), f.EditTaso);
  EXPECT_EQ(f.LabelKirjain->buddy(), f.DBEditKirjain);
  EXPECT_EQ(f.LabelWhere->buddy(), f.EditHaku);

  // Initial values; the editor keeps no settings.
  EXPECT_EQ(f.EditKirjain->Text(), " ");
  // The same blank letter reads as a space from Text() and as an underscore from EditText(), so
  // the two calls cannot be swapped.
  EXPECT_EQ(f.EditKirjain->EditText(), "_");
  EXPECT_EQ(f.EditTaso->Text(), "1");
  EXPECT_EQ(f.EditTaso2->Text(), "9");
  // Not what the letter field would build, which is Kirjain>=" " with a capital and no spaces
  // around the sign. The first list opens on this text as it stands.
  EXPECT_EQ(f.EditHaku->Text(), "kirjain >= \" \"");
  for (QCheckBox *c : {f.CheckBoxAnd, f.CheckBoxSiirra, f.CheckBoxSoita, f.CheckBoxEditoi})
    EXPECT_FALSE(c->isChecked());
  // Silence is cut from a saved sound unless the user says otherwise.
  EXPECT_TRUE(f.CheckBoxLeikkaa->isChecked());
  EXPECT_EQ(f.LabelNauhoitus->text(), "");
  EXPECT_FALSE(f.DataSourceMuokkaa->AutoEdit);
  // Follows the Tag of the filter field entered last, 0 for the letter and 1 for either level. It
  // decides whose condition counts while the and box is off.
  EXPECT_EQ(f.LastFilterEdit, 0);
  EXPECT_EQ(f.EditKirjain->Tag, 0);
  EXPECT_EQ(f.EditTaso->Tag, 1);
  EXPECT_EQ(f.EditTaso2->Tag, 1);
  EXPECT_EQ(f.EditKirjain->font().pixelSize(), 24);
  EXPECT_TRUE(f.EditKirjain->font().bold());
  EXPECT_EQ(f.DBEditSana->font().pixelSize(), 19);
  EXPECT_EQ(colors::GetColor(f.DBEditSana), clAqua);

  // Band, columns and their widths.
  EXPECT_EQ(f.PanelNappulat->height(), 65);
  EXPECT_EQ(f.GroupBoxValinnat->width(), 240);
  EXPECT_EQ(f.GroupBoxOptiot->width(), 80);
  EXPECT_EQ(f.PanelGrid->width(), 320);
  EXPECT_EQ(f.PanelListWav->width(), 111);
  EXPECT_EQ(f.PanelListBmp->width(), 111);
  EXPECT_EQ(f.EditHaku->width(), 230);
  EXPECT_EQ(f.DBEditSana->width(), 168);
  EXPECT_TRUE(f.DBEditSana->isVisible());
  // isVisible() stays true for a control that its parent cuts off at the edge, so the edges are
  // compared as well.
  EXPECT_LE(f.DBEditSana->geometry().right(), f.GroupBoxValittu->contentsRect().right());
  // The recording group has a row more for the silence switch and the indicator.
  EXPECT_EQ(f.GroupBoxNauhoitus->height(), 145);
  EXPECT_EQ(f.GroupBoxKuvaTiedot->height(), 103);
  EXPECT_EQ(f.PanelImage->parentWidget(), f.GroupBoxKuva);
  EXPECT_EQ(f.ImageBmp->parentWidget(), f.PanelImage);

  // The first control has the focus; Tab goes through the edits and lists in order.
  EXPECT_EQ(QApplication::focusWidget(), f.EditKirjain);
  const QList<QWidget *> order{f.EditKirjain,    f.CheckBoxAnd,   f.EditTaso,     f.EditTaso2,
                               f.DBEditKirjain,  f.DBEditNro,     f.DBEditSana,   f.FileListBoxWav,
                               f.FileListBoxBmp, f.DBEditBmpNimi, f.DBEditWavNimi};
  // The focus is set anew at each step, so one wrong link in the chain fails once and does not
  // shift the steps after it. Where Tab goes from the last control is not checked.
  for (int i = 0; i + 1 < order.size(); ++i) {
    order[i]->setFocus();
    Key(order[i], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after " << order[i]->objectName().toStdString();
  }
  // Qt's StrongFocus and WheelFocus contain the TabFocus bit, so testing the bit catches these
  // policies too, where a comparison with TabFocus would miss them.
  for (QWidget *w :
       QList<QWidget *>{f.CheckBoxSiirra, f.CheckBoxSoita, f.CheckBoxEditoi, f.ButtonHae, f.EditHaku, f.EditWav,
                        f.EditBmp, f.FilterComboBoxWav, f.FilterComboBoxBmp, f.DBGridMuokkaa, f.ButtonSiirraWav,
                        f.ButtonSiirraBmp, f.ButtonUusiWav, f.ButtonSaveWav, f.ButtonTyhjennaBmp, f.CheckBoxLeikkaa})
    EXPECT_FALSE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();

  // The list opened on the initial Where text.
  EXPECT_EQ(f.QueryMuokkaa->SQL(), QStringList{"select * from Tavri where kirjain >= \" \""});
  // Six is the whole of the sample rows: every letter in them sorts at or after the space.
  EXPECT_EQ(Listed().size(), 6);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorFilter, TheWindowGrowsAndTheWordColumnFits) {
  // Rows enough for a vertical scroll bar, which takes its share of the width.
  for (int i = 1; i <= 40; ++i) db->insert({"Z", i, "", "", "ZZ"});
  TFormMuokkaa &f = Open();
  TDBGrid *g = f.DBGridMuokkaa;
  // Column 4 holds the word. Pending events run first, so that the widths are read after the
  // layout has settled; then the column has to end inside the viewport, have room for a phrase of
  // two words, and leave nothing to scroll sideways.
  auto wordFits = [&] {
    QApplication::processEvents();
    EXPECT_LE(g->columnViewportPosition(4) + g->columnWidth(4), g->viewport()->width());
    EXPECT_GE(g->columnWidth(4), g->fontMetrics().horizontalAdvance("KAKSI KIRJAINTA"));
    EXPECT_EQ(g->horizontalScrollBar()->maximum(), 0);
  };
  {
    // The trace lasts until the closing brace, so a failure inside the shared lambda tells in
    // which state of the window it was called.
    SCOPED_TRACE("design size");
    wordFits();
  }
  // A new filter opens the list again, and its columns fit the same way.
  f.EditKirjain->SetText("K");
  {
    SCOPED_TRACE("after a new filter");
    wordFits();
  }
  f.EditKirjain->SetText(" ");
  f.PreviewPicture("kissa.bmp");
  ASSERT_TRUE(f.ImageBmp->isVisible());
  // Kept from the design size, to be matched exactly once the window has come back to it.
  const QSize picture = f.ImageBmp->size();
  struct Width {
    QWidget *w;
    int design;
  } widths[] = {{f.PanelGrid, 320}, {f.PanelListWav, 111},      {f.PanelListBmp, 111}, {f.PanelEditointiJaBmp, 258},
                {f.EditHaku, 230},  {f.FilterComboBoxWav, 107}, {f.LevelMeterWav, 84}};
  // Checked before the resize, so that the growth seen later is growth from the design width and
  // not from a wrong start.
  for (const Width &w : widths) EXPECT_EQ(w.w->width(), w.design) << w.w->objectName().toStdString();
  const int gridHeight = g->height(), listHeight = f.FileListBoxWav->height(), panelHeight = f.PanelImage->height();
  const int nameWidth = g->columnWidth(2);

  f.resize(1280, 760);
  QApplication::processEvents();
  for (const Width &w : widths) EXPECT_GT(w.w->width(), w.design) << w.w->objectName().toStdString();
  EXPECT_GT(g->height(), gridHeight);
  EXPECT_GT(f.FileListBoxWav->height(), listHeight);
  EXPECT_GT(f.PanelImage->height(), panelHeight);
  // Controls placed by position follow their panel's edge; the picture fits its panel anew.
  EXPECT_EQ(f.ButtonHae->geometry().right(), f.PanelHaku->width() - 3);
  EXPECT_GT(f.ImageBmp->width(), picture.width());
  EXPECT_LE(f.ImageBmp->geometry().right(), f.PanelImage->width());
  {
    SCOPED_TRACE("wide");
    wordFits();
  }
  // The names get room too, so that a long one is not cut.
  EXPECT_GT(g->columnWidth(2), nameWidth);
  EXPECT_GE(g->columnWidth(3), g->fontMetrics().horizontalAdvance("dinosaurus.wav"));
  // And back: the design size is also the least one.
  f.resize(800, 600);
  QApplication::processEvents();
  // Equality and not just a limit: rounding while the columns stretch must leave nothing behind
  // after growing and shrinking.
  for (const Width &w : widths) EXPECT_EQ(w.w->width(), w.design) << w.w->objectName().toStdString();
  EXPECT_EQ(f.ImageBmp->size(), picture);
}

// Each case: what the user does to the filter fields, the Where text it gives and the
// entries listed then.
struct FilterStep {
  // Letter and the two levels set a field's text and AndBox sets the check box. The Click kinds
  // only enter a field: no text changes, but the field entered last does, and their value is not
  // used.
  enum Kind { Letter, Level1, Level2, AndBox, ClickLetter, ClickLevel } kind;
  QString value; // for And: "1" checked, "0" unchecked
};
struct FilterCase {
  const char *name;
  QList<FilterStep> steps;
  const char *where;
  QStringList listed;
};

// Every case plays its steps on a window of its own and is compared only after the last one: the
// Where field, the SQL made from it and the rows. The error check at the end covers all the steps
// before it.
TEST_F(EditorFilter, FilterFieldsBuildTheWhereText) {
  using S = FilterStep;
  // The row with Ä has to be found by a small ä too. SetText leaves the case as given, so the
  // match is made by the database, and SQLite's built-in comparisons ignore case for ASCII letters
  // only.
  const QString ae = QString::fromUtf8("Ä");
  // With the and box off only the field entered last counts. In "and off, second level 5" that is
  // a level, so K is dropped and 1 <= Nro and Nro <= 5 lists A1, A2.5, K1, K2 and Ä1, leaving out
  // K7. In "letter entered last" the click on the letter turns this round, though the level is
  // still 5.
  const FilterCase cases[] = {
      {"letter", {{S::Letter, "K"}}, "Kirjain=\"K\"", {"K1", "K2", "K7"}},
      {"letter emptied",
       {{S::Letter, "K"}, {S::Letter, " "}},
       "Kirjain>=\" \"",
       {"A1", "A2.5", "K1", "K2", "K7", ae + "1"}},
      {"letter and levels",
       {{S::Letter, "K"}, {S::AndBox, "1"}},
       "Kirjain=\"K\" and 1 <= Nro and Nro <= 9",
       {"K1", "K2", "K7"}},
      {"and off, second level 5",
       {{S::Letter, "K"}, {S::AndBox, "1"}, {S::AndBox, "0"}, {S::Level2, "5"}},
       "1 <= Nro and Nro <= 5",
       {"A1", "A2.5", "K1", "K2", ae + "1"}},
      {"letter entered last, then and off",
       {{S::Letter, "K"}, {S::Level2, "5"}, {S::ClickLetter, ""}, {S::AndBox, "1"}, {S::AndBox, "0"}},
       "Kirjain=\"K\"",
       {"K1", "K2", "K7"}},
      {"level entered last, then and on",
       {{S::Letter, "A"}, {S::ClickLevel, ""}, {S::AndBox, "1"}},
       "Kirjain=\"A\" and 1 <= Nro and Nro <= 9",
       {"A1", "A2.5"}},
      {"levels 2 to 7 with and",
       {{S::AndBox, "1"}, {S::Level1, "2"}, {S::Level2, "7"}},
       "Kirjain>=\" \" and 2 <= Nro and Nro <= 7",
       {"A2.5", "K2", "K7"}},
      {"capital and small letters alike", {{S::Letter, QString::fromUtf8("ä")}}, "Kirjain=\"ä\"", {ae + "1"}},
      {"double quote as the letter", {{S::Letter, "\""}}, "Kirjain=\"\"\"\"", {}},
      {"single quote as the letter", {{S::Letter, "'"}}, "Kirjain=\"'\"", {}},
  };
  for (const FilterCase &c : cases) {
    SCOPED_TRACE(c.name);
    TFormMuokkaa &f = Open();
    for (const FilterStep &s : c.steps) {
      switch (s.kind) {
      case S::Letter:
        f.EditKirjain->SetText(s.value);
        break;
      case S::Level1:
        f.EditTaso->SetText(s.value);
        break;
      case S::Level2:
        f.EditTaso2->SetText(s.value);
        break;
      case S::AndBox:
        // Setting the state a box already has signals nothing in Qt, so the cases that turn it off
        // turn it on first.
        f.CheckBoxAnd->setChecked(s.value == "1");
        break;
      case S::ClickLetter:
        Click(f.EditKirjain);
        break;
      case S::ClickLevel:
        // Either level field would do, as both carry Tag 1.
        Click(f.EditTaso2);
        break;
      }
    }
    EXPECT_EQ(f.EditHaku->Text(), QString::fromUtf8(c.where));
    EXPECT_EQ(f.QueryMuokkaa->SQL(), QStringList{"select * from Tavri where " + QString::fromUtf8(c.where)});
    EXPECT_EQ(Listed(), c.listed);
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  }
}

TEST_F(EditorFilter, TypedLetterIsCapitalAndRerunsAtOnce) {
  TFormMuokkaa &f = Open();
  int opens = 0;
  // Counts the openings of the query and not the changes of the text, so a second run for the same
  // key would show up as one too many.
  f.QueryMuokkaa->DataListeners.Add([&](TDataEvent e, TField *) {
    if (e == TDataEvent::deOpened) ++opens;
  });
  f.EditKirjain->setFocus();
  Type(f.EditKirjain, "k");
  EXPECT_EQ(f.EditKirjain->Text(), "K");
  EXPECT_EQ(f.EditHaku->Text(), "Kirjain=\"K\"");
  EXPECT_EQ(opens, 1);
  // The field's whole text is selected, so the next letter replaces it.
  EXPECT_EQ(f.EditKirjain->selectedText(), "K");
  Type(f.EditKirjain, QString::fromUtf8("ä"));
  EXPECT_EQ(f.EditKirjain->Text(), QString::fromUtf8("Ä"));
  EXPECT_EQ(Listed(), QStringList{QString::fromUtf8("Ä1")});
  EXPECT_EQ(opens, 2);

  // Moving between the fields runs nothing.
  Key(f.EditKirjain, Qt::Key_Tab);
  Key(f.CheckBoxAnd, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.EditTaso);
  // Focus alone has moved this from the letter to the levels, yet the Where text below still holds
  // the letter's condition: it is rebuilt when a filter value changes, not when a field is
  // entered.
  EXPECT_EQ(f.LastFilterEdit, 1);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(f.EditHaku->Text(), QString::fromUtf8("Kirjain=\"Ä\""));
  // A hand-written text waits for the button.
  f.EditHaku->SetText("Nro >= 2");
  EXPECT_EQ(opens, 2);
  f.ButtonHae->click();
  EXPECT_EQ(opens, 3);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // the macro's arguments.
  EXPECT_EQ(Listed(), (QStringList{"A2.5", "K2", "K7"}));
}

TEST_F(EditorFilter, EnterInTheWhereFieldPressesHae) {
  TFormMuokkaa &f = Open();
  f.EditHaku->setFocus();
  // The default button follows the focus: the Where field brings Hae in and leaving the field
  // takes it away. The form's own pointer and Qt's flag have to agree on it both times.
  EXPECT_EQ(f.DefaultButton, f.ButtonHae);
  EXPECT_TRUE(f.ButtonHae->isDefault());
  f.EditHaku->SetText("Nro = 7");
  Key(f.EditHaku, Qt::Key_Return, "\r");
  EXPECT_EQ(Listed(), QStringList{"K7"});

  // Elsewhere Enter presses nothing.
  f.EditKirjain->setFocus();
  EXPECT_EQ(f.DefaultButton, nullptr);
  EXPECT_FALSE(f.ButtonHae->isDefault());
  f.EditHaku->SetText("Nro = 1");
  Key(f.EditKirjain, Qt::Key_Return, "\r");
  // Still the result of the previous search; Nro = 1 would have listed A1, K1 and Ä1.
  EXPECT_EQ(Listed(), QStringList{"K7"});
}

TEST_F(EditorFilter, RejectedWhereShowsTheMessageAndLeavesEverythingAsItWas) {
  // The first two fail as conditions. The rest begin with a valid condition and add a second
  // statement, so neither the statement's effect nor the rows of the condition may appear.
  const char *texts[] = {
      "ei tämä ole ehto",
      "Puuttuu = 1",
      "1=1; delete from Tavri",
      "1=1; drop table Tavri",
      "1=1; update Tavri set Sana = 'X'",
      "1=1; insert into Tavri values ('Z', 1, '', '', 'Z')",
      "1=1; attach database 'muu.db' as muu",
      "1=1; pragma journal_mode = delete",
      "Nro in (select 1); create table Muu(x)",
  };
  // Read through the fixture's own connection, so the comparison does not depend on the window's
  // query, which is closed when it is made. Ordering by rowid makes the two dumps comparable line
  // by line.
  const QStringList before = db->rows("select * from Tavri order by rowid");
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    TFormMuokkaa &f = Open();
    f.EditHaku->SetText(QString::fromUtf8(text));
    f.ButtonHae->click();
    const QStringList errors = testsupport::takeErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.first().trimmed().isEmpty());
    // The list stays closed: nothing in the grid or the fields of the selected row.
    EXPECT_FALSE(f.QueryMuokkaa->Active());
    EXPECT_EQ(f.DBGridMuokkaa->model()->rowCount(), 0);
    EXPECT_EQ(f.DBEditSana->text(), "");
    EXPECT_EQ(db->rows("select * from Tavri order by rowid"), before);
    // A dump of Tavri would not reveal an attached file. The name in the condition is relative, so
    // the file would appear in the working directory, which is the test's folder.
    EXPECT_FALSE(QFile::exists(tmp.path("muu.db")));
    // Until a condition that the database accepts.
    f.EditHaku->SetText("Nro = 7");
    f.ButtonHae->click();
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
    EXPECT_EQ(Listed(), QStringList{"K7"});
  }
}

TEST_F(EditorFilter, EmptyLevelFieldGivesTheDatabasesMessage) {
  TFormMuokkaa &f = Open();
  f.EditTaso->SetText(" ");
  EXPECT_EQ(f.EditHaku->Text(), "  <= Nro and Nro <= 9");
  EXPECT_EQ(testsupport::takeErrors().size(), 1);
  EXPECT_FALSE(f.QueryMuokkaa->Active());
  // A change of the field runs the filter by itself, so a valid level is enough to bring the list
  // back without pressing Hae.
  f.EditTaso->SetText("2");
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(Listed(), (QStringList{"A2.5", "K2", "K7"}));
}

TEST_F(EditorFilter, MissingDatabaseIsShownAndTheWindowStillOpens) {
  // The fixture's connection still has the file open. On Linux removal takes only the name away,
  // so the window finds no database under it.
  QFile::remove(tmp.path("tavri.db"));
  TFormMuokkaa &f = Open();
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().contains("tavri")) << errors.first().toStdString();
  EXPECT_TRUE(f.isVisible());
  EXPECT_FALSE(f.QueryMuokkaa->Active());
  EXPECT_EQ(f.EditHaku->Text(), "kirjain >= \" \"");
  // Opening with SQLite's create flag would leave an empty file here, and the next start would
  // then complain of a missing table and not of a missing database.
  EXPECT_FALSE(QFile::exists(tmp.path("tavri.db")));
}

// The list is read beside the making of the window: what fails there is told once the
// window is made, as a failure of the connection itself is.
TEST_F(EditorFilter, ListThatFailsAsideIsShownAndTheWindowStillOpens) {
  // The order of the cases matters: the second can create Tavri only because the first has dropped
  // it.
  struct Case {
    const char *name, *sql, *said;
  } cases[] = {
      {"no table", "DROP TABLE Tavri", "Tavri"},
      {"a column missing", "CREATE TABLE Tavri(Kirjain TEXT, Nro REAL, \"Ääni\" TEXT, Kuva TEXT)", "Sana"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    db->exec(QString::fromUtf8(c.sql));
    // The message has to come exactly once whether or not the window is ever shown.
    for (bool shown : {false, true}) {
      TFormMuokkaa &f = Open(shown);
      const QStringList errors = testsupport::takeErrors();
      ASSERT_EQ(errors.size(), 1);
      EXPECT_TRUE(errors.first().contains(QString::fromUtf8(c.said))) << errors.first().toStdString();
      EXPECT_FALSE(f.QueryMuokkaa->Active());
      EXPECT_FALSE(f.Searching());
      // The next search runs on the same connection and says the same.
      TApplication::Guard([&] { f.ApplyWhere(); });
      EXPECT_EQ(testsupport::takeErrors().size(), 1);
      // The window goes before the next case changes the table through the fixture's connection.
      form.reset();
    }
  }
}

// The numbers themselves are checked on the table in test_editor_rules; here the window
// applies them to its own row.
TEST_F(EditorFilter, ExistingRowsAreNeverRenumbered) {
  TFormMuokkaa &f = Open();
  f.EditKirjain->SetText("K");
  f.QueryMuokkaa->Edit();
  // An emptied number on a row that already exists looks like a new entry without one. Leaving the
  // column must still not fill it in.
  f.QueryMuokkaaNro->Clear();
  f.DBGridMuokkaaColExit(f.DBGridMuokkaa);
  EXPECT_EQ(f.QueryMuokkaaNro->AsString(), "");
  f.QueryMuokkaa->Cancel();
  // Browse state: nothing either.
  f.DBGridMuokkaaColExit(f.DBGridMuokkaa);
  EXPECT_EQ(f.QueryMuokkaa->State(), TDataSetState::dsBrowse);
}

TEST_F(EditorFilter, TabbingFromTheLetterToTheNumberFillsItIn) {
  TFormMuokkaa &f = Open();
  f.QueryMuokkaa->Insert();
  f.DBEditKirjain->setFocus();
  Type(f.DBEditKirjain, "k");
  Key(f.DBEditKirjain, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), f.DBEditNro);
  // The largest number under K in the sample rows is 7, so the new entry gets 7 + 1 = 8.
  EXPECT_EQ(f.QueryMuokkaaNro->AsString(), "8");
  EXPECT_EQ(f.DBEditNro->text(), "8");
  // The maximum's query stays open with its parameter until the next call.
  EXPECT_TRUE(f.QueryMax->Active());
  // The parameter is the small k as it was typed. The maximum of the K rows is found with it all
  // the same.
  EXPECT_EQ(f.QueryMax->ParamValue(0).toString(), "k");
  EXPECT_EQ(f.MaxNro("A"), 2); // 2.5 rounds to even
  EXPECT_EQ(f.MaxNro(QString::fromUtf8("Ö")), 0);
}

} // namespace

// A Where that takes long runs aside: the window goes on, and Esc or Keskeytä stop it.
// Every alias is in the condition, so no index of the table shortens the join.
TEST_F(EditorFilter, LongSearchCanBeStoppedAndNothingTypedIsLost) {
  // Nine copies of the six rows make 6^9 = 10,077,696 combinations. No word in the table ends in
  // x, so the two sides never match and the join cannot end early on a hit.
  const QString endless = QStringLiteral(
      "Kirjain in (select a.Kirjain from Tavri a, Tavri b, Tavri c, Tavri d, Tavri e, Tavri f, Tavri g, Tavri h, "
      "Tavri i where a.Sana || i.Sana || c.Sana || e.Sana || g.Sana = b.Sana || h.Sana || d.Sana || f.Sana || 'x')");
  const struct {
    const char *name;
    std::function<void(TFormMuokkaa &)> stop;
  } ways[] = {
      {"Esc", [](TFormMuokkaa &f) { Key(f.EditHaku, Qt::Key_Escape); }},
      {"Keskeytä", [](TFormMuokkaa &f) { Click(f.ButtonKeskeyta); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    TFormMuokkaa &f = Open();
    // An edit not yet posted when the search starts.
    f.QueryMuokkaa->Edit();
    // The name of the way serves as the new word, so the count near the end can tell this round's
    // edit from the other one's.
    f.QueryMuokkaaSana->SetAsString(QString::fromUtf8(way.name));
    f.EditHaku->SetText(endless);
    f.ButtonHae->click();
    EXPECT_TRUE(f.Searching());
    EXPECT_TRUE(f.ButtonKeskeyta->isVisible());
    EXPECT_FALSE(f.ButtonHae->isVisible());
    // overrideCursor() is null when none is set, hence the fallback to the arrow. The busy cursor
    // tells that the window can still be used, unlike the wait cursor.
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::BusyCursor);
    // The window keeps painting meanwhile.
    int painted = 0;
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &f, [&] {
      f.repaint();
      ++painted;
    });
    repaint.start(10);
    // This wait is meant to run out: if the search ended within 300 ms, there would be nothing
    // left to stop. The repaints are counted during it, and they can happen only while the event
    // loop runs.
    EXPECT_FALSE(testsupport::waitFor([&] { return !f.Searching(); }, 300));
    EXPECT_GT(painted, 3);
    way.stop(f);
    ASSERT_TRUE(testsupport::waitFor([&] { return !f.Searching(); }, 5000));
    repaint.stop();
    EXPECT_EQ(testsupport::takeErrors(), QStringList{TFormMuokkaa::SearchCancelledMessage});
    EXPECT_FALSE(f.QueryMuokkaa->Active());
    EXPECT_FALSE(f.ButtonKeskeyta->isVisible());
    EXPECT_TRUE(f.ButtonHae->isVisible());
    // Qt keeps override cursors on a stack, so null shows that every one set for the search has
    // been taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(f.EditHaku->Text(), endless);
    // Asked through another connection, so the pending edit has been committed even though the
    // search was stopped.
    EXPECT_EQ(db->rows(QStringLiteral("select count(*) from Tavri where Sana = '%1'").arg(way.name)), QStringList{"1"});
    // The window works as before.
    f.EditHaku->SetText("Nro = 7");
    f.ButtonHae->click();
    EXPECT_EQ(Listed(), QStringList{"K7"});
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  }
}

TEST_F(EditorFilter, MemoryHungryWhereIsRefusedAtOnce) {
  TFormMuokkaa &f = Open();
  // Just under SQLite's default length limit of 1,000,000,000 bytes, so that limit alone would not
  // turn the value down.
  f.EditHaku->SetText("Sana = randomblob(999999999)");
  f.ButtonHae->click();
  ASSERT_TRUE(testsupport::waitFor([&] { return !f.Searching(); }, 5000));
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("Haku vaatisi liikaa muistia")) << errors.first().toStdString();
  EXPECT_FALSE(f.QueryMuokkaa->Active());
}

// Content on a disc or a shared folder: the window opens, says so, and edits nothing.
TEST_F(EditorFilter, ReadOnlyContentIsShownAndEditsAreRefused) {
  // In WAL mode SQLite normally needs to write side files next to the database even to read it.
  // With a rollback journal the database can be read from a folder that is read-only.
  db->exec("PRAGMA journal_mode=DELETE");
  // Closes the fixture's connection before the folder is locked; db is null for the rest of this
  // test.
  db.reset();
  const QByteArray dir = QFile::encodeName(tmp.path());
  // Root writes whatever the permissions say: the folder is mounted read-only instead, in
  // a mount namespace of this test program's own.
  const bool mounted = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       ::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                       ::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  // The destructor undoes the mount on every way out, a skip or a failed ASSERT included. In the
  // latter case the window may still have files open, and MNT_DETACH lets the mount go in spite of
  // that.
  struct Unmount {
    bool on;
    QByteArray dir;
    ~Unmount() {
      if (on) ::umount2(dir.constData(), MNT_DETACH);
    }
  } unmount{mounted, dir};
  // The way for an ordinary user, who is held back by the folder's permissions.
  if (!mounted) {
    ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  // access() also reports a read-only mount. If the folder can still be written, neither way has
  // worked, and the checks below would mean nothing.
  if (::access(dir.constData(), W_OK) == 0) GTEST_SKIP() << "no way to make a read-only folder here";
  TFormMuokkaa &f = Open();
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_TRUE(f.LabelVainLuku->isVisible());
  EXPECT_EQ(f.LabelVainLuku->text(), TFormMuokkaa::ReadOnlyNotice);
  f.EditKirjain->SetText("K");
  EXPECT_EQ(Listed(), (QStringList{"K1", "K2", "K7"}));
  EXPECT_FALSE(f.QueryMuokkaa->CanModify());
  // Run inside Guard, so that the refusal ends up among the messages that takeErrors returns.
  TApplication::Guard([&] { f.QueryMuokkaa->Edit(); });
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("Sisältö on vain luettavissa"));
  EXPECT_EQ(f.QueryMuokkaa->State(), TDataSetState::dsBrowse);
  form.reset();
  // Files cannot be removed from a folder without write permission, so it is given back before the
  // temporary folder is cleared away.
  if (!mounted)
    QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The counterpart of the test above, which a notice that is always visible would pass.
TEST_F(EditorFilter, WritableContentShowsNoReadOnlyNotice) {
  TFormMuokkaa &f = Open();
  EXPECT_FALSE(f.LabelVainLuku->isVisible());
}

// Another program holds the write lock: the wait shows, the message says why, the edit stays.
TEST_F(EditorFilter, PostWhileAnotherProgramWritesShowsTheWaitAndKeepsTheEdit) {
  TFormMuokkaa &f = Open();
  f.ADOConnection->BusyTimeout = 200;
  QList<int> cursors; // the cursor as each wait starts and ends; -1 for none
  // The window's own handler is kept and called first, since it is what changes the cursor that
  // the test looks at.
  const auto shows = f.ADOConnection->OnWait;
  f.ADOConnection->OnWait = [&](bool on) {
    shows(on);
    cursors << (QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1);
  };
  f.EditKirjain->SetText("K");
  f.QueryMuokkaa->Edit();
  f.QueryMuokkaaSana->SetAsString("KISU");
  // BEGIN IMMEDIATE takes the write lock at once and not at the first write, so the Post below is
  // sure to meet it.
  Db other(tmp.path("tavri.db"));
  other.exec("BEGIN IMMEDIATE");
  TApplication::Guard([&] { f.QueryMuokkaa->Post(); });
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("Toinen ohjelma kirjoittaa parhaillaan tietokantaan"))
      << errors.first().toStdString();
  // Exactly one wait, with the wait cursor at its start and no override cursor left at its end.
  EXPECT_EQ(cursors, (QList<int>{int(Qt::WaitCursor), -1}));
  EXPECT_EQ(f.QueryMuokkaa->State(), TDataSetState::dsEdit);
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), "KISU");
  // Frees the lock without changing any data, so the same edit can be posted again with nothing
  // retyped.
  other.exec("ROLLBACK");
  TApplication::Guard([&] { f.QueryMuokkaa->Post(); });
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(db->rows("select count(*) from Tavri where Sana = 'KISU'"), QStringList{"1"});
}
