// The settings file as any bytes: every read, and a write that must leave every other
// value as it read before.
#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <cstdlib>

namespace {

// Section and key are folded to upper case and the first spelling met wins, so Font and FONT count
// as one entry and two snapshots can be compared.
QMap<QPair<QString, QString>, QString> everything(const TIniFile &ini) {
  QMap<QPair<QString, QString>, QString> all;
  for (const QString &section : ini.ReadSections())
    for (const QString &key : ini.ReadSection(section))
      if (!all.contains({section.toUpper(), key.toUpper()}))
        all.insert({section.toUpper(), key.toUpper()}, ini.ReadString(section, key, QStringLiteral("\x01")));
  return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One directory serves the whole run; each input overwrites the same file.
  static QTemporaryDir dir(QStringLiteral("/dev/shm/fuzz-inifile-XXXXXX"));
  const QString path = dir.filePath(QStringLiteral("tavri.ini"));
  {
    // The inner block closes the file, so its bytes are written out before TIniFile reads them.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char *>(data), qint64(size));
  }
  TIniFile ini(path);
  const auto before = everything(ini);
  int v = 0;
  ini.ReadInteger(QStringLiteral("Options 1"), QStringLiteral("Font"), 140);
  TIniFile::ParseInteger(ini.ReadString(QStringLiteral("Options"), QStringLiteral("CD-soitin"), QString()), v);

  try {
    ini.WriteString(QStringLiteral("Options 1"), QStringLiteral("Hyvä"), QStringLiteral("ääni"));
  } catch (const EIniFileException &) {
    // A refused write leaves nothing to compare.
    return 0;
  }
  if (ini.ReadString(QStringLiteral("options 1"), QStringLiteral("HYVÄ"), QString()) != QStringLiteral("ääni"))
    std::abort();
  auto after = everything(ini);
  // The key just written may differ from before, so it is left out on both sides.
  after.remove({QStringLiteral("OPTIONS 1"), QStringLiteral("HYVÄ")});
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (it.key() == qMakePair(QStringLiteral("OPTIONS 1"), QStringLiteral("HYVÄ"))) continue;
    // The fallback differs from the \x01 used in everything, so a key that vanished cannot pass as
    // equal.
    if (after.value(it.key(), QStringLiteral("\x02")) != it.value()) std::abort();
  }
  return 0;
}
