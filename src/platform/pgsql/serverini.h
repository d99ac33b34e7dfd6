#pragma once
// palvelin.ini: when it is there, the content and the results live on a PostgreSQL
// server. Section [PostgreSQL], key Yhteys: a libpq connection string or URI. It never
// holds a password; libpq's password file, peer or certificate authentication do that.
#include <QString>
#include <optional>

namespace serverini {

QString FileName(); // "palvelin.ini"

// Throws EDatabaseError with a Finnish message when the text is not a connection string
// libpq reads, or when it carries a password in any form (a key, a URI's user:password@,
// a URI parameter). The check reads the string as libpq itself does, so quoting cannot
// hide a password from it.
void CheckConnInfo(const QString &conninfo);

// The connection string of the file at path, checked; none when there is no such file.
// A file without the key, or with a refused string, throws EDatabaseError naming it.
std::optional<QString> Read(const QString &path);

} // namespace serverini
