/*
 * Moves option profiles between the settings file and a Profile array, with the Keys table
 * deciding names, defaults, kinds and order. Position i in a Profile belongs to Keys[i], so
 * Defaults, Read and Write all walk the table by index. The hard-letters switch is handled apart
 * from the table.
 */
#include "profiles.h"

#include "inifile.h"

namespace profiles {

const QString OptionsSection = QStringLiteral("Options");
const QString QuizSwitchKey = QStringLiteral("Välilyönti arpoo");
const QString CDKey = QStringLiteral("CD-soitin");
const QString ChildModeKey = QStringLiteral("Lapsitila");
const QString HardLettersKey = QStringLiteral("Vaikeat");

bool ReadHardLetters(const TIniFile &ini, const QString &section) { return ini.ReadBool(section, HardLettersKey, false); }

void WriteHardLetters(TIniFile &ini, const QString &section, bool on) {
  if (on || ini.ValueExists(section, HardLettersKey)) ini.WriteBool(section, HardLettersKey, on);
}

// The table's names are UTF-8 and some hold letters such as Ä, so another decoding would look up
// different keys.
QString KeyName(const Key &key) { return QString::fromUtf8(key.Name); }

namespace {
QString DefaultText(const Key &key) { return QString::fromUtf8(key.Default); }
bool DefaultOn(const Key &key) { return DefaultText(key) == QLatin1String("1"); }
} // namespace

Profile Defaults() {
  Profile p;
  for (size_t i = 0; i < Keys.size(); ++i) {
    if (Keys[i].Type == Kind::Text)
      p[i].Text = DefaultText(Keys[i]);
    else
      p[i].On = DefaultOn(Keys[i]);
  }
  return p;
}

Profile Read(const TIniFile &ini, const QString &section) {
  // Only the member that fits the key's kind is filled; the other keeps its initial value, so
  // comparing two profiles sees real differences only.
  Profile p;
  for (size_t i = 0; i < Keys.size(); ++i) {
    const Key &k = Keys[i];
    if (k.Type == Kind::Text)
      p[i].Text = ini.ReadString(section, KeyName(k), DefaultText(k));
    else
      p[i].On = ini.ReadBool(section, KeyName(k), DefaultOn(k));
  }
  return p;
}

void Write(TIniFile &ini, const QString &section, const Profile &profile) {
  for (size_t i = 0; i < Keys.size(); ++i) {
    const Key &k = Keys[i];
    if (k.Type == Kind::Text)
      ini.WriteString(section, KeyName(k), profile[i].Text);
    else
      ini.WriteBool(section, KeyName(k), profile[i].On);
  }
}

// The two sections keep separate values under the same key names.
QString SectionFor(bool quiz) { return quiz ? QStringLiteral("Options 2") : QStringLiteral("Options 1"); }

} // namespace profiles
