/*
 * Checks TIniFile by putting known bytes into a settings file in a temporary folder, calling the
 * class on it, and comparing either the values it returns or the exact bytes left on disk. One
 * shared profile serves the first read tests, while the table-driven tests build a new file for
 * each row. The disk tests run the writer in a child process, where a size limit or a kill can
 * stop it halfway, and the parent then judges what is left of the file and its folder.
 */
#include "inifile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QDateTime>
#include <functional>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::TempDir;

namespace {

// Bytes: "Ääni" and "Hyvä" in Windows-1252.
const QByteArray kProfile = "; tavri settings\r\n"
                            "[Options 1]\r\n"
                            "Taso=1\r\n"
                            "  Taso 2 =  9  \r\n"
                            "Arvottavat=\r\n"
                            "Quoted=\"  a b  \"\r\n"
                            "Single='x'\r\n"
                            "Mixed=\"x'\r\n"
                            "Inner=a\"b\"\r\n"
                            "\xC4\xE4ni=0\r\n"
                            "Hyv\xE4=1\r\n"
                            "noequals\r\n"
                            ";Kuva=0\r\n"
                            "[options 2]\r\n"
                            "Taso=3\r\n"
                            "[Options 1]\r\n"
                            "Late=1\r\n";

// The strings here are UTF-8 while kProfile holds Windows-1252 bytes, so a row with ä or Ä passes
// only if the class decodes the file and folds case beyond ASCII.
struct ReadCase {
  const char *section, *key, *def, *expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

// The default "d" is no value in kProfile, so "d" coming back means the key was not found, while
// "" for Arvottavat means it was found and is empty.
TEST_P(IniRead, ReadString) {
  TempDir tmp;
  const QString path = tmp.path("t.ini");
  testsupport::writeFile(path, kProfile);
  const ReadCase c = GetParam();
  EXPECT_EQ(TIniFile(path).ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.def)),
            QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, IniRead,
                         ::testing::Values(ReadCase{"Options 1", "Taso", "d", "1"},
                                           ReadCase{"OPTIONS 1", "taso", "d", "1"},         // names without case
                                           ReadCase{" Options 1 ", " Taso ", "d", "1"},     // blanks around names
                                           ReadCase{"Options 1", "Taso 2", "d", "9"},       // blanks trimmed
                                           ReadCase{"Options 1", "Arvottavat", "d", ""},    // present and empty
                                           ReadCase{"Options 1", "Missing", "d", "d"},      // missing
                                           ReadCase{"Options 1", "Quoted", "d", "  a b  "}, // one pair of quotes
                                           ReadCase{"Options 1", "Single", "d", "x"},
                                           ReadCase{"Options 1", "Mixed", "d", "\"x'"}, // not a pair
                                           ReadCase{"Options 1", "Inner", "d", "a\"b\""},
                                           ReadCase{"Options 1", "ääni", "d", "0"}, // ä/Ä in a key
                                           ReadCase{"Options 1", "HYVÄ", "d", "1"},
                                           ReadCase{"Options 1", "noequals", "d", "d"}, // unknown line
                                           ReadCase{"Options 1", ";Kuva", "d", "d"},    // comment
                                           ReadCase{"Options 1", "Kuva", "d", "d"},
                                           ReadCase{"Options 2", "Taso", "d", "3"},
                                           ReadCase{"Options 1", "Late", "d", "d"}, // only the first section
                                           ReadCase{"Nothing", "Taso", "d", "d"}),
                         [](const auto &info) {
                           // The index keeps test names unique, which gtest demands: rows such as
                           // "Options 1"/"Taso" and the same names with blanks around them could
                           // otherwise come out alike.
                           return std::to_string(info.index) + "_" +
                                  testsupport::RowName(std::string(info.param.section) + " " + info.param.key);
                         });

TEST(IniFile, MissingFileGivesDefaults) {
  TempDir tmp;
  TIniFile ini(tmp.path("none.ini"));
  EXPECT_EQ(ini.ReadString("A", "b", "x"), "x");
  EXPECT_EQ(ini.ReadInteger("A", "b", 7), 7);
  EXPECT_TRUE(ini.ReadSection("A").isEmpty());
  // Reading must not create the file as a side effect, not even after three different lookups.
  EXPECT_FALSE(QFileInfo::exists(tmp.path("none.ini")));
}

// Shows which lines count as entries: comments and "noequals" are left out, and so is "Late",
// which stands under the second [Options 1].
TEST(IniFile, ReadSectionListsKeysInFileOrder) {
  TempDir tmp;
  const QString path = tmp.path("t.ini");
  testsupport::writeFile(path, kProfile);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadSection("options 1"),
            QStringList({"Taso", "Taso 2", "Arvottavat", "Quoted", "Single", "Mixed", "Inner", "Ääni", "Hyvä"}));
  // Headers are listed as spelled in the file and repeats are not merged, although a lookup uses
  // only the first section of a name.
  EXPECT_EQ(ini.ReadSections(), QStringList({"Options 1", "options 2", "Options 1"}));
  EXPECT_TRUE(ini.SectionExists("OPTIONS 2"));
  // A key with nothing after its equals sign exists; a line with no equals sign does not make a
  // key.
  EXPECT_TRUE(ini.ValueExists("Options 1", "Arvottavat"));
  EXPECT_FALSE(ini.ValueExists("Options 1", "noequals"));
}

// The value counts only when ok is true; rows that must be refused carry 0 as a filler.
struct IntCase {
  const char *text;
  bool ok;
  int value;
};

TEST(IniFile, ParseInteger) {
  // Hex may fill all 32 bits and wraps into the sign, so $FFFFFFFF gives -1, but decimal must fit
  // a signed int, so 2147483648 is refused. For a plain hex value, $80FFFF is 128 * 65536 + 65535
  // = 8454143. A prefix or sign with no digits after it is an error, as is any trailing text.
  const IntCase cases[] = {
      {"0", true, 0},
      {"12", true, 12},
      {"-1", true, -1},
      {"+5", true, 5},
      {"$1F", true, 31},
      {"$80FFFF", true, 8454143},
      {"0x1", true, 1},
      {"0X1f", true, 31},
      {"x10", true, 16},
      {"X10", true, 16},
      {"-$10", true, -16},
      {"$8000000F", true, int(0x8000000F)},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, int(0x80000000)},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"1.5", false, 0},
      {"$G", false, 0},
      {"--1", false, 0},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects -12345, so a parse that reports success without setting the result is caught.
    int v = -12345;
    EXPECT_EQ(TIniFile::ParseInteger(c.text, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// Each default is chosen so that it differs from the right answer where the file should decide,
// and equals it where the text is missing or is no integer.
TEST(IniFile, IntegersAndSwitchesFallBackToDefault) {
  TempDir tmp;
  const QString path = tmp.path("t.ini");
  testsupport::writeFile(path, "[S]\r\nword=kyllä\r\nempty=\r\ntwo=2\r\nneg=-1\r\nhex=0x1\r\nzero=0\r\nsp= 12 \r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("S", "word", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "empty", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "sp", 5), 12);
  // Any integer other than zero counts as true: 2, -1 and 0x1 all do, not just 1.
  EXPECT_TRUE(ini.ReadBool("S", "two", false));
  EXPECT_TRUE(ini.ReadBool("S", "neg", false));
  EXPECT_TRUE(ini.ReadBool("S", "hex", false));
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
  EXPECT_FALSE(ini.ReadBool("S", "empty", false));
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

// A null "before" means that no file exists yet, which is not the same as an empty file; "after"
// is compared byte for byte, line ends included.
struct WriteCase {
  const char *name;
  QByteArray before;
  std::function<void(TIniFile &)> op;
  QByteArray after;
};

TEST(IniFile, WritesExactBytes) {
  // A new key goes right after the last entry of its section, so the blank line and comment that
  // lead into the next section stay with that section. With no entries it goes right below the
  // header. A rewritten line keeps its place and the key's old spelling but loses the blanks
  // around the equals sign: "Foo = 1" becomes "Foo=3".
  const WriteCase cases[] = {
      {"new file", QByteArray(), [](TIniFile &i) { i.WriteString("Options", "CD-soitin", "0"); },
       "[Options]\r\nCD-soitin=0\r\n"},
      {"rewrite keeps place and spelling", "[A]\r\nFoo = 1\r\nbar=2\r\n",
       [](TIniFile &i) { i.WriteString("a", "FOO", "3"); }, "[A]\r\nFoo=3\r\nbar=2\r\n"},
      {"new key after the last entry, before blanks and comments", "[A]\r\nx=1\r\n\r\n; about B\r\n[B]\r\ny=2\r\n",
       [](TIniFile &i) { i.WriteString("A", "z", "3"); }, "[A]\r\nx=1\r\nz=3\r\n\r\n; about B\r\n[B]\r\ny=2\r\n"},
      {"new key in a section without entries", "[A]\r\n; none yet\r\n[B]\r\n",
       [](TIniFile &i) { i.WriteString("A", "k", "v"); }, "[A]\r\nk=v\r\n; none yet\r\n[B]\r\n"},
      {"new key in the last section without a final line end", "[A]\r\nx=1",
       [](TIniFile &i) { i.WriteString("A", "y", "2"); }, "[A]\r\nx=1\r\ny=2\r\n"},
      {"new section at the end", "; c\r\n[A]\r\nx=1\r\n",
       [](TIniFile &i) { i.WriteString("colors", "FormTavuri", "$FF"); },
       "; c\r\n[A]\r\nx=1\r\n[colors]\r\nFormTavuri=$FF\r\n"},
      {"new section after a file without a final line end", "[A]\r\nx=1",
       [](TIniFile &i) { i.WriteString("B", "y", "2"); }, "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
      {"LF lines kept", "[A]\nx=1\ny=2\n", [](TIniFile &i) { i.WriteString("A", "x", "5"); }, "[A]\nx=5\ny=2\n"},
      {"switches and integers", QByteArray(),
       [](TIniFile &i) {
         // Three calls in a row on one object: the first creates the file and the section, and the
         // other two must find that section again instead of adding a second one.
         i.WriteBool("S", "on", true);
         i.WriteBool("S", "off", false);
         i.WriteInteger("S", "n", -42);
       },
       "[S]\r\non=1\r\noff=0\r\nn=-42\r\n"},
      {"empty value", "[A]\r\nx=1\r\n", [](TIniFile &i) { i.WriteString("A", "x", ""); }, "[A]\r\nx=\r\n"},
      {"a line break in a value stays on its line", QByteArray(),
       [](TIniFile &i) { i.WriteString("A", "x", "1\r\n[B]\ny=2"); }, "[A]\r\nx=1  [B] y=2\r\n"},
      {"delete key", "[A]\r\nx=1\r\ny=2\r\n", [](TIniFile &i) { i.DeleteKey("a", "X"); }, "[A]\r\ny=2\r\n"},
      {"erase section with its comments", "[A]\r\nx=1\r\n[B]\r\n;c\r\ny=2\r\n[C]\r\nz=3\r\n",
       [](TIniFile &i) { i.EraseSection("b"); }, "[A]\r\nx=1\r\n[C]\r\nz=3\r\n"},
      {"Windows-1252 bytes kept", "[Options 1]\r\n\xC4\xE4ni=1\r\n; \x80\x81\x8D\x9F\xFF\r\n",
       [](TIniFile &i) {
         // In Windows-1252 the euro sign is byte 80 and ö is F6. The comment line in this file
         // holds 81 and 8D, which have no character there, so it must pass through a rewrite
         // untouched.
         i.WriteString("Options 1", "\u00C4\u00E4ni", "0");
         i.WriteString("Options 1", "Hyv\u00E4", "\u20AC\u00F6");
       },
       "[Options 1]\r\n\xC4\xE4ni=0\r\nHyv\xE4=\x80\xF6\r\n; \x80\x81\x8D\x9F\xFF\r\n"},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const QString path = tmp.path("t.ini");
    if (!c.before.isNull()) testsupport::writeFile(path, c.before);
    TIniFile ini(path);
    c.op(ini);
    // The object is still alive here, so the bytes must have reached the disk within the call
    // itself and not in a destructor.
    EXPECT_EQ(testsupport::readFile(path), c.after);
  }
}

TEST(IniFile, WrittenValuesReadBack) {
  TempDir tmp;
  TIniFile ini(tmp.path("t.ini"));
  // The value is written without quotes, so its trailing blank cannot survive a read: "14 " comes
  // back as "14".
  ini.WriteString("Options 1", "Font", "14 "); // a masked field's text
  ini.WriteString("Options 1", "Arvottavat", "ÅÄÖ");
  EXPECT_EQ(ini.ReadString("Options 1", "Font", "x"), "14"); // blanks trimmed on read
  EXPECT_EQ(ini.ReadString("options 1", "arvottavat", "x"), "ÅÄÖ");
}

TEST(IniFile, RelativeNameWithBackslashAndCase) {
  TempDir tmp;
  // Declared after tmp and so destroyed before it, which means the folder is still there when this
  // object goes.
  const testsupport::CurrentDir cwd(tmp.path());
  // Stops the test at once on failure, since the relative names below would otherwise touch files
  // in whatever folder the tests were started from.
  ASSERT_TRUE(cwd.entered());
  testsupport::writeFile("TAVRI.INI", "[Options]\r\nCD-soitin=1\r\n");
  // The backslash must work as a separator and the name must find TAVRI.INI despite its case, for
  // reading and writing alike.
  TIniFile ini(".\\tavri.ini");
  EXPECT_TRUE(ini.ReadBool("Options", "CD-soitin", false));
  ini.WriteBool("Options", "CD-soitin", false);
  EXPECT_EQ(testsupport::readFile("TAVRI.INI"), QByteArray("[Options]\r\nCD-soitin=0\r\n"));
  // A second file in lower case would mean the write missed the existing one. This check needs a
  // file system that tells case apart.
  EXPECT_FALSE(QFileInfo::exists("tavri.ini"));
}

TEST(IniFile, RewriteReplacesTheFileAndKeepsPermissions) {
  TempDir tmp;
  const QString path = tmp.path("t.ini");
  testsupport::writeFile(path, "[A]\r\nx=1\r\n");
  // Read and write for the owner and read for the group, a mix unlikely to be what a new file gets
  // by default, so kept permissions can be told from fresh ones.
  const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  ASSERT_TRUE(QFile::setPermissions(path, perms));
  TIniFile(path).WriteString("A", "x", "2");
  // Qt also reports what the current user may do, in the 0x0700 bits. The mask drops these, since
  // they depend on who runs the test; what remains to compare is 0x6040.
  EXPECT_EQ(QFileInfo(path).permissions() & 0x7077, perms & 0x7077);                       // owner, group, others
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.ini"}); // no leftovers
}

// Writing a value that is already there must not touch the file, so the line keeps its own blanks:
// "x = 1" is not tidied into "x=1".
TEST(IniFile, SameValueLeavesTheFileAlone) {
  TempDir tmp;
  const QString path = tmp.path("t.ini");
  testsupport::writeFile(path, "[A]\r\nx = 1\r\nFont=14 \r\n");
  const QDateTime written = QFileInfo(path).lastModified();
  // Puts a gap between the two moments, so that a rewrite would show as a later modification time.
  QThread::msleep(20);
  TIniFile(path).WriteString("A", "x", "1");
  // Reading gives "14" for this key, yet writing "14 " must still count as no change.
  TIniFile(path).WriteString("A", "Font", "14 "); // a masked field's text, blank and all
  EXPECT_EQ(testsupport::readFile(path), QByteArray("[A]\r\nx = 1\r\nFont=14 \r\n"));
  EXPECT_EQ(QFileInfo(path).lastModified(), written);
}

TEST(IniFile, FailedWriteRaisesAndKeepsTheFile) {
  TempDir tmp;
  // A file where a folder should be: nothing can be made below it.
  const QString blocker = tmp.path("blocker");
  testsupport::writeFile(blocker, "not a folder");
  const QString name = blocker + "/tavri.ini";
  // Caught by hand instead of with EXPECT_THROW, because the message must hold the full name as it
  // was passed in.
  try {
    TIniFile(name).WriteString("Options", "CD-soitin", "1");
    // FAIL leaves the test function, so the checks below run only when the error was raised.
    FAIL() << "no error";
  } catch (const EIniFileException &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + name);
  }
  EXPECT_EQ(testsupport::readFile(blocker), QByteArray("not a folder"));

  // The settings file's name taken by a folder.
  const QString dir = tmp.path("dir.ini");
  ASSERT_TRUE(QDir().mkdir(dir));
  // Constructing the object on a folder raises nothing; only the calls that change the file do.
  TIniFile asDir(dir);
  EXPECT_THROW(asDir.WriteString("A", "x", "1"), EIniFileException);
  // Must throw although there is no section to erase: a name that cannot be read as a file is not
  // treated as an empty file.
  EXPECT_THROW(asDir.EraseSection("A"), EIniFileException);
  EXPECT_TRUE(QFileInfo(dir).isDir());
  EXPECT_EQ(asDir.ReadString("A", "x", "d"), "d");
}

// Reading stops at the size limit, so writing back what was read would cut off the rest of the
// file; a write is therefore refused.
TEST(IniFile, OversizedFileIsReadInPartAndNeverRewritten) {
  TempDir tmp;
  const QString path = tmp.path("big.ini");
  QByteArray big = "[A]\r\nx=1\r\n";
  // The filler alone is as long as the limit, and the 10 bytes before it push the file over. The
  // key stands at the start, inside the part that is read.
  big += QByteArray(TIniFile::MaxFileSize, ';');
  testsupport::writeFile(path, big);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("A", "x", "d"), "1");
  EXPECT_THROW(ini.WriteString("A", "x", "2"), EIniFileException);
  EXPECT_EQ(QFileInfo(path).size(), big.size());
}

TEST(IniFile, GarbageLoadsWhatItCanAndSurvivesRewrites) {
  TempDir tmp;
  const QString path = tmp.path("junk.ini");
  QByteArray junk;
  // A fixed seed gives the same junk on each run, so a failure can be repeated.
  QRandomGenerator rng(1234);
  for (int i = 0; i < 200000; ++i) junk.append(char(rng.bounded(256)));
  // The leading line break ends whatever line the random bytes left open, so that the header
  // starts a line of its own.
  junk += "\r\n[Good]\r\nk=v\r\n";
  junk += QByteArray(300000, 'x'); // one very long line
  junk += "\r\n[Tail]\r\ncut=abc"; // truncated: no final line end
  testsupport::writeFile(path, junk);
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("Good", "k", "d"), "v");
  EXPECT_EQ(ini.ReadString("Tail", "cut", "d"), "abc");
  ini.WriteString("Good", "k2", "w");
  const QByteArray after = testsupport::readFile(path);
  // The only growth allowed is the new line "k2=w" with CR LF: 4 + 2 = 6 bytes.
  EXPECT_EQ(after.size(), junk.size() + 6);
  // Random bytes must come back exactly as they were, whether or not they form text, entries or
  // stray line ends.
  EXPECT_TRUE(after.startsWith(junk.left(200000)));
  EXPECT_EQ(ini.ReadString("Good", "k2", "d"), "w");
  EXPECT_EQ(ini.ReadString("Tail", "cut", "d"), "abc");
}

// Twenty-one keys, as the primer keeps them.
QByteArray fullProfile() {
  // Written as Windows-1252 bytes. This section comes first, so the file begins with "[Options]"
  // whether or not [Options 1] has been erased; the kill test below relies on that.
  QByteArray b = "[Options]\r\nV\xE4lily\xF6nti arpoo=0\r\nCD-soitin=0\r\n[Options 1]\r\n";
  for (int i = 0; i < 19; ++i) b += "Key " + QByteArray::number(i) + "=1\r\n";
  return b;
}

// Hidden and system entries are listed too, so a leftover temporary shows up whatever its name;
// sorting makes two listings comparable.
QStringList folderEntries(const QString &folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A folder the writer may not write to, holding a settings file it may write.
QString readOnlyFolderWithFile(const TempDir &tmp, const QByteArray &bytes) {
  const QString folder = tmp.path("ro");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(QDir().mkdir(folder));
  const QString path = folder + "/tavri.ini";
  // The file must be made before its folder loses write permission, as nothing can be created
  // there afterwards.
  testsupport::writeFile(path, bytes);
  const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther;
  EXPECT_TRUE(QFile::setPermissions(path, all));
  const auto rx = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::ExeOther;
  EXPECT_TRUE(QFile::setPermissions(folder, rx));
  // Lets other users pass through the temporary folder down to the file, while its owner can still
  // write in it.
  EXPECT_TRUE(QFile::setPermissions(tmp.path(), rx | QFileDevice::WriteOwner));
  return path;
}

// Runs the same failing write twice: in a writable folder, where a new file can be made beside the
// old one, and in a read-only one, where only the file itself can be overwritten. The old bytes
// must survive both.
TEST(IniFileDisk, FullDiskKeepsEveryKeyAndSaysSo) {
  struct Case {
    const char *name;
    bool readOnlyFolder; // written in place
  };
  for (const Case c : {Case{"beside", false}, Case{"in place", true}}) {
    TempDir tmp;
    const QByteArray before = fullProfile();
    const QString path = c.readOnlyFolder ? readOnlyFolderWithFile(tmp, before) : tmp.path("tavri.ini");
    if (!c.readOnlyFolder) testsupport::writeFile(path, before);
    // Taken before the write, so that a half-written temporary left in the folder would make the
    // later listing differ.
    const QStringList listed = folderEntries(QFileInfo(path).path());
    // The new value makes the file longer than the disk allows.
    const int rc = testsupport::inChild(
        [&] {
          // The new value has 40 characters in place of 1, so the file would grow by 39 bytes
          // where only 5 are allowed. The limit is set inside the child and does not bind the test
          // process.
          testsupport::FileSizeLimit limit(before.size() + 5);
          try {
            TIniFile(path).WriteString("Options 1", "Key 0", QString(40, 'x'));
            // The exit code tells the parent what happened: 1 for no error, 2 for an error with
            // the wrong message, 0 for the right one.
            return 1;
          } catch (const EIniFileException &e) {
            return e.Message() == "Unable to write to " + path ? 0 : 2;
          }
        },
        c.readOnlyFolder);
    EXPECT_EQ(rc, 0) << c.name;
    EXPECT_EQ(testsupport::readFile(path), before) << c.name;
    EXPECT_EQ(folderEntries(QFileInfo(path).path()), listed) << c.name;
    // Write permission on the folder is needed to delete what is in it, so it is given back before
    // tmp cleans up.
    QFile::setPermissions(QFileInfo(path).path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

TEST(IniFileDisk, ReadOnlyFolderIsWrittenInPlaceAndAKillNeverEmptiesTheFile) {
  TempDir tmp;
  QByteArray shorter = "[Options]\r\nCD-soitin=0\r\n";
  const QByteArray longer = fullProfile();
  const QString path = readOnlyFolderWithFile(tmp, longer);
  const int ok = testsupport::inChild(
      [&] {
        TIniFile ini(path);
        ini.WriteString("Options", "CD-soitin", "1");
        return ini.ReadString("Options", "CD-soitin", "") == "1" ? 0 : 1;
      },
      true);
  ASSERT_EQ(ok, 0);
  // Old and new line are equally long, so the whole file must differ from the original in a single
  // byte.
  EXPECT_EQ(testsupport::readFile(path), QByteArray(longer).replace("CD-soitin=0", "CD-soitin=1"));

  // A writer that switches the file between a short and a long form, killed at random.
  for (int kill = 0; kill < 40; ++kill) {
    const int pid = testsupport::startChild(
        [&] {
          for (int i = 0;; ++i) {
            TIniFile ini(path);
            // Odd rounds shrink the file in one step; even rounds grow it key by key, with a
            // separate write for each.
            if (i % 2) {
              ini.EraseSection("Options 1");
            } else {
              for (int k = 0; k < 19; ++k) ini.WriteString("Options 1", "Key " + QString::number(k), "1");
            }
          }
        },
        true);
    // Waits from 500 to 4499 microseconds in uneven steps (500, 1497, 2494, ...), so that the
    // kills land at different points of the writer's work.
    usleep(useconds_t(500 + (kill * 997) % 4000));
    testsupport::killChild(pid);
    const QByteArray now = testsupport::readFile(path);
    ASSERT_FALSE(now.isEmpty()) << "after kill " << kill;
    // Both the short and the long form begin with this header, so it must be there whichever form
    // the kill interrupted.
    EXPECT_TRUE(now.startsWith("[Options]\r\n")) << "after kill " << kill;
  }
  QFile::setPermissions(QFileInfo(path).path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(IniFileDisk, WritersKilledMidWriteLeaveNoTemporariesBehind) {
  TempDir tmp;
  const QString path = tmp.path("tavri.ini");
  testsupport::writeFile(path, fullProfile());
  for (int kill = 0; kill < 20; ++kill) {
    const int pid = testsupport::startChild([&] {
      // Counting up makes each value differ from the one before; repeating the same value would
      // leave the file alone and give the kill nothing to interrupt.
      for (int i = 0;; ++i) TIniFile(path).WriteString("Options 1", "Key 3", QString::number(i));
    });
    usleep(useconds_t(300 + (kill * 331) % 2000));
    testsupport::killChild(pid);
  }
  // A leftover of the kind an earlier version made, besides what the kills left.
  testsupport::writeFile(path + ".QaZwSx", "[Options 1]\r\n");
  // This must be a real change, from 0 to 1, because a write of the same value does nothing. After
  // it the folder may hold only the settings file, so a normal write has to clear old leftovers.
  TIniFile(path).WriteString("Options", "CD-soitin", "1");
  EXPECT_EQ(folderEntries(tmp.path()), QStringList{"tavri.ini"});
  EXPECT_EQ(TIniFile(path).ReadString("Options", "CD-soitin", ""), "1");
}

// Puts a byte order mark first, then two bytes for each code unit: "A" becomes 41 00, or 00 41 in
// big-endian order. Units are copied one by one without checking pairs, so a lone surrogate can be
// put into a file.
QByteArray utf16(const QString &text, bool bigEndian) {
  QByteArray b = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
  for (QChar c : text) {
    const char16_t u = c.unicode();
    b.append(char(bigEndian ? u >> 8 : u & 0xFF));
    b.append(char(bigEndian ? u & 0xFF : u >> 8));
  }
  return b;
}

// Files saved by other editors: read in their encoding and line ends, and written back
// in them, one key changed and one added.
TEST(IniFile, OtherEncodingsAndLineEndsAreReadAndKept) {
  struct Case {
    const char *name;
    QByteArray before;
    QByteArray after; // "Ääni" set to 1, "Hyvä" added with "kyllä"
  };
  const QString text = QString::fromUtf8("[Options 1]\r\nÄäni=0\r\nKuva=0\r\n");
  // The added key follows Kuva, the last entry, and takes the line ends of the file.
  const QString changed = QString::fromUtf8("[Options 1]\r\nÄäni=1\r\nKuva=0\r\nHyvä=kyllä\r\n");
  // 0xD800 is half of a surrogate pair and no character by itself, yet it must come back
  // unchanged, still after the added key. Pure ASCII gives no hint of an encoding, so new letters
  // are written there as Windows-1252.
  const Case cases[] = {
      {"UTF-16 LE", utf16(text, false), utf16(changed, false)},
      {"UTF-16 BE", utf16(text, true), utf16(changed, true)},
      {"UTF-16 keeps what it cannot show", utf16(text + QChar(0xD800) + "\u20AC", false),
       utf16(changed + QChar(0xD800) + "\u20AC", false)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8(), "\xEF\xBB\xBF" + changed.toUtf8()},
      {"UTF-8 without BOM", text.toUtf8(), changed.toUtf8()},
      {"UTF-8 with LF", text.toUtf8().replace("\r\n", "\n"), changed.toUtf8().replace("\r\n", "\n")},
      {"lone CR", "[Options 1]\r\xC4\xE4ni=0\rKuva=0\r", "[Options 1]\r\xC4\xE4ni=1\rKuva=0\rHyv\xE4=kyll\xE4\r"},
      {"Windows-1252", "[Options 1]\r\n\xC4\xE4ni=0\r\nKuva=0\r\n",
       "[Options 1]\r\n\xC4\xE4ni=1\r\nKuva=0\r\nHyv\xE4=kyll\xE4\r\n"},
      {"ASCII stays Windows-1252", "[Options 1]\r\nAani=0\r\nKuva=0\r\n",
       "[Options 1]\r\nAani=0\r\nKuva=0\r\n\xC4\xE4ni=1\r\nHyv\xE4=kyll\xE4\r\n"},
  };
  for (const Case &c : cases) {
    TempDir tmp;
    const QString path = tmp.path("tavri.ini");
    testsupport::writeFile(path, c.before);
    TIniFile ini(path);
    EXPECT_FALSE(ini.ReadBool("Options 1", "Kuva", true)) << c.name;
    // The ASCII row holds "Aani", a different key from "Ääni", so these two checks do not apply to
    // it and the write below adds the key instead of changing it.
    if (!QByteArray(c.name).startsWith("ASCII")) {
      EXPECT_FALSE(ini.ReadBool("options 1", "ÄÄNI", true)) << c.name;
      EXPECT_EQ(ini.ReadSection("Options 1"), QStringList({"Ääni", "Kuva"})) << c.name;
    }
    EXPECT_EQ(ini.ReadSections(), QStringList{"Options 1"}) << c.name;
    ini.WriteBool("Options 1", "Ääni", true);
    ini.WriteString("Options 1", "Hyvä", "kyllä");
    // Compared as hex text so that a failure shows the bytes readably, including the zero bytes of
    // UTF-16.
    EXPECT_EQ(testsupport::readFile(path).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.name;
    EXPECT_TRUE(ini.ReadBool("Options 1", "Ääni", false)) << c.name;
    EXPECT_EQ(ini.ReadString("Options 1", "hyvä", ""), "kyllä") << c.name;
  }
}

// What an earlier version made of such files at its first close: its keys in 8-bit text
// after or among the UTF lines. Both are read, the user's own line first, and the next
// write puts the whole file into its encoding.
TEST(IniFile, EightBitKeysInAUnicodeFileAreReadAndMended) {
  struct Case {
    const char *name;
    QByteArray before, after;
  };
  const QString text = QString::fromUtf8("[Options 1]\r\nÄäni=0\r\n");
  // Not valid UTF-8, since C4 must be followed by a continuation byte and E4 is none; this is how
  // such a line can be told from its neighbours.
  const QByteArray old8 = "\xC4\xE4ni=1\r\nHyv\xE4=1\r\n";
  // The second Ääni line is converted but not dropped, so mending changes only the encoding and
  // never removes an entry.
  const QString mended = QString::fromUtf8("[Options 1]\r\nÄäni=0\r\nÄäni=1\r\nHyvä=1\r\nKuva=0\r\n");
  const Case cases[] = {
      {"UTF-8 with an 8-bit line among it", text.toUtf8() + old8, mended.toUtf8()},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8() + old8, "\xEF\xBB\xBF" + mended.toUtf8()},
      {"UTF-16 with 8-bit text after it", utf16(text, false) + old8, utf16(mended, false)},
  };
  for (const Case &c : cases) {
    TempDir tmp;
    const QString path = tmp.path("tavri.ini");
    testsupport::writeFile(path, c.before);
    TIniFile ini(path);
    // The file now says both 0 and 1 for this key, and the first line wins.
    EXPECT_FALSE(ini.ReadBool("Options 1", "Ääni", true)) << c.name;
    EXPECT_TRUE(ini.ReadBool("Options 1", "Hyvä", false)) << c.name;
    // Kuva is not in the file yet, so this is a real change and forces the rewrite that converts
    // the 8-bit lines.
    ini.WriteBool("Options 1", "Kuva", false);
    EXPECT_EQ(testsupport::readFile(path).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.name;
  }
}

} // namespace
