// The editor's rules without its window: the number a new entry gets, and which name a
// gesture stores where.
#include "assignment.h"
#include "contenttable.h"
#include "database.h"
#include "numbering.h"
#include "soundname.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>

namespace {

using TDS = TDataSetState;

// --- Numbering ---

struct NewRowCase {
  // Also the suffix of the generated test's name, so it must be unique within the table and hold
  // only letters, digits and underscores, as GoogleTest requires.
  const char *name;
  TDataSetState state;
  const char *nro, *letter;
  // An empty optional means two things at once: the row keeps what it has, and the lookup for the
  // highest number must not have been called.
  std::optional<int> expected; // with the letter's highest number 7
};

// GoogleTest finds this by argument type and shows the case name in its output; without it the
// struct would be printed as raw bytes. It must stay in the struct's namespace to be found.
void PrintTo(const NewRowCase &c, std::ostream *os) { *os << c.name; }

class NumberForNewRow : public ::testing::TestWithParam<NewRowCase> {};

TEST_P(NumberForNewRow, OnlyANewRowWithALetterAndNoNumber) {
  const NewRowCase &c = GetParam();
  QStringList asked;
  // Stands in for the database lookup and records each letter asked for. It answers 7 whatever the
  // letter, so the one numbered case must come out as 7 + 1 = 8.
  const auto max = [&](const QString &letter) {
    asked << letter;
    return 7;
  };
  EXPECT_EQ(numbering::NumberForNewRow(c.state, QString::fromUtf8(c.nro), QString::fromUtf8(c.letter), max),
            c.expected);
  // The database is read only for a row that gets a number, and for its letter.
  EXPECT_EQ(asked, c.expected ? QStringList{QString::fromUtf8(c.letter)} : QStringList{});
}

// The first case meets every condition, and each later one breaks just one of them: a number
// already there, no letter, or a state other than insert.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberForNewRow,
    ::testing::Values(NewRowCase{"new_row_gets_the_next", TDS::dsInsert, "", "K", 8},
                      NewRowCase{"number_typed_first_stays", TDS::dsInsert, "5", "K", std::nullopt},
                      NewRowCase{"no_letter_yet", TDS::dsInsert, "", "", std::nullopt},
                      NewRowCase{"stored_row_being_edited_is_never_renumbered", TDS::dsEdit, "", "K", std::nullopt},
                      NewRowCase{"browsing", TDS::dsBrowse, "", "K", std::nullopt},
                      NewRowCase{"closed_list", TDS::dsInactive, "", "K", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// A content table of a few letters, and the queries the editor has on it.
class NumberingOnTheTable : public ::testing::Test {
protected:
  // Writes the table through SQLite directly, closes that handle, and only then sets up the
  // queries under test. The connection string names tavri.mdb while the data lies in tavri.db in
  // the same folder, so the tests also depend on the connection finding the one from the other.
  void SetUp() override {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(tmp.path("tavri.db").toUtf8().constData(), &db), SQLITE_OK);
    // Letters are chosen for the lookups: K has a gap between 2 and 7, so counting rows would give
    // 3 rather than 7. A and B end in halves to show the rounding, and Ä tests a letter outside
    // ASCII.
    const QString sql = contenttable::CreateStatement() + QStringLiteral(";") +
                        QString::fromUtf8("INSERT INTO Tavri VALUES('K',1,'','','KISSA'),('K',2,'','','KALA'),"
                                          "('K',7,'','','KOIRA'),('A',1,'','','AUTO'),('A',2.5,'','','AAVE'),"
                                          "('B',3.5,'','','BANAANI'),('Ä',1,'','','ÄITI');");
    // SQLite allocates the message only on an error, and sqlite3_free accepts null, so the call
    // below needs no check.
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    conn.ConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + tmp.path() +
                            QStringLiteral("\\tavri.mdb;Persist Security Info=False");
    // The query needs its connection before PrepareMaxQuery fills in the statement and hands back
    // the field that Max reads later.
    max.Connection = &conn;
    maxField = numbering::PrepareMaxQuery(max);
    rows.Connection = &conn;
    // Selects the K rows only, numbered 1, 2 and 7. The last part of the stored-row test relies on
    // the first of them having number 1.
    rows.SQL() << QStringLiteral("select * from Tavri where Kirjain = \"K\"");
    // The fields are declared before Open. Only the letter and number fields are kept, since no
    // test reads the other three; the fixture holds plain pointers and deletes none of them.
    kirjain = contenttable::Declare(rows, contenttable::Kirjain);
    nro = contenttable::Declare(rows, contenttable::Nro);
    contenttable::Declare(rows, contenttable::Aani);
    contenttable::Declare(rows, contenttable::Kuva);
    contenttable::Declare(rows, contenttable::Sana);
    rows.Open();
  }
  // Usable only after SetUp has set maxField, which is dereferenced without a check.
  int Max(const QString &letter) { return numbering::MaxNro(max, *maxField, letter); }
  // What the window does when a column of the row is left.
  void LeaveColumn() {
    // The row's state and both texts are read afresh on each call. The lookup goes in as a
    // function, so the query runs only when the rule decides that a number is needed.
    const auto n = numbering::NumberForNewRow(rows.State(), nro->AsString(), kirjain->AsString(),
                                              [this](const QString &l) { return Max(l); });
    // With no number the field is not touched at all, so a typed number or an empty field stays as
    // it was.
    if (n) nro->SetAsInteger(*n);
  }

  // Members are destroyed in reverse order of declaration: the queries first, then the connection
  // they point to, and the folder with the database file last. Keep this order when adding
  // members.
  testsupport::TempDir tmp;
  TConnection conn;
  TQuery max, rows;
  TField *maxField = nullptr, *kirjain = nullptr, *nro = nullptr;
};

// Covers upper and lower case, a letter without entries, which gives 0, and halves. Both halves
// are needed: rounding up would turn 2.5 into 3, and cutting off would turn 3.5 into 3.
TEST_F(NumberingOnTheTable, HighestNumberOfALetter) {
  struct Case {
    const char *letter;
    int expected;
  } cases[] = {
      {"K", 7}, {"k", 7}, {"Ä", 1}, {"ä", 1}, {"Ö", 0}, {"A", 2}, // 2.5 halves to even
      {"B", 4},                                                   // 3.5 too
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(Max(QString::fromUtf8(c.letter)), c.expected);
    // The query stays open with its letter until the next call.
    EXPECT_TRUE(max.Active());
    // The parameter holds the letter as it was passed, so for "k" it is still "k" even though the
    // K rows were matched.
    EXPECT_EQ(max.ParamValue(0).toString(), QString::fromUtf8(c.letter));
  }
  // After all the lookups the statement is still the original text: letters travel as a parameter
  // and are never written into the SQL.
  EXPECT_EQ(max.SQL(), QStringList{numbering::MaxStatement});
  EXPECT_TRUE(max.ReadOnlyStatement);
}

// Runs the numbering against a real data set, where NumberForNewRow above was given plain values.
// Each case inserts a row, fills in what the user typed, leaves a column twice and cancels.
TEST_F(NumberingOnTheTable, ANewRowIsNumberedOnceAndAStoredRowNever) {
  struct Case {
    const char *name;
    // Null leaves the field untouched, which is not the same as setting it to an empty string.
    const char *letter;   // nullptr: none typed
    const char *typedNro; // nullptr: none typed
    // The highest number after rounding, plus one: for A, 2.5 becomes 2 and the new row gets 3;
    // for Ö there is nothing, so 0 gives 1.
    const char *expected; // Nro's text afterwards
  } cases[] = {
      {"letter with no entries", "Ö", nullptr, "1"},
      {"highest 7", "K", nullptr, "8"},
      {"highest 2.5 rounds to even", "A", nullptr, "3"},
      {"small letter counts as capital", "k", nullptr, "8"},
      {"number typed first", "K", "5", "5"},
      {"no letter", nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rows.Insert();
    if (c.letter) kirjain->SetAsString(QString::fromUtf8(c.letter));
    if (c.typedNro) nro->SetAsString(QString::fromUtf8(c.typedNro));
    LeaveColumn();
    EXPECT_EQ(nro->AsString(), QString::fromUtf8(c.expected));
    // Leaving another column again changes nothing.
    LeaveColumn();
    EXPECT_EQ(nro->AsString(), QString::fromUtf8(c.expected));
    // Drops the new row without storing it, so the table is the same for every case. If the K row
    // numbered 8 were stored, the later "k" case would get 9.
    rows.Cancel();
  }
  // A stored row whose number is cleared keeps it empty; browsing touches nothing.
  rows.First();
  // The letter is K and the number is now empty, just as in a new row, so the edit state alone is
  // what keeps the number from being filled in.
  rows.Edit();
  nro->Clear();
  LeaveColumn();
  EXPECT_EQ(nro->AsString(), "");
  rows.Cancel();
  LeaveColumn();
  EXPECT_EQ(rows.State(), TDS::dsBrowse);
  // Cancel has undone the Clear, so the stored number shows again.
  EXPECT_EQ(nro->AsString(), "1");
}

// --- Assignment ---

using assignment::Gesture;
using assignment::Kind;
using assignment::Plan;
using assignment::Source;
using assignment::Target;

// "move sound=a.wav picture=- preview=a.wav"
std::string Describe(const Plan &p) {
  // Quotes keep two outcomes apart: "" means an empty name is stored and so clears the field,
  // while a bare dash means the field is left alone.
  auto part = [](const std::optional<QString> &v) { return v ? '"' + v->toStdString() + '"' : std::string("-"); };
  return std::string(p.moveToPointer ? "move " : "stay ") + "sound=" + part(p.sound) + " picture=" + part(p.picture) +
         " preview=" + part(p.preview);
}

// One user action on a list or name field, the state of the row it meets, and the plan expected
// from it.
struct GestureCase {
  const char *name;
  Gesture gesture;
  Kind kind;
  TDataSetState state;
  bool replace;     // the switch
  bool rowHasNames; // the row holds a sound and a picture already
  // An asterisk is the mark for no name. An empty string is a real value that may be stored.
  const char *file; // selected, or the name field's text for the arrow
  // Compared as text with what Describe returns, so the order of the parts, the spaces and the
  // quotes must match exactly.
  const char *plan;
};

void PrintTo(const GestureCase &c, std::ostream *os) { *os << c.name; }

class GestureRules : public ::testing::TestWithParam<GestureCase> {};

TEST_P(GestureRules, StoreAndPreview) {
  const GestureCase &c = GetParam();
  assignment::Situation s;
  s.state = c.state;
  s.replace = c.replace;
  // Sets both names, so a case can also show that a sound gesture leaves the picture alone and the
  // other way round. Otherwise the situation keeps its default names.
  if (c.rowHasNames) {
    s.rowSound = QStringLiteral("kissa.wav");
    s.rowPicture = QStringLiteral("kissa.bmp");
  }
  EXPECT_EQ(Describe(assignment::ForGesture(c.gesture, c.kind, s, QString::fromUtf8(c.file))), c.plan);
}

constexpr auto B = TDS::dsBrowse, E = TDS::dsEdit, I = TDS::dsInsert;
constexpr auto Dbl = Gesture::DoubleClick, Ent = Gesture::Enter, Arr = Gesture::Arrow;
constexpr auto Snd = Kind::Sound, Pic = Kind::Picture;

// Only a double click heeds a stored name and the switch: sound_enter_edit and sound_arrow_browse
// overwrite one with the switch off. No gesture moves to another row, so each plan begins with
// "stay".
INSTANTIATE_TEST_SUITE_P(
    Cases, GestureRules,
    ::testing::Values(
        // A double click stores into an empty field in any state, and plays the sound.
        GestureCase{"sound_dblclick_browse", Dbl, Snd, B, false, false, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=\"k.wav\""},
        GestureCase{"sound_dblclick_edit", Dbl, Snd, E, false, false, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=\"k.wav\""},
        GestureCase{"sound_dblclick_insert", Dbl, Snd, I, false, false, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=\"k.wav\""},
        GestureCase{"sound_dblclick_keeps_a_stored_name", Dbl, Snd, B, false, true, "k.wav",
                    "stay sound=- picture=- preview=\"k.wav\""},
        GestureCase{"sound_dblclick_replaces_with_the_switch", Dbl, Snd, B, true, true, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=\"k.wav\""},
        GestureCase{"sound_dblclick_no_name_mark", Dbl, Snd, B, false, false, "*",
                    "stay sound=- picture=- preview=\"*\""},
        GestureCase{"picture_dblclick_browse", Dbl, Pic, B, false, false, "k.bmp",
                    "stay sound=- picture=\"k.bmp\" preview=-"},
        GestureCase{"picture_dblclick_insert", Dbl, Pic, I, false, false, "k.bmp",
                    "stay sound=- picture=\"k.bmp\" preview=-"},
        GestureCase{"picture_dblclick_keeps_a_stored_name", Dbl, Pic, E, false, true, "k.bmp",
                    "stay sound=- picture=- preview=-"},
        GestureCase{"picture_dblclick_replaces_with_the_switch", Dbl, Pic, B, true, true, "k.bmp",
                    "stay sound=- picture=\"k.bmp\" preview=-"},
        // Enter stores only into a row being edited; otherwise it previews a sound.
        GestureCase{"sound_enter_browse", Ent, Snd, B, false, false, "k.wav",
                    "stay sound=- picture=- preview=\"k.wav\""},
        GestureCase{"sound_enter_edit", Ent, Snd, E, false, true, "k.wav", "stay sound=\"k.wav\" picture=- preview=-"},
        GestureCase{"sound_enter_insert", Ent, Snd, I, false, false, "k.wav",
                    "stay sound=- picture=- preview=\"k.wav\""},
        GestureCase{"sound_enter_edit_no_selection", Ent, Snd, E, false, true, "",
                    "stay sound=\"\" picture=- preview=-"},
        GestureCase{"picture_enter_browse", Ent, Pic, B, false, false, "k.bmp", "stay sound=- picture=- preview=-"},
        GestureCase{"picture_enter_edit", Ent, Pic, E, false, true, "k.bmp",
                    "stay sound=- picture=\"k.bmp\" preview=-"},
        GestureCase{"picture_enter_insert", Ent, Pic, I, false, false, "k.bmp", "stay sound=- picture=- preview=-"},
        GestureCase{"picture_enter_edit_no_selection", Ent, Pic, E, false, true, "",
                    "stay sound=- picture=\"\" preview=-"},
        // The arrow stores the name field's text in any state, even an empty one.
        GestureCase{"sound_arrow_browse", Arr, Snd, B, false, true, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=-"},
        GestureCase{"sound_arrow_insert", Arr, Snd, I, false, false, "k.wav",
                    "stay sound=\"k.wav\" picture=- preview=-"},
        GestureCase{"sound_arrow_empty", Arr, Snd, B, false, true, "", "stay sound=\"\" picture=- preview=-"},
        GestureCase{"sound_arrow_no_name_mark", Arr, Snd, B, false, true, "*", "stay sound=- picture=- preview=-"},
        GestureCase{"picture_arrow_browse", Arr, Pic, B, false, true, "k.bmp",
                    "stay sound=- picture=\"k.bmp\" preview=-"},
        GestureCase{"picture_arrow_no_name_mark", Arr, Pic, E, false, false, "*", "stay sound=- picture=- preview=-"}),
    [](const auto &info) { return std::string(info.param.name); });

// Holds the same sources that NameOf handles. A new one must be added here by hand, or the test of
// all target and source pairs passes over it unnoticed.
const Source kSources[] = {Source::Other,       Source::SoundList,   Source::SoundName,
                           Source::PictureList, Source::PictureName, Source::Picture};

// There is no default case, so a compiler that checks enum switches can warn when a source is
// missing. The last return serves values outside the enum.
const char *NameOf(Source s) {
  switch (s) {
  case Source::Other:
    return "other control";
  case Source::SoundList:
    return "sound list";
  case Source::SoundName:
    return "sound name";
  case Source::PictureList:
    return "picture list";
  case Source::PictureName:
    return "picture name";
  case Source::Picture:
    return "picture";
  }
  return "?";
}

// Tries each of the three targets with each of the six sources, 18 pairs in all, so refusals are
// checked as well as acceptances.
TEST(DropRules, WhichTargetTakesWhichSource) {
  struct Row {
    Target target;
    const char *name;
    bool sound, picture; // takes the sound sources, the picture sources
  } rows[] = {
      {Target::SoundField, "sound field", true, false},
      {Target::PictureField, "picture field", false, true},
      {Target::Grid, "grid", true, true},
  };
  for (const Row &r : rows) {
    for (Source s : kSources) {
      SCOPED_TRACE(std::string(r.name) + " <- " + NameOf(s));
      const bool sound = s == Source::SoundList || s == Source::SoundName;
      const bool picture = s == Source::PictureList || s == Source::PictureName || s == Source::Picture;
      EXPECT_EQ(assignment::IsSoundSource(s), sound);
      EXPECT_EQ(assignment::IsPictureSource(s), picture);
      // A picture name over the sound field, for example, is a picture source, but that row has
      // picture false, so a refusal is expected. Source::Other is neither kind and is refused
      // everywhere.
      EXPECT_EQ(assignment::Accepts(r.target, s), (sound && r.sound) || (picture && r.picture));
    }
  }
}

TEST(DropRules, NamesTheSourcesCarry) {
  // Four different values, selected and typed for each kind, so that any mix-up between them shows
  // in the result.
  const assignment::Names names{"valittu.wav", "kirjoitettu.wav", "valittu.bmp", "kirjoitettu.bmp"};
  struct Row {
    Source source;
    const char *sound, *picture;
  } rows[] = {
      {Source::SoundList, "valittu.wav", "*"},
      {Source::SoundName, "kirjoitettu.wav", "*"},
      {Source::PictureList, "*", "valittu.bmp"},
      {Source::PictureName, "*", "kirjoitettu.bmp"},
      {Source::Picture, "*", "kirjoitettu.bmp"}, // the picture shown carries its name field's text
      {Source::Other, "*", "*"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(NameOf(r.source));
    EXPECT_EQ(assignment::SoundNameOf(r.source, names), r.sound);
    EXPECT_EQ(assignment::PictureNameOf(r.source, names), r.picture);
  }
  // Windows allows no asterisk in a file name, so the mark cannot collide with a real one. An
  // empty name is storable because that is how a field is emptied.
  EXPECT_FALSE(assignment::Storable("*"));
  EXPECT_TRUE(assignment::Storable(""));
}

// Only pairs that Accepts allows are tried here. ForDrop is given neither the row's names nor the
// switch, so a drop cannot depend on them, and none of these plans previews the sound.
TEST(DropRules, WhatADropStores) {
  const assignment::Names names{"valittu.wav", "kirjoitettu.wav", "valittu.bmp", "kirjoitettu.bmp"};
  struct Row {
    const char *name;
    Target target;
    Source source;
    const char *plan;
  } rows[] = {
      {"sound list on the sound field", Target::SoundField, Source::SoundList,
       "stay sound=\"valittu.wav\" picture=- preview=-"},
      {"sound name on the sound field", Target::SoundField, Source::SoundName,
       "stay sound=\"kirjoitettu.wav\" picture=- preview=-"},
      {"picture list on the picture field", Target::PictureField, Source::PictureList,
       "stay sound=- picture=\"valittu.bmp\" preview=-"},
      {"picture itself on the picture field", Target::PictureField, Source::Picture,
       "stay sound=- picture=\"kirjoitettu.bmp\" preview=-"},
      // On the grid the row under the pointer takes the name of the source's kind.
      {"sound list on the grid", Target::Grid, Source::SoundList, "move sound=\"valittu.wav\" picture=- preview=-"},
      {"picture name on the grid", Target::Grid, Source::PictureName,
       "move sound=- picture=\"kirjoitettu.bmp\" preview=-"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Describe(assignment::ForDrop(r.target, r.source, names)), r.plan);
  }
}

// --- The name proposed for a saved sound ---

TEST(SoundName, AWordAsAFileName) {
  // Forbidden characters inside a word become one underscore each, so the ">|" in the third such
  // case gives two, while those at the ends vanish. The underscore added to a device name does
  // stay at the end. Only whole device names count: "console" and "com10" pass unchanged.
  struct Case {
    const char *word, *name;
  } cases[] = {
      {"KISSA", "kissa"},
      {"ÄITI", "äiti"},
      {"Åland", "åland"},
      {"kaksi kirjainta", "kaksi kirjainta"},
      {"\"lainaus\"", "lainaus"}, // quotes Windows forbids; none left at the ends
      {"A/B:C*D?", "a_b_c_d"},    // separators and wildcards
      {"<x>|y\\z", "x__y_z"},
      {"tab\there", "tab_here"}, // control characters
      {" ..piste. ", "piste"},   // blanks and dots at the ends
      {"CON", "con_"},           // device names of Windows
      {"lpt9", "lpt9_"},
      {"Nul", "nul_"},
      {"console", "console"},
      {"com10", "com10"},
      {"ŒUVRE", "œuvre"},                  // in the code page of stored names
      {"Ωmega", "mega"},                   // not in it
      {"kissa \xF0\x9F\x98\x80", "kissa"}, // nor is an emoji
      {"", ""},
      {" . ", ""},
      {"???", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(soundname::SafeFileName(QString::fromUtf8(c.word)), QString::fromUtf8(c.name)) << c.word;
}

TEST(SoundName, WhatTheSaveDialogProposes) {
  struct Case {
    const char *typed, *rowSound, *rowWord, *proposed;
  } cases[] = {
      {"oma", "kissa.wav", "KISSA", "oma"},
      {"oma.wav", "", "KALA", "oma.wav"},
      {"", "kissa.wav", "KISSA", "kissa.wav"},
      {" ", "kissa.wav", "KISSA", "kissa.wav"},
      {"", "", "KALA", "kala.wav"},
      {" ", "", "ÄITI", "äiti.wav"},
      {"", " ", "KALA", "kala.wav"}, // a blank names no sound
      {"", "", "", ""},
      {"", "", "???", ""},
  };
  // The failure message puts each input in quotes, so that a blank can be told from an empty
  // string.
  for (const auto &c : cases)
    EXPECT_EQ(
        soundname::Proposed(QString::fromUtf8(c.typed), QString::fromUtf8(c.rowSound), QString::fromUtf8(c.rowWord)),
        QString::fromUtf8(c.proposed))
        << '"' << c.typed << "\" \"" << c.rowSound << "\" \"" << c.rowWord << '"';
}

} // namespace
