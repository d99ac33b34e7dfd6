/*
 * Reads the server's connection string from an ini file and refuses one that libpq cannot parse or
 * that holds a password. Read passes the string through CheckConnInfo before returning it, and
 * puts the file's path before any complaint.
 */
#include "serverini.h"
#include "exceptions.h"
#include "inifile.h"

#include <QFileInfo>
#include <libpq-fe.h>

namespace serverini {

QString FileName() { return QStringLiteral("palvelin.ini"); }

void CheckConnInfo(const QString &conninfo) {
  char *error = nullptr;
  PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
  if (!options) {
    const QString why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("muisti loppui");
    // Freed only after its text is copied; it is null when memory ran out.
    PQfreemem(error);
    throw EDatabaseError(QStringLiteral("Palvelimen yhteystieto ei kelpaa: %1").arg(why));
  }
  bool password = false;
  // The array lists every option libpq knows and ends at a null keyword. An option that the string
  // leaves out has a null val, so even an empty password counts as given.
  for (PQconninfoOption *o = options; o->keyword; ++o)
    if (qstrcmp(o->keyword, "password") == 0 && o->val) password = true;
  PQconninfoFree(options);
  if (password)
    throw EDatabaseError(QStringLiteral(
        "Palvelimen yhteystiedossa on salasana. Salasanaa ei kirjoiteta yhteystietoon: poista se ja "
        "käytä PostgreSQL:n salasanatiedostoa (.pgpass), peer-tunnistusta tai varmennetta."));
}

std::optional<QString> Read(const QString &path) {
  if (!QFileInfo::exists(path)) return std::nullopt;
  const TIniFile ini(path);
  const QString conninfo = ini.ReadString(QStringLiteral("PostgreSQL"), QStringLiteral("Yhteys"), QString());
  if (conninfo.isEmpty())
    throw EDatabaseError(
        QStringLiteral("Tiedostossa %1 ei ole palvelimen yhteystietoa (osio [PostgreSQL], avain Yhteys).").arg(path));
  try {
    CheckConnInfo(conninfo);
  } catch (const EDatabaseError &e) {
    throw EDatabaseError(QStringLiteral("%1: %2").arg(path, e.Message()));
  }
  return conninfo;
}

} // namespace serverini
