// File lists over a mask and the filter boxes that choose it.
#include "filelist.h"
#include "exceptions.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <optional>

using testsupport::TempDir;

namespace {

// Makes the parent folders first, since QFile::open does not create them, and leaves an empty
// file. ASSERT_TRUE returns from this helper only, so after a failed open the test is marked as
// failed but its body still runs.
void touch(const QString &path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// A working directory with media folders; the previous one comes back afterwards.
class FileListTest : public ::testing::Test {
protected:
  // Builds names that differ in letter case, extension and folder, with one file lacking an
  // extension and one starting with a dot. The expected lists below leave out .hidden.wav.
  void SetUp() override {
    for (const char *name :
         {"wav/Kissa.WAV", "wav/koira.wav", "wav/ääni kala.wav", "wav/noext", "wav/clip.avi", "wav/.hidden.wav",
          "bmp/talo.bmp", "bmp/Pic.WMF", "bmp/clip.avi", "bmp/ohje.txt", "juuri.wav"})
      touch(tmp.path(QString::fromUtf8(name)));
    // A folder whose name fits *.wav: it must not turn up among the files.
    QDir().mkpath(tmp.path("wav/alikansio.wav"));
    // The masks in the tests are relative, so the working directory has to be the temporary folder
    // before any list reads.
    cwd.emplace(tmp.path());
  }

  static QStringList names(const TFileListBox &list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
  }
  // Sends press and release to the viewport, where item views take their mouse events. The point
  // is the centre of the row's rectangle, so the row must exist. With MouseButtonDblClick the
  // double click replaces the press; no single press comes before it.
  static void click(TFileListBox &list, int row, QEvent::Type type = QEvent::MouseButtonPress) {
    const QPoint p = list.visualItemRect(list.item(row)).center();
    QMouseEvent press(type, p, list.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, list.viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &release);
  }
  // Delivers a key press straight to the widget, without a release. The text matters apart from
  // the key code: letter search and OnKeyPress work on characters, while arrow keys pass an empty
  // text.
  static void key(QWidget &w, int k, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(&w, &press);
  }

  // Declared before cwd, so destroyed after it: the old working directory is back before the
  // temporary folder goes.
  TempDir tmp;
  std::optional<testsupport::CurrentDir> cwd;
};

struct MaskCase {
  const char *mask;
  QStringList expected;
};

// Each pattern between semicolons carries its own folder, and the result holds bare names sorted
// without regard to case over all patterns together: the bmp, wmf and avi patterns give clip.avi,
// Pic.WMF, talo.bmp. The mask *.* also finds noext, which has no dot.
TEST_F(FileListTest, MasksFindFilesIgnoringCaseWithoutFolder) {
  const MaskCase cases[] = {
      {"wav\\*.wav", {"Kissa.WAV", "koira.wav", QString::fromUtf8("ääni kala.wav")}},
      {"wav\\*.avi", {"clip.avi"}},
      {"wav\\*.*", {"clip.avi", "Kissa.WAV", "koira.wav", "noext", QString::fromUtf8("ääni kala.wav")}},
      {"bmp\\*.bmp;bmp\\*.wmf;bmp\\*.avi", {"clip.avi", "Pic.WMF", "talo.bmp"}},
      {"bmp\\*.wmf", {"Pic.WMF"}},
      // Windows found the folder whatever its case.
      {"BMP\\*.BMP", {"talo.bmp"}},
      // Two patterns that find the same file list it once.
      {"wav\\k*.wav;wav\\*.wav", {"Kissa.WAV", "koira.wav", QString::fromUtf8("ääni kala.wav")}},
      {"puuttuu\\*.wav", {}},
      {"puuttuu\\*.wav;bmp\\*.bmp", {"talo.bmp"}},
      {"*.wav", {"juuri.wav"}},
      {"", {}},
  };
  for (const MaskCase &c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(TFileListBox::MatchFiles(QString::fromUtf8(c.mask)), c.expected);
  }
}

// Follows the count of OnChange: 0 while hidden, 1 after the first show, 2 after a new mask, still
// 2 for the same mask, 3 after an explicit read.
TEST_F(FileListTest, ReadWhenFirstShownAndOnEachMaskChange) {
  TFileListBox list;
  int changes = 0;
  list.OnChange = [&](TFileListBox *) { ++changes; };
  list.SetMask(QStringLiteral("wav\\*.wav"));
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(changes, 0);

  list.show();
  EXPECT_EQ(names(list).size(), 3);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.ItemIndex(), -1);

  // Selects an entry so that the next mask has something to clear. The count of 2 further down
  // also shows that this call raised no OnChange.
  list.SetItemIndex(1);
  EXPECT_EQ(list.SelectedName(), QStringLiteral("koira.wav"));
  list.SetMask(QStringLiteral("wav\\*.avi"));
  EXPECT_EQ(names(list), QStringList{"clip.avi"});
  EXPECT_EQ(list.ItemIndex(), -1);
  EXPECT_EQ(list.SelectedName(), QString());
  EXPECT_EQ(changes, 2);

  // The same mask again reads nothing.
  list.SetMask(QStringLiteral("wav\\*.avi"));
  EXPECT_EQ(changes, 2);

  // A folder that disappears leaves an empty list, with its notice.
  QDir(tmp.path("wav")).removeRecursively();
  // The mask is unchanged, so setting it again would read nothing; the new read has to be asked
  // for.
  list.ReadFileNames();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(changes, 3);
}

// The handlers log the selected name, which shows that the selection has already moved when
// OnClick runs and that OnClick comes before OnChange.
TEST_F(FileListTest, ClicksKeysAndCodeRaiseTheirEvents) {
  TFileListBox list;
  list.SetMask(QStringLiteral("wav\\*.wav"));
  list.resize(200, 200);
  list.show();
  QStringList log;
  list.OnClick = [&](TFileListBox *l) { log << "click:" + l->SelectedName(); };
  list.OnChange = [&](TFileListBox *l) { log << "change:" + l->SelectedName(); };
  list.OnDblClick = [&](TFileListBox *l) { log << "dbl:" + l->SelectedName(); };

  click(list, 0);
  EXPECT_EQ(log, (QStringList{"click:Kissa.WAV", "change:Kissa.WAV"}));
  log.clear();
  click(list, 0); // the same entry again: a click, no change
  EXPECT_EQ(log, QStringList{"click:Kissa.WAV"});
  log.clear();

  list.setFocus();
  // Moves from row 0 to row 1 and reports just as a mouse click does.
  key(list, Qt::Key_Down, QString());
  EXPECT_EQ(log, (QStringList{"click:koira.wav", "change:koira.wav"}));
  log.clear();

  list.SetItemIndex(2); // from code: nothing
  EXPECT_TRUE(log.isEmpty());
  click(list, 2); // the user's click on it still tells of the change
  EXPECT_EQ(log, (QStringList{QString::fromUtf8("click:ääni kala.wav"), QString::fromUtf8("change:ääni kala.wav")}));
  log.clear();

  // The name is taken from the list afterwards, so the check is that only OnDblClick is raised,
  // not which row ends up selected.
  click(list, 0, QEvent::MouseButtonDblClick);
  EXPECT_EQ(log, QStringList{"dbl:" + list.SelectedName()});
}

TEST_F(FileListTest, KeyPressSeesEnterAndMaySwallowIt) {
  TFileListBox list;
  list.SetMask(QStringLiteral("wav\\*.wav"));
  list.show();
  QList<QChar> seen;
  list.OnKeyPress = [&](TFileListBox *, QChar &k) {
    seen << k;
    // The handler gets the character by reference; setting it to null keeps the key from the list.
    if (k == QLatin1Char('\r')) k = QChar();
  };
  key(list, Qt::Key_Return, QStringLiteral("\r"));
  key(list, Qt::Key_K, QStringLiteral("k"));
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0], QLatin1Char('\r'));
  EXPECT_EQ(seen[1], QLatin1Char('k'));
  // The letter went on to the list, which jumps to the first entry that starts with it.
  EXPECT_EQ(list.SelectedName(), QStringLiteral("Kissa.WAV"));
}

TEST_F(FileListTest, HandlerErrorsReachTheDefaultHandler) {
  TFileListBox list;
  list.SetMask(QStringLiteral("wav\\*.wav"));
  list.OnChange = [](TFileListBox *) { throw Exception(QStringLiteral("rikki")); };
  // Empties the shared error list so that the comparison below sees this test's error alone.
  testsupport::takeErrors();
  list.show();
  EXPECT_EQ(testsupport::takeErrors(), QStringList{"rikki"});
  // The names stay in the list although the handler for that same read threw.
  EXPECT_EQ(list.count(), 3);
}

TEST_F(FileListTest, FilterBoxGivesItsMaskToTheList) {
  TFileListBox list;
  TFilterComboBox filter;
  // Descriptions and masks alternate between the bars, so six parts make three entries.
  filter.SetFilter(QString::fromUtf8("Ääni (*.wav)|wav\\*.wav|Video (*.avi)|wav\\*.avi|Kaikki (*.*)|wav\\*.*"));
  filter.SetFileList(&list);
  EXPECT_EQ(filter.count(), 3);
  EXPECT_EQ(filter.itemText(0), QString::fromUtf8("Ääni (*.wav)"));
  // Joining the list hands over the first entry's mask at once, before any choice is made.
  EXPECT_EQ(list.Mask(), QStringLiteral("wav\\*.wav"));
  EXPECT_EQ(filter.focusPolicy() & Qt::TabFocus, 0);

  list.show();
  int changes = 0;
  // Attached after show(), so the first read is not counted and the single change comes from the
  // filter.
  list.OnChange = [&](TFileListBox *) { ++changes; };
  filter.show();
  filter.setFocus();
  key(filter, Qt::Key_Down, QString()); // the user picks "Video (*.avi)"
  EXPECT_EQ(filter.currentIndex(), 1);
  EXPECT_EQ(list.Mask(), QStringLiteral("wav\\*.avi"));
  EXPECT_EQ(names(list), QStringList{"clip.avi"});
  EXPECT_EQ(changes, 1);
}

} // namespace
