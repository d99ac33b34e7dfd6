#pragma once
// The school administrator's tool: makes the server ready, copies content to and from
// it, and tells what it holds. Each command throws EDatabaseError with a Finnish message.
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace pgsql {
class Connection;
}

namespace admin {

// Exit statuses of the tool.
constexpr int Ok = 0, Failed = 1, Usage = 2;

void Create(pgsql::Connection &c, QTextStream &out);
// From a tavri.db or a tavri.mdb (told apart by their contents), in one transaction;
// refused when the server holds content already, unless replace.
void Import(pgsql::Connection &c, const QString &file, bool replace, QTextStream &out);
// Into a new tavri.db, which appears whole or not at all; an existing file is never
// written over.
void Export(pgsql::Connection &c, const QString &file, QTextStream &out);
void Status(pgsql::Connection &c, QTextStream &out);

QString Help();
// The whole tool: its arguments without the program's name; messages go to err.
int Run(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace admin
