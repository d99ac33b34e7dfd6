#pragma once
// The option profiles of the settings file: the keys of a profile section with their
// defaults and the controls that show them, read and written without a window.
#include <QString>
#include <array>

class TIniFile;

namespace profiles {

enum class Kind { Text, Switch };

struct Key {
  const char *Name;    // UTF-8
  const char *Default; // a switch's is "1" or "0"
  Kind Type;
  const char *Control; // the object name of the control on the options page
};

// The keys of a profile section in the order they are written: the texts, then the switches.
constexpr std::array<Key, 19> Keys{{
    {"Taso", "1", Kind::Text, "ComboBoxTaso"},
    {"Taso 2", "9", Kind::Text, "ComboBoxTaso2"},
    {"Font", "140", Kind::Text, "MaskEditFont"},
    {"Esto", "10", Kind::Text, "MaskEditEsto"},
    {"Arvottavat", "", Kind::Text, "EditArvottavat"},
    {"Isot kirjaimet", "1", Kind::Switch, "CheckBoxIsotkirjaimet"},
    {"Tietokanta", "1", Kind::Switch, "CheckBoxTietokanta"},
    {"Kuva", "1", Kind::Switch, "CheckBoxKuva"},
    {"Ääni", "1", Kind::Switch, "CheckBoxAani"},
    {"Sana", "1", Kind::Switch, "CheckBoxSana"},
    {"Iso kirjain", "1", Kind::Switch, "CheckBoxIsoKirjain"},
    {"Pieni kirjain", "1", Kind::Switch, "CheckBoxPieniKirjain"},
    {"Kuva 2", "1", Kind::Switch, "CheckBoxKuva2"},
    {"Ääni 2", "1", Kind::Switch, "CheckBoxAani2"},
    {"Sana 2", "1", Kind::Switch, "CheckBoxSana2"},
    {"Iso kirjain 2", "1", Kind::Switch, "CheckBoxIsokirjain2"},
    {"Pieni kirjain 2", "1", Kind::Switch, "CheckBoxPieniKirjain2"},
    {"Kysymys", "1", Kind::Switch, "CheckBoxKysymys"},
    {"Hyvä", "1", Kind::Switch, "CheckBoxHyva"},
}};

// One key's value: the text of a text key, the state of a switch.
struct Value {
  QString Text;
  bool On = false;
  bool operator==(const Value &) const = default;
};
using Profile = std::array<Value, Keys.size()>;

QString KeyName(const Key &key);

// The table's defaults, as a missing section reads.
Profile Defaults();
// A missing key reads as its default; values are not validated.
Profile Read(const TIniFile &ini, const QString &section);
// Each key in table order, texts as they stand; a failed write raises the settings
// file's error and leaves the keys after it unwritten.
void Write(TIniFile &ini, const QString &section, const Profile &profile);

// The two switches that are no part of a profile, in their own section.
extern const QString OptionsSection; // "Options"
extern const QString QuizSwitchKey;  // "Välilyönti arpoo"
extern const QString CDKey;          // "CD-soitin"
extern const QString ChildModeKey;   // "Lapsitila"

// The quiz profile's switch that weighs the draw by a child's answers: no part of the
// table, so the free drill's profile never gets it. Missing reads as off, and an off
// switch is only written over one already there, so the file stays as it was unless
// the switch was ever used.
extern const QString HardLettersKey; // "Vaikeat"
bool ReadHardLetters(const TIniFile &ini, const QString &section);
void WriteHardLetters(TIniFile &ini, const QString &section, bool on);

// The profile of the quiz or of the free drill; the page always shows the one in force.
QString SectionFor(bool quiz);

} // namespace profiles
