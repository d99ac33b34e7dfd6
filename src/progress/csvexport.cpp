/*
 * Turns recorded results into CSV text and puts it in a file. ResultsCsv makes one row per result,
 * passing free text through CsvField, and WriteCsv then stores the finished bytes, so the text can
 * be made without touching the disk.
 */
#include "csvexport.h"

#include <QSaveFile>

namespace progress {

QString CsvField(const QString &text) {
  QString t = text;
  // The apostrophe goes in before the quoting and so ends up inside the quotes: =1;2 becomes
  // "'=1;2".
  if (!t.isEmpty() && QStringLiteral("=+-@\t\r").contains(t.at(0))) t.prepend(QLatin1Char('\''));
  if (t.contains(QLatin1Char(';')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n')) ||
      t.contains(QLatin1Char('\r'))) {
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    t = QLatin1Char('"') + t + QLatin1Char('"');
  }
  return t;
}

QByteArray ResultsCsv(const std::vector<results::Result> &results, const std::map<qint64, QString> &names) {
  QString out = QStringLiteral("Lapsi;Aika;Tila;Kirjain;Vastaus;Oikein;Kesto_ms;Id\r\n");
  for (const results::Result &r : results) {
    QString child;
    if (r.Child == results::Anonymous)
      child = QStringLiteral("nimetön");
    else if (const auto it = names.find(r.Child); it != names.end())
      child = it->second;
    else
      child = QStringLiteral("lapsi %1").arg(r.Child);
    const QStringList fields{CsvField(child),
                             CsvField(r.Time),
                             results::ModeName(r.Mode),
                             CsvField(r.Letter),
                             CsvField(r.Answer),
                             r.Right ? QString::number(*r.Right ? 1 : 0) : QString(),
                             QString::number(r.DurationMs),
                             CsvField(r.Id)};
    out += fields.join(QLatin1Char(';')) + QStringLiteral("\r\n");
  }
  return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

bool WriteCsv(const QString &path, const QByteArray &bytes, QString *error) {
  // QSaveFile replaces the target only in commit, so a failed write leaves an old file as it was.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    if (error) *error = QStringLiteral("Tiedostoon %1 ei voi kirjoittaa: %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

} // namespace progress
