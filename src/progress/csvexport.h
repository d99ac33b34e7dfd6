#pragma once
// Results as a CSV file that Finnish spreadsheet programs open as they are: UTF-8 with a
// byte order mark, fields separated by semicolons, lines ended by CR LF.
#include "resultsstore.h"

#include <QByteArray>
#include <map>

namespace progress {

// The children's names by id; a result of a child not listed shows its number.
QByteArray ResultsCsv(const std::vector<results::Result> &results, const std::map<qint64, QString> &names);
// One field as written: quoted when it holds a separator, a quote or a line break; a
// leading =, +, - or @ gets an apostrophe so that a spreadsheet does not read a formula.
QString CsvField(const QString &text);
// Writes the whole file or nothing; false with the reason in Finnish.
bool WriteCsv(const QString &path, const QByteArray &bytes, QString *error);

} // namespace progress
