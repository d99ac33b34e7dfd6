#pragma once
// The content database: the table Tavri in an SQLite file, rows in the list's order.
#include "wordlist.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Writes a new database at path (which must not exist) holding the entries. Returns an
// empty text, or what went wrong.
QString WriteContentDatabase(const QString &path, const QList<WordEntry> &entries);

// Copies a database, with whatever its journal still holds, into a single new file.
QString CopyDatabase(const QString &from, const QString &to);

// What the table will hold, as bytes that change whenever any stored value changes.
QByteArray DatabaseKey(const QList<WordEntry> &entries);
