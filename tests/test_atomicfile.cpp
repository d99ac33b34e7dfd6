/*
 * Checks that atomicfile::Write either replaces a file whole or leaves the old bytes and the
 * folder's list of names as they were. Each test works in a temporary folder of its own, provokes
 * one condition (a size limit, a link, leftover temporaries, a read-only file, a path through a
 * plain file) and then looks at the result, the error code and what lies on disk.
 */
#include "atomicfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/file.h>

using testsupport::TempDir;

namespace {

// Hidden and system entries are listed too, so a temporary left under a dotted name would show;
// sorting by name lets two listings be compared directly.
QStringList entries(const QString &folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

TEST(AtomicFile, FullDiskKeepsTheOldFile) {
  struct Case {
    const char *name;
    QByteArray before; // null: no file yet
    qint64 limit;
    qint64 size;
  };
  const Case cases[] = {
      {"new file", QByteArray(), 100, 1000},
      {"larger than the old one", QByteArray(300, 'o'), 500, 1000},
      {"smaller than the old one", QByteArray(3000, 'o'), 500, 1000},
      {"nothing fits", QByteArray(30, 'o'), 0, 10},
  };
  for (const Case &c : cases) {
    TempDir tmp;
    const QString path = tmp.path("f.bin");
    if (!c.before.isNull()) testsupport::writeFile(path, c.before);
    const QStringList before = entries(tmp.path());
    int error = 0;
    bool ok;
    {
      // The limit lives in this block only, so the checks below run without it.
      testsupport::FileSizeLimit limit(c.limit);
      ok = atomicfile::Write(path, QByteArray(c.size, 'n'), &error);
    }
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(error, EFBIG) << c.name;
    // A null array equals an empty one, so for "new file" this cannot tell a missing file from an
    // empty one; the listing on the next check does.
    EXPECT_EQ(testsupport::readFile(path), c.before) << c.name;
    EXPECT_EQ(entries(tmp.path()), before) << c.name;
  }
}

TEST(AtomicFile, ReplacesKeepingModeAndFollowingLinks) {
  TempDir tmp;
  const QString real = tmp.path("real.ini");
  testsupport::writeFile(real, "old");
  ASSERT_TRUE(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  ASSERT_TRUE(QFile::link(real, tmp.path("link.ini")));
  ASSERT_TRUE(atomicfile::Write(tmp.path("link.ini"), "new"));
  EXPECT_TRUE(QFileInfo(tmp.path("link.ini")).isSymLink());
  EXPECT_EQ(testsupport::readFile(real), "new");
  // The mask keeps the owner and other digits, here 0x6004. Qt's user digit (0x0700) depends on
  // who runs the test, and the group digit is not compared.
  EXPECT_EQ(QFileInfo(real).permissions() & 0x7007,
            (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther) & 0x7007);
  EXPECT_EQ(entries(tmp.path()), QStringList({"link.ini", "real.ini"}));
}

TEST(AtomicFile, StaleTemporariesOfOurMakingGo) {
  TempDir tmp;
  const QString path = tmp.path("tavri.ini");
  testsupport::writeFile(path, "[A]\r\n");
  struct Leftover {
    const char *name;
    bool stale;
  };
  // Only the exact file name, a dot and six letters of mixed case count as stale: all-lower
  // "backup", all-upper "BACKUP", a digit, a seventh letter or another base name each save a file.
  const Leftover leftovers[] = {
      {"tavri.ini.AbCdEf", true},  {"tavri.ini.QWxyzT", true},  {"tavri.ini.backup", false},
      {"tavri.ini.BACKUP", false}, {"tavri.ini.Ab1dEf", false}, {"tavri.ini.AbCdEfg", false},
      {"tavri.inI.AbCdEf", false}, {"other.ini.AbCdEf", false},
  };
  for (const Leftover &l : leftovers) testsupport::writeFile(tmp.path(l.name), "x");
  // A writer at work holds its temporary locked: it stays.
  const QString busy = tmp.path("tavri.ini.XyZwVu");
  testsupport::writeFile(busy, "x");
  QFile held(busy);
  ASSERT_TRUE(held.open(QIODevice::ReadOnly));
  // The lock belongs to this open file, so it conflicts even with another open in the same
  // process; held must stay open until Write has returned.
  ASSERT_EQ(flock(held.handle(), LOCK_EX | LOCK_NB), 0);

  ASSERT_TRUE(atomicfile::Write(path, "[B]\r\n"));
  for (const Leftover &l : leftovers) EXPECT_EQ(QFileInfo::exists(tmp.path(l.name)), !l.stale) << l.name;
  EXPECT_TRUE(QFileInfo::exists(busy));
  EXPECT_EQ(testsupport::readFile(path), "[B]\r\n");
}

TEST(AtomicFile, AReadOnlyFileStaysAsItIs) {
  TempDir tmp;
  const QString folder = tmp.path("open");
  ASSERT_TRUE(QDir().mkdir(folder));
  const auto all = QFileDevice::Permissions(0x7777);
  // Anyone may create and rename files in this folder, and the parent can be passed through, so
  // only the file's own mode can be the cause of the refusal.
  ASSERT_TRUE(QFile::setPermissions(folder, all));
  ASSERT_TRUE(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7755)));
  const QString path = folder + "/tavri.ini";
  testsupport::writeFile(path, "[Options]\r\n");
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x4444)));
  // As the user nobody: root may write any file.
  const int rc = testsupport::inChild(
      [&] {
        int error = 0;
        // The child's result comes back as a number: 0 only when Write failed and the error was
        // EACCES.
        return !atomicfile::Write(path, "new", &error) && error == EACCES ? 0 : 1;
      },
      true);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(testsupport::readFile(path), "[Options]\r\n");
  EXPECT_EQ(entries(folder), QStringList{"tavri.ini"});
}

TEST(AtomicFile, FolderTakenByAFileFailsWithItsReason) {
  TempDir tmp;
  testsupport::writeFile(tmp.path("plain"), "x");
  int error = 0;
  EXPECT_FALSE(atomicfile::Write(tmp.path("plain/f.wav"), "data", &error));
  // A component of the path is a plain file, hence ENOTDIR rather than ENOENT.
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(atomicfile::Reason(error), "kansiota ei ole");
  EXPECT_EQ(atomicfile::Reason(ENOSPC), "levy on täynnä");
}

} // namespace
