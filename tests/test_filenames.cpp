/*
 * Checks that stored names with backslashes and any letter case resolve to the path as spelled on
 * disk.
 */
#include "filenames.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
void touch(const QString &path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
} // namespace

// Folders and file name are both matched: wav\MUUT\sana.WAV gives wav/muut/Sana.wav. Dot parts
// stay as written, and koira.bmp, which does not exist, only has its slash turned.
TEST(FileNames, BackslashesAndLetterCaseResolve) {
  testsupport::TempDir tmp;
  touch(tmp.path("bmp/Kissa.BMP"));
  touch(tmp.path("wav/muut/Sana.wav"));
  const testsupport::CurrentDir cwd(tmp.path());
  struct Case {
    const char *stored;
    const char *resolved;
  } cases[] = {
      {"bmp\\Kissa.BMP", "bmp/Kissa.BMP"},
      {"bmp\\kissa.bmp", "bmp/Kissa.BMP"},
      {"BMP\\KISSA.bmp", "bmp/Kissa.BMP"},
      {"wav\\MUUT\\sana.WAV", "wav/muut/Sana.wav"},
      {".\\wav\\..\\bmp\\kissa.bmp", "./wav/../bmp/Kissa.BMP"},
      {"bmp\\koira.bmp", "bmp/koira.bmp"},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(filenames::ResolveFileName(QString::fromUtf8(c.stored)), QString::fromUtf8(c.resolved));
  }
  // Absolute paths resolve as well.
  EXPECT_EQ(filenames::ResolveFileName(tmp.path("BMP/kissa.bmp")), tmp.path("bmp/Kissa.BMP"));
}
