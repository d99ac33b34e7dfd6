// The option profiles over a settings file, without a window: the keys, their defaults,
// what reading and writing make of them.
#include "profiles.h"

#include "exceptions.h"
#include "inifile.h"
#include "testsupport.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace profiles;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A profile of no default value anywhere.
Profile otherProfile() {
  Profile p = Defaults();
  p[0].Text = "2";
  p[1].Text = "12";
  p[2].Text = "14 ";
  p[3].Text = "5  ";
  p[4].Text = QStringLiteral("KÄ");
  // From index 5 the entries are switches, set in turn: 5 off, 6 on, 7 off. A value stored under
  // its neighbour's key would be noticed.
  for (size_t i = 5; i < p.size(); ++i) p[i].On = i % 2 == 0;
  return p;
}

// Looks keys up by name, so that the tests do not depend on places in the table. An unknown name
// is recorded as a failure and gives 0, which is still a valid index for the caller.
size_t indexOf(const char *name) {
  for (size_t i = 0; i < Keys.size(); ++i)
    if (KeyName(Keys[i]) == QString::fromUtf8(name)) return i;
  ADD_FAILURE() << "no key " << name;
  return 0;
}

class Profiles : public ::testing::Test {
protected:
  testsupport::TempDir tmp;
  QString file() const { return tmp.path("tavri.ini"); }
};

} // namespace

// A missing file reads as the defaults. Here Esto is stored as "10" without a blank: the padding
// comes from the form's fields, not from the profile.
TEST_F(Profiles, DefaultsAreWrittenInTableOrder) {
  TIniFile ini(file());
  EXPECT_EQ(Read(ini, "Options 1"), Defaults()); // no file yet
  Write(ini, "Options 1", Defaults());
  EXPECT_EQ(readFile(file()), "[Options 1]\r\n"
                              "Taso=1\r\n"
                              "Taso 2=9\r\n"
                              "Font=140\r\n"
                              "Esto=10\r\n"
                              "Arvottavat=\r\n"
                              "Isot kirjaimet=1\r\n"
                              "Tietokanta=1\r\n"
                              "Kuva=1\r\n"
                              "\xC4\xE4ni=1\r\n"
                              "Sana=1\r\n"
                              "Iso kirjain=1\r\n"
                              "Pieni kirjain=1\r\n"
                              "Kuva 2=1\r\n"
                              "\xC4\xE4ni 2=1\r\n"
                              "Sana 2=1\r\n"
                              "Iso kirjain 2=1\r\n"
                              "Pieni kirjain 2=1\r\n"
                              "Kysymys=1\r\n"
                              "Hyv\xE4=1\r\n");
}

TEST_F(Profiles, ASectionReadsBackWhatWasWrittenAndLeavesTheOtherAlone) {
  // The other section holds a single key, so any key that slipped into it from the write below
  // would show.
  writeFile(file(), "[Options 1]\r\nTaso=3\r\n");
  TIniFile ini(file());
  Write(ini, "Options 2", otherProfile());
  const Profile back = Read(ini, "Options 2");
  for (size_t i = 0; i < Keys.size(); ++i) {
    SCOPED_TRACE(Keys[i].Name);
    if (Keys[i].Type == Kind::Text)
      // Blanks around a value are not kept by the file: "14 " reads as "14".
      EXPECT_EQ(back[i].Text, otherProfile()[i].Text.trimmed());
    else
      EXPECT_EQ(back[i].On, otherProfile()[i].On);
  }
  EXPECT_TRUE(readFile(file()).contains("Font=14 \r\nEsto=5  \r\n")); // written as the fields read
  // What [Options 1] does not store is filled in from the defaults, and its 3 is still there.
  Profile first = Defaults();
  first[0].Text = "3";
  EXPECT_EQ(Read(ini, "Options 1"), first);
}

TEST_F(Profiles, TextValuesAsStored) {
  // Present and empty is empty, not the default; nothing is validated or changed.
  writeFile(file(), "[Options 1]\r\nTaso=\r\nTaso 2=9 or 1=1\r\nArvottavat=k\xC4\r\nEsto=5\r\n");
  const Profile p = Read(TIniFile(file()), "Options 1");
  EXPECT_EQ(p[indexOf("Taso")].Text, "");
  EXPECT_EQ(p[indexOf("Taso 2")].Text, "9 or 1=1");
  EXPECT_EQ(p[indexOf("Arvottavat")].Text, QStringLiteral("kÄ"));
  EXPECT_EQ(p[indexOf("Esto")].Text, "5");
  EXPECT_EQ(p[indexOf("Font")].Text, "140");
}

// A number is on unless it is zero, and "$0" is a hexadecimal zero. Text that is no number, and
// empty text, give the default, which is on for these switches; the CD switch, off by default,
// reads the same texts as off.
TEST_F(Profiles, SwitchValuesAsStored) {
  const struct {
    const char *stored;
    bool on;
  } cases[] = {{"kyllä", true}, {"", true},    {"2", true},  {"-1", true},
               {"0x1", true},   {"$0", false}, {"0", false}, {" 1 ", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    writeFile(file(), QByteArray("[Options 1]\r\nKuva=") + c.stored + "\r\n");
    const Profile p = Read(TIniFile(file()), "Options 1");
    EXPECT_EQ(p[indexOf("Kuva")].On, c.on);
    // The key with the longer name is missing from the file and keeps its default, so a stored 0
    // for "Kuva" does not spill over to it.
    EXPECT_TRUE(p[indexOf("Kuva 2")].On);
  }
}

TEST_F(Profiles, AWriteThatFailsRaisesTheFilesErrorAndKeepsIt) {
  const QByteArray big = "[Options 1]\r\nTaso=6\r\n" + QByteArray(TIniFile::MaxFileSize, ';');
  writeFile(file(), big);
  TIniFile ini(file());
  EXPECT_THROW(Write(ini, "Options 1", otherProfile()), EIniFileException);
  EXPECT_EQ(readFile(file()), big);
  // Read through the same object that failed to write: it gives the 6 from the file, not the 2
  // that was refused.
  EXPECT_EQ(Read(ini, "Options 1")[0].Text, "6");

  ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.ini"));
  TIniFile folder(tmp.path("folder.ini"));
  try {
    Write(folder, "Options 1", Defaults());
    ADD_FAILURE() << "no error";
  } catch (const EIniFileException &e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + tmp.path("folder.ini"));
  }
  // Reading a folder raises nothing and gives the defaults; only writing to it is an error.
  EXPECT_EQ(Read(folder, "Options 1"), Defaults());
}
