// Previewing the media files and storing their names in the entries.
#include "test_editor_fixture.h"

#include "database.h"
#include "dbcontrols.h"
#include "edit.h"
#include "filelist.h"
#include "image.h"
#include "maskedit.h"
#include "mediaplayer.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

using namespace editortest;

namespace {

// The helpers send real mouse and key events to the widgets, so the editor's own handlers run just
// as they do for a user. A name or word that isn't found is reported with ADD_FAILURE, which fails
// the test but doesn't stop it.
class EditorMedia : public EditorFixture {
protected:
  // The text must match exactly, case and extension included. Select and DoubleClick use the
  // returned index without checking it, so the file has to be in the list under its current
  // filter.
  int Row(TFileListBox *list, const QString &name) {
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == name) return i;
    ADD_FAILURE() << "no " << name.toStdString();
    return -1;
  }
  // The user selects a file with the mouse.
  void Select(TFileListBox *list, const QString &name) {
    const int row = Row(list, name);
    // visualItemRect answers in viewport coordinates, so the events below go to the viewport and
    // not to the list itself.
    const QPoint p = list->visualItemRect(list->item(row)).center();
    QMouseEvent press(QEvent::MouseButtonPress, p, list->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    // The left button is the one that changed, but none is held any more, hence NoButton as the
    // second button argument.
    QMouseEvent release(QEvent::MouseButtonRelease, p, list->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &release);
  }
  // A double-click arrives after a full press and release, so the selection and its preview have
  // already happened when the double-click handler runs.
  void DoubleClick(TFileListBox *list, const QString &name) {
    Select(list, name);
    const QPoint p = list->visualItemRect(list->item(Row(list, name))).center();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, list->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dbl);
  }
  // Acts on whatever is selected at the moment; it selects nothing itself.
  void Enter(TFileListBox *list) {
    list->setFocus();
    Key(list, Qt::Key_Return, "\r");
  }
  // Puts the list on the entry with this word, in browse state.
  void GoTo(const QString &sana) {
    // The search starts from the first row and steps through the live query, so each row passed is
    // current for a moment and the form reacts to it. On success the cursor stays on the found
    // row.
    TQuery *q = form->QueryMuokkaa;
    for (q->First(); !q->Eof(); q->Next())
      if (form->QueryMuokkaaSana->AsString() == sana) return;
    ADD_FAILURE() << "no entry " << sana.toStdString();
  }
  QString Stored(const QString &sana, const char *column) {
    const QStringList rows =
        db->rows(QStringLiteral("select \"%1\" from Tavri where Sana = '%2'").arg(QString::fromUtf8(column), sana));
    return rows.isEmpty() ? QStringLiteral("<none>") : rows.first();
  }
  // The y of a data row in the grid's own coordinates.
  int RowY(int row) {
    TDBGrid *g = form->DBGridMuokkaa;
    // rowViewportPosition counts from below the title row, while drops are given in the grid's
    // coordinates; mapTo adds the difference. With a title row and data rows 20 high and no frame,
    // row 2 gives 40 + 10 = 50 in the viewport and 70 in the grid.
    const int y = g->rowViewportPosition(row) + g->rowHeight(row) / 2;
    return g->viewport()->mapTo(g, QPoint(0, y)).y();
  }
};

TEST_F(EditorMedia, ListsShowTheFoldersAndTheFirstShowClearsThePicture) {
  TFormMuokkaa &f = Open(false);
  GoTo("KISSA");
  // The name is there before the form shows, so the empty field checked after the show is a real
  // change.
  EXPECT_EQ(f.EditBmp->Text(), "kissa.bmp");
  f.show();
  QApplication::processEvents();
  EXPECT_EQ(f.FileListBoxWav->count(), 4);
  // The extension in capitals shows that the mask *.wav matches without regard to case.
  EXPECT_EQ(f.FileListBoxWav->item(3)->text(), QString::fromUtf8("Äiti Ääni.WAV"));
  EXPECT_EQ(f.FileListBoxBmp->count(), 3);
  EXPECT_EQ(f.FileListBoxBmp->ItemIndex(), -1);
  // The read of the picture list ends with its change notice: no file, no picture.
  EXPECT_EQ(f.EditBmp->Text(), "");
  EXPECT_FALSE(f.ImageBmp->isVisible());
  EXPECT_EQ(f.FilterComboBoxWav->currentText(), QString::fromUtf8("Ääni (*.wav)"));
  // The first picture filter joins three masks with semicolons; the next ones take one kind each,
  // and the last takes every file.
  EXPECT_EQ(f.FilterComboBoxBmp->Masks(),
            (QStringList{"bmp\\*.bmp;bmp\\*.wmf;bmp\\*.avi", "bmp\\*.bmp", "bmp\\*.wmf", "bmp\\*.avi", "bmp\\*.*"}));
  EXPECT_EQ(f.FilterComboBoxWav->Masks(), (QStringList{"wav\\*.wav", "wav\\*.avi", "wav\\*.*"}));
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorMedia, SelectingPreviews) {
  TFormMuokkaa &f = Open();
  // A picture always shows; a sound plays only with the play switch.
  Select(f.FileListBoxBmp, "koira.bmp");
  EXPECT_EQ(f.EditBmp->Text(), "koira.bmp");
  EXPECT_TRUE(f.ImageBmp->isVisible());
  EXPECT_EQ(f.ImageBmp->PictureHeight(), 40);
  // With the play switch off, selecting a sound must leave both the name field and the player
  // alone, so the old text is kept for comparison.
  const QString before = f.EditWav->Text();
  Select(f.FileListBoxWav, "koira.wav");
  EXPECT_EQ(f.EditWav->Text(), before);
  EXPECT_NE(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);

  f.CheckBoxSoita->setChecked(true);
  Select(f.FileListBoxWav, "kissa.wav");
  EXPECT_EQ(f.EditWav->Text(), "kissa.wav");
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);
  // Another preview while it plays shows the name; the sound already playing goes on.
  Select(f.FileListBoxWav, "koira.wav");
  EXPECT_EQ(f.EditWav->Text(), "koira.wav");
  // The name field and the player differ on purpose here: the field follows the selection, the
  // player keeps the file it is playing.
  EXPECT_TRUE(f.MediaPlayerWav->FileName.endsWith("kissa.wav"));
  // Once it has ended, a click on the file already selected plays it again.
  ASSERT_TRUE(testsupport::waitFor([&] { return f.MediaPlayerWav->Mode() != TMPModes::mpPlaying; }));
  Select(f.FileListBoxWav, "koira.wav");
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);
  EXPECT_TRUE(f.MediaPlayerWav->FileName.endsWith("koira.wav"));

  // Moving to another row plays its sound and shows its picture.
  ASSERT_TRUE(testsupport::waitFor([&] { return f.MediaPlayerWav->Mode() != TMPModes::mpPlaying; }));
  // The wait above matters: a sound still playing would go on and hold back the one that belongs
  // to the new row.
  GoTo("AUTO");
  EXPECT_EQ(f.EditWav->Text(), "auto.wav");
  EXPECT_EQ(f.EditBmp->Text(), "auto.bmp");
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorMedia, ChoosingAnotherFilterReadsTheListAnew) {
  TFormMuokkaa &f = Open();
  Select(f.FileListBoxBmp, "kissa.bmp");
  ASSERT_TRUE(f.ImageBmp->isVisible());
  f.FilterComboBoxBmp->setFocus();
  // Down moves from the joined filter, index 0, to index 1, which is bmp\*.bmp alone. The new mask
  // makes the list read its folder again, and that drops the selection together with the preview.
  Key(f.FilterComboBoxBmp, Qt::Key_Down);
  EXPECT_EQ(f.FileListBoxBmp->Mask(), "bmp\\*.bmp");
  EXPECT_EQ(f.EditBmp->Text(), "");
  EXPECT_FALSE(f.ImageBmp->isVisible());

  f.CheckBoxSoita->setChecked(true);
  // Any text will do; it is there so that its clearing can be seen.
  f.EditWav->SetText("jotain");
  f.FilterComboBoxWav->setFocus();
  Key(f.FilterComboBoxWav, Qt::Key_Down);
  // The second sound filter is wav\*.avi and the folder holds no such file, so the list empties.
  // Even with the play switch on, nothing starts.
  EXPECT_EQ(f.FileListBoxWav->count(), 0);
  EXPECT_EQ(f.EditWav->Text(), "");
  EXPECT_NE(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);
}

TEST_F(EditorMedia, DamagedFilesAndMissingFoldersFailQuietly) {
  QFile bad(tmp.path("wav/rikki.wav"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The length is given because the text contains zero bytes; without it the write would end at
  // the first one. The 20 bytes are RIFF and its size (8), WAVE (4) and the junk (8), with no
  // format or data chunk to play.
  bad.write("RIFF\x10\0\0\0WAVEjunkjunk", 20);
  bad.close();
  QFile badBmp(tmp.path("bmp/rikki.bmp"));
  ASSERT_TRUE(badBmp.open(QIODevice::WriteOnly));
  // Only the two opening letters are those of a bitmap.
  badBmp.write("BM this is no bitmap");
  badBmp.close();
  TFormMuokkaa &f = Open();
  f.CheckBoxSoita->setChecked(true);
  Select(f.FileListBoxWav, "rikki.wav");
  // The name is shown even when the sound can't be opened, and the failure reaches the user
  // neither as an error nor as a playing state.
  EXPECT_EQ(f.EditWav->Text(), "rikki.wav");
  EXPECT_NE(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);
  Select(f.FileListBoxBmp, "rikki.bmp");
  EXPECT_EQ(f.EditBmp->Text(), "rikki.bmp");
  EXPECT_FALSE(f.ImageBmp->isVisible());
  // A row whose files are missing.
  GoTo("KOIRA");
  f.PreviewWav("puuttuu");
  EXPECT_EQ(f.EditWav->Text(), "puuttuu");
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());

  // No media folders at all: empty lists, and everything else works.
  form.reset();
  // The folders go while no form is open, so the next one finds them missing from the start.
  QDir(tmp.path("wav")).removeRecursively();
  QDir(tmp.path("bmp")).removeRecursively();
  TFormMuokkaa &g = Open();
  EXPECT_EQ(g.FileListBoxWav->count(), 0);
  EXPECT_EQ(g.FileListBoxBmp->count(), 0);
  // The handler is called directly, since only its quiet result without any media files matters
  // here.
  g.DBGridMuokkaaDblClick(g.DBGridMuokkaa);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

// How a name is stored: by which gesture, in which state of the list.
enum class Gesture {
  WavDblClick,
  WavEnter,
  WavArrow,
  WavDropOnName,
  WavDropOnFilters,
  WavDropOnGrid,
  BmpDblClick,
  BmpEnter,
  BmpArrow,
  BmpDropOnName,
  BmpDropOnGrid,
  ImageDropOnName
};
struct AssignCase {
  const char *name;
  Gesture gesture;
  TDataSetState state; // before the gesture
  bool stored;         // the name reached the row's field
};

TEST_F(EditorMedia, AssignmentByEachGestureInEachState) {
  using G = Gesture;
  const auto B = TDataSetState::dsBrowse, E = TDataSetState::dsEdit, I = TDataSetState::dsInsert;
  // Enter stores a name only in the edit state, while the other gestures store it from each state
  // listed for them. KALA's fields are empty, so the rule that keeps an existing name doesn't come
  // into play.
  const AssignCase cases[] = {
      {"sound double-click, browse", G::WavDblClick, B, true},
      {"sound double-click, edit", G::WavDblClick, E, true},
      {"sound double-click, insert", G::WavDblClick, I, true},
      {"sound Enter, browse", G::WavEnter, B, false},
      {"sound Enter, edit", G::WavEnter, E, true},
      {"sound Enter, insert", G::WavEnter, I, false},
      {"sound arrow, browse", G::WavArrow, B, true},
      {"sound arrow, insert", G::WavArrow, I, true},
      {"sound drop on name, browse", G::WavDropOnName, B, true},
      {"sound drop on name, insert", G::WavDropOnName, I, true},
      {"sound drop on the filter group", G::WavDropOnFilters, E, true},
      {"sound drop on the grid", G::WavDropOnGrid, B, true},
      {"picture double-click, browse", G::BmpDblClick, B, true},
      {"picture double-click, insert", G::BmpDblClick, I, true},
      {"picture Enter, browse", G::BmpEnter, B, false},
      {"picture Enter, edit", G::BmpEnter, E, true},
      {"picture Enter, insert", G::BmpEnter, I, false},
      {"picture arrow, browse", G::BmpArrow, B, true},
      {"picture drop on name, edit", G::BmpDropOnName, E, true},
      {"picture drop on the grid, insert", G::BmpDropOnGrid, I, true},
      {"drop of the picture itself", G::ImageDropOnName, B, true},
  };
  for (const AssignCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases post their names into KALA, and a filled field could then be kept instead of
    // replaced. The reset comes before Open so that the form reads the emptied row.
    db->exec(QString::fromUtf8("UPDATE Tavri SET \"Ääni\" = '', Kuva = '' WHERE Sana = 'KALA'"));
    TFormMuokkaa &f = Open();
    GoTo("KALA"); // a row with no sound and no picture
    if (c.state == E) f.QueryMuokkaa->Edit();
    if (c.state == I) {
      // From here the current row is a new one with a letter and a word of its own, and KALA is no
      // longer the row being changed.
      f.QueryMuokkaa->Insert();
      f.QueryMuokkaaKirjain->SetAsString("Z");
      f.QueryMuokkaaSana->SetAsString("UUSI");
    }
    // The sound field is the default; the picture gestures below switch both the field and the
    // expected name.
    TField *field = f.QueryMuokkaaAani;
    QString expected = "koira.wav";
    switch (c.gesture) {
    case G::WavDblClick:
      DoubleClick(f.FileListBoxWav, "koira.wav");
      break;
    case G::WavEnter:
      Select(f.FileListBoxWav, "koira.wav");
      Enter(f.FileListBoxWav);
      break;
    case G::WavArrow:
      // The arrow takes its name from the preview field, so no file needs to be selected.
      f.EditWav->SetText("koira.wav");
      f.ButtonSiirraWav->click();
      break;
    case G::WavDropOnName:
      Select(f.FileListBoxWav, "koira.wav");
      EXPECT_TRUE(dragdrop::SimulateDrop(f.DBEditWavNimi, f.FileListBoxWav, QPoint(5, 5)));
      break;
    case G::WavDropOnFilters:
      f.EditWav->SetText("koira.wav");
      // The drag starts from the name field this time, not from the list. The point lies 3 pixels
      // in from the right edge: in a box 200 wide it is (197, 8).
      EXPECT_TRUE(dragdrop::SimulateDrop(f.GroupBoxValinnat, f.EditWav, QPoint(f.GroupBoxValinnat->width() - 3, 8)));
      break;
    case G::WavDropOnGrid:
      Select(f.FileListBoxWav, "koira.wav");
      // On the title row: the row stays current.
      EXPECT_TRUE(dragdrop::SimulateDrop(f.DBGridMuokkaa, f.FileListBoxWav, QPoint(40, 3)));
      break;
    case G::BmpDblClick:
    case G::BmpEnter:
    case G::BmpArrow:
    case G::BmpDropOnName:
    case G::BmpDropOnGrid:
    case G::ImageDropOnName:
      field = f.QueryMuokkaaKuva;
      expected = "koira.bmp";
      if (c.gesture == G::BmpDblClick) DoubleClick(f.FileListBoxBmp, "koira.bmp");
      if (c.gesture == G::BmpEnter) {
        Select(f.FileListBoxBmp, "koira.bmp");
        Enter(f.FileListBoxBmp);
      }
      if (c.gesture == G::BmpArrow) {
        f.EditBmp->SetText("koira.bmp");
        f.ButtonSiirraBmp->click();
      }
      if (c.gesture == G::BmpDropOnName) {
        Select(f.FileListBoxBmp, "koira.bmp");
        EXPECT_TRUE(dragdrop::SimulateDrop(f.DBEditBmpNimi, f.FileListBoxBmp, QPoint(5, 5)));
      }
      if (c.gesture == G::BmpDropOnGrid) {
        f.EditBmp->SetText("koira.bmp");
        EXPECT_TRUE(dragdrop::SimulateDrop(f.DBGridMuokkaa, f.EditBmp, QPoint(40, 3)));
      }
      if (c.gesture == G::ImageDropOnName) {
        // The selection loads the picture first; the picture then carries the name of the file it
        // shows.
        Select(f.FileListBoxBmp, "koira.bmp");
        EXPECT_TRUE(dragdrop::SimulateDrop(f.DBEditBmpNimi, f.ImageBmp, QPoint(5, 5)));
      }
      break;
    }
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
    EXPECT_EQ(field->AsString(), c.stored ? expected : QString());
    // Storing a name starts an edit (an insert stays one); nothing else changes the state.
    const TDataSetState after = c.state == I ? I : (c.stored ? E : c.state);
    // Two examples: Enter on a sound in browse stores nothing and stays in browse, while a drop on
    // the name field in browse stores the name and ends in edit.
    EXPECT_EQ(f.DataSourceMuokkaa->State(), after);
    // Nothing reaches the database before the post.
    EXPECT_EQ(Stored("KALA", field == f.QueryMuokkaaAani ? "Ääni" : "Kuva"), "");
    // In browse there is nothing pending to post. After an insert the post writes the new row, so
    // the check of KALA that follows is only for the other states.
    if (after != B) f.QueryMuokkaa->Post();
    if (c.state != I) {
      EXPECT_EQ(Stored("KALA", field == f.QueryMuokkaaAani ? "Ääni" : "Kuva"), c.stored ? expected : "");
    }
  }
}

TEST_F(EditorMedia, ExistingNamesAndTheReplaceSwitch) {
  TFormMuokkaa &f = Open();
  GoTo("KISSA");
  // A row with a sound keeps it; the clicked file still plays.
  DoubleClick(f.FileListBoxWav, "koira.wav");
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "kissa.wav");
  // The play switch isn't turned on in this test: a double-click previews the sound regardless of
  // it.
  EXPECT_EQ(f.EditWav->Text(), "koira.wav");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  // The same for a picture, where nothing happens beyond the preview of the selection.
  DoubleClick(f.FileListBoxBmp, "koira.bmp");
  EXPECT_EQ(f.QueryMuokkaaKuva->AsString(), "kissa.bmp");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  // With the switch on both replace.
  f.CheckBoxSiirra->setChecked(true);
  // Without this wait, the playing state checked at the end could be left over from the first
  // double-click.
  ASSERT_TRUE(testsupport::waitFor([&] { return f.MediaPlayerWav->Mode() != TMPModes::mpPlaying; }));
  DoubleClick(f.FileListBoxWav, "koira.wav");
  DoubleClick(f.FileListBoxBmp, "koira.bmp");
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "koira.wav");
  EXPECT_EQ(f.QueryMuokkaaKuva->AsString(), "koira.bmp");
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpPlaying);
  // The data change of the picture field showed the new picture.
  EXPECT_EQ(f.EditBmp->Text(), "koira.bmp");
  EXPECT_TRUE(f.ImageBmp->isVisible());
}

TEST_F(EditorMedia, ArrowsEmptyNamesAndTheNoNameMark) {
  TFormMuokkaa &f = Open();
  GoTo("KISSA");
  // "*" means that there is no name to store, so the arrow neither changes the field nor starts an
  // edit.
  f.EditWav->SetText("*");
  f.ButtonSiirraWav->click();
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "kissa.wav");
  // An empty text, unlike "*", is a value: it wipes the stored name, even though the replace
  // switch isn't turned on here.
  f.EditWav->SetText("");
  f.ButtonSiirraWav->click();
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  // Clearing the picture preview changes nothing in the row.
  f.ButtonTyhjennaBmp->click();
  EXPECT_EQ(f.EditBmp->Text(), "");
  EXPECT_FALSE(f.ImageBmp->isVisible());
  EXPECT_EQ(f.QueryMuokkaaKuva->AsString(), "kissa.bmp");
  // Enter with no file selected in the edit state stores the empty name.
  f.FileListBoxBmp->SetItemIndex(-1);
  Enter(f.FileListBoxBmp);
  EXPECT_EQ(f.QueryMuokkaaKuva->AsString(), "");
}

TEST_F(EditorMedia, AnEmptyListBeginsANewRowAndAClosedListRefuses) {
  TFormMuokkaa &f = Open();
  // No entry has this letter, so the list is open but has no rows.
  f.EditKirjain->SetText("Q");
  ASSERT_EQ(f.QueryMuokkaa->RecordCount(), 0);
  f.EditWav->SetText("kissa.wav");
  f.ButtonSiirraWav->click();
  // With no row to edit, storing a name begins an insert. Only the sound is filled in; the word is
  // left for the user.
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsInsert);
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "kissa.wav");
  EXPECT_EQ(f.QueryMuokkaaSana->AsString(), "");
  // Drops the new row, which the count of 6 at the end relies on.
  f.QueryMuokkaa->Cancel();

  // This isn't a valid search condition, so the query fails with one error and stays closed.
  f.EditHaku->SetText("ei kelpaa");
  f.ButtonHae->click();
  // Taking the errors also empties their list, so the next check counts only the arrow's own
  // error.
  ASSERT_EQ(testsupport::takeErrors().size(), 1);
  f.ButtonSiirraWav->click();
  EXPECT_EQ(testsupport::takeErrors().size(), 1);
  EXPECT_EQ(db->rows("select count(*) from Tavri"), QStringList{"6"});
}

TEST_F(EditorMedia, DropTablesAcceptAndRefuseBySource) {
  TFormMuokkaa &f = Open();
  const QList<QWidget *> sound{f.FileListBoxWav, f.EditWav};
  const QList<QWidget *> picture{f.FileListBoxBmp, f.EditBmp, f.ImageBmp};
  const QList<QWidget *> others{f.EditHaku, f.DBEditSana, f.EditKirjain, f.DBGridMuokkaa, f.PanelImage};
  struct Target {
    QWidget *w;
    bool sound, picture;
  } targets[] = {
      {f.DBEditWavNimi, true, false}, {f.GroupBoxValinnat, true, false}, {f.DBEditBmpNimi, false, true},
      {f.DBGridMuokkaa, true, true},  {f.GroupBoxValittu, true, true},   {f.DBEditSana, false, false},
      {f.EditWav, false, false},      {f.FileListBoxBmp, false, false},
  };
  for (const Target &t : targets) {
    // WouldAccept only asks the target, so nothing is stored and the targets can be tried in any
    // order. The name fields and lists that serve as sources refuse drops themselves.
    for (QWidget *s : sound)
      EXPECT_EQ(dragdrop::WouldAccept(t.w, s, QPoint(2, 2)), t.sound)
          << t.w->objectName().toStdString() << " <- " << s->objectName().toStdString();
    for (QWidget *s : picture)
      EXPECT_EQ(dragdrop::WouldAccept(t.w, s, QPoint(2, 2)), t.picture)
          << t.w->objectName().toStdString() << " <- " << s->objectName().toStdString();
    for (QWidget *s : others)
      EXPECT_FALSE(dragdrop::WouldAccept(t.w, s, QPoint(2, 2)))
          << t.w->objectName().toStdString() << " <- " << s->objectName().toStdString();
  }
  // The names the sources carry; "*" where a source has none of that kind.
  Select(f.FileListBoxWav, "auto.wav");
  Select(f.FileListBoxBmp, "auto.bmp");
  // The list and the field hold different names here, which shows that each source gives its own.
  f.EditWav->SetText("oma.wav");
  EXPECT_EQ(f.WavNameOf(f.FileListBoxWav), "auto.wav");
  EXPECT_EQ(f.WavNameOf(f.EditWav), "oma.wav");
  EXPECT_EQ(f.WavNameOf(f.ImageBmp), "*");
  EXPECT_EQ(f.BmpNameOf(f.FileListBoxBmp), "auto.bmp");
  EXPECT_EQ(f.BmpNameOf(f.ImageBmp), "auto.bmp");
  EXPECT_EQ(f.BmpNameOf(f.EditWav), "*");
  for (QWidget *s : QList<QWidget *>{f.FileListBoxWav, f.EditWav, f.FileListBoxBmp, f.EditBmp, f.ImageBmp})
    EXPECT_TRUE(dragdrop::AutoDrag(s)) << s->objectName().toStdString();
}

TEST_F(EditorMedia, GridDropStoresTheNameInTheRowUnderThePointer) {
  TFormMuokkaa &f = Open();
  f.QueryMuokkaa->First();
  const QString first = f.QueryMuokkaaSana->AsString();
  // A pending edit of the current row is posted when the drop moves away from it.
  f.QueryMuokkaa->Edit();
  // The changed word marks the first row, so its post can be found in the database afterwards.
  f.QueryMuokkaaSana->SetAsString(first + "X");
  Select(f.FileListBoxWav, "auto.wav");
  // Grid rows count from 0 and RecNo from 1: a drop on row 2 makes record 3 current.
  ASSERT_TRUE(dragdrop::SimulateDrop(f.DBGridMuokkaa, f.FileListBoxWav, QPoint(30, RowY(2))));
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.QueryMuokkaa->RecNo(), 3);
  EXPECT_EQ(f.DBGridMuokkaa->currentIndex().row(), 2);
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "auto.wav");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsEdit);
  EXPECT_EQ(db->rows("select count(*) from Tavri where Sana = '" + first + "X'"), QStringList{"1"});
  // The first column is the selected one.
  EXPECT_EQ(f.DBGridMuokkaa->currentIndex().column(), 0);
  // The word is read while its row is current; it is the key for looking up the stored name after
  // the post.
  const QString third = f.QueryMuokkaaSana->AsString();
  f.QueryMuokkaa->Post();
  EXPECT_EQ(Stored(third, "Ääni"), "auto.wav");

  // On the group box of the selected row the grid is pressed at the same height.
  Select(f.FileListBoxBmp, "auto.bmp");
  const int y = RowY(1);
  // The grid's height is used as it stands in the box's coordinates, so the point has to fall
  // inside the box, and on none of its child controls, which would get the drop in its place.
  ASSERT_LT(y, f.GroupBoxValittu->height());
  QPoint inBox(f.GroupBoxValittu->width() - 2, y);
  ASSERT_EQ(f.GroupBoxValittu->childAt(inBox), nullptr);
  ASSERT_TRUE(dragdrop::SimulateDrop(f.GroupBoxValittu, f.FileListBoxBmp, inBox));
  // Row 1 of the grid is record 2, although the drop landed on the box beside it.
  EXPECT_EQ(f.QueryMuokkaa->RecNo(), 2);
  EXPECT_EQ(f.QueryMuokkaaKuva->AsString(), "auto.bmp");
}

} // namespace
