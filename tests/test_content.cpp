// The sample content laid beside the programs, and the tool that lays it.
#include "ali.h"
#include "database.h"
#include "filenames.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QtEndian>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// TAVURI_RUNDIR is a string literal set by the build, which is why it can be joined to the
// relative part in the next line. cleanPath then folds the ".." away, so kTool is a plain path to
// the folder beside the run folder.
const QString kRunDir = QStringLiteral(TAVURI_RUNDIR);
const QString kTool = QDir::cleanPath(QStringLiteral(TAVURI_RUNDIR "/../content/makecontent"));

// The content is laid when the tool is built; without the tool there is nothing to check.
#define SKIP_WITHOUT_CONTENT()                                                                                         \
  if (!QFileInfo::exists(kTool)) GTEST_SKIP() << "the sample content is not built"

// One row of table Tavri. The level stays a double because column Nro is REAL; an int here would
// cut 1.5 down to 1 and hide it from the whole-number check in TableHoldsEveryLetterInListOrder.
struct Row {
  QString letter, sound, picture, word;
  double level = 0;
};

// Owns one SQLite connection from construction to destruction. Its lifetime matters in the
// relaying test, where the connection has to be closed before the tool runs again. Don't copy it,
// since each copy would close the same handle.
struct Db {
  sqlite3 *db = nullptr;
  // READWRITE without CREATE means a missing database is not quietly made as an empty file. The
  // open result isn't kept; a failure shows up in the first query instead.
  explicit Db(const QString &path) { sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr); }
  ~Db() { sqlite3_close(db); }
  bool exec(const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // Gives the first column of every result row as text. If the statement can't be prepared, the
  // list holds a single "error: ..." string, so a comparison with the expected list fails and
  // prints SQLite's own message.
  QStringList column(const char *sql) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
      return {QStringLiteral("error: %1").arg(sqlite3_errmsg(db))};
    while (sqlite3_step(st) == SQLITE_ROW)
      out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
  // Reads the whole table in rowid order, which is the order of insertion that the list-order test
  // relies on. A failed prepare gives an empty list, so callers assert that it isn't empty before
  // looping over it.
  QList<Row> rows() {
    QList<Row> out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT Kirjain, Nro, \"Ääni\", Kuva, Sana FROM Tavri ORDER BY rowid", -1, &st,
                           nullptr) != SQLITE_OK)
      return out;
    // The index is the position in the SELECT, not in Row: Nro is column 1 but the last member of
    // Row, hence the order 0, 2, 3, 4 and then 1 in the braces below.
    auto text = [&](int i) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))); };
    while (sqlite3_step(st) == SQLITE_ROW) out << Row{text(0), text(2), text(3), text(4), sqlite3_column_double(st, 1)};
    sqlite3_finalize(st);
    return out;
  }
};

// The result of ReadWav. An empty error means a data chunk was read; otherwise the other members
// can't be relied on.
struct Wav {
  QString error;
  // Left implicit on purpose of use: ReadWav returns a bare message in braces and it becomes a Wav
  // with only the error set.
  Wav(QString e = {}) : error(std::move(e)) {}
  int format = 0, channels = 0, rate = 0, bits = 0;
  QList<qint16> samples;
};

// Walks the RIFF chunks by hand, so that a wrong size field or chunk order is reported and not
// forgiven as a player might do. It stops at the first data chunk, and chunks of other kinds are
// stepped over.
Wav ReadWav(const QString &path) {
  Wav w;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("cannot open")};
  const QByteArray b = f.readAll();
  if (!b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return {QStringLiteral("not RIFF WAVE")};
  // The RIFF size counts what follows its own first 8 bytes: a file of 1044 bytes must say 1036.
  // The WAVE comparison above has already shown that at least 12 bytes are there, so the read at
  // offset 4 stays inside.
  if (qFromLittleEndian<quint32>(b.constData() + 4) != quint32(b.size() - 8))
    return {QStringLiteral("RIFF size wrong")};
  // Chunks begin after the 12 bytes of "RIFF", size and "WAVE". Each needs 8 bytes of id and size,
  // so a shorter tail ends the loop.
  for (qsizetype pos = 12; pos + 8 <= b.size();) {
    const QByteArray id = b.mid(pos, 4);
    const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
    const char *p = b.constData() + pos + 8;
    // This has to come before the body is touched, because the size is taken from the file.
    // Widening it to qsizetype first keeps the sum from wrapping at 32 bits where qsizetype has
    // 64.
    if (pos + 8 + qsizetype(size) > b.size())
      return {QStringLiteral("chunk %1 runs past the end").arg(QString::fromLatin1(id))};
    if (id == "fmt ") {
      // Offsets within the fmt body: format at 0, channels at 2, rate at 4 and bits at 14. The
      // byte rate and block size at 8 and 12 aren't checked.
      w.format = qFromLittleEndian<quint16>(p);
      w.channels = qFromLittleEndian<quint16>(p + 2);
      w.rate = int(qFromLittleEndian<quint32>(p + 4));
      w.bits = qFromLittleEndian<quint16>(p + 14);
    } else if (id == "data") {
      // bits is still 0 if no fmt chunk has been seen, so one comparison catches both a wrong
      // sample width and a wrong chunk order.
      if (w.bits != 16) return {QStringLiteral("not 16-bit or data before fmt")};
      // The condition i + 1 < size leaves out an odd last byte: 5 bytes give the samples at 0 and
      // 2 only.
      for (quint32 i = 0; i + 1 < size; i += 2) w.samples << qFromLittleEndian<qint16>(p + i);
      return w;
    }
    // RIFF pads a chunk of odd length with one byte that its size doesn't count. A body of 5 bytes
    // therefore moves pos by 8 + 5 + 1 = 14; without the pad the next id would be read one byte
    // early.
    pos += 8 + size + (size & 1);
  }
  return {QStringLiteral("no data chunk")};
}

// Silence at each end, in seconds: what lies below 1 % of full scale.
std::pair<double, double> Margins(const Wav &w) {
  // One per cent of 32768 is 327.68, rounded up. The comparison is strict, so 329 is the quietest
  // value that counts as sound.
  const int threshold = 328;
  qsizetype first = -1, last = -1;
  for (qsizetype i = 0; i < w.samples.size(); ++i)
    if (std::abs(int(w.samples[i])) > threshold) {
      if (first < 0) first = i;
      last = i;
    }
  // With nothing above the threshold, or no samples at all, both margins are infinite. That fails
  // the limits in ExpectSpoken, and it returns before the division by a rate that could be 0.
  if (first < 0) return {INFINITY, INFINITY};
  // Samples before the first loud one and after the last, divided by the rate. With 22050 samples
  // at 22050 Hz, first = 2205 and last = 19844 give 0.1 s at both ends.
  return {double(first) / w.rate, double(w.samples.size() - 1 - last) / w.rate};
}

// Loudness as the tool levels it: RMS over the whole sound, full scale = 0 dB.
double RmsDb(const Wav &w) {
  // Summed as double, because the squares reach 2^30 each and a few of them would overflow an int.
  double sum = 0;
  for (qint16 s : w.samples) sum += double(s) * s;
  // The mean square is a power, so the factor is 10 and not 20. An RMS of 3276.8 is a tenth of
  // full scale, a power ratio of 0.01, and gives -20 dB. No samples gives minus infinity, which
  // fails a range check where a division by zero would give NaN.
  return w.samples.isEmpty() ? -INFINITY : 10 * std::log10(sum / w.samples.size() / (32768.0 * 32768.0));
}

// The largest distance from zero, 0 for an empty sound. It is an int because the sample -32768 has
// the magnitude 32768, which doesn't fit in a qint16.
int Peak(const Wav &w) {
  int peak = 0;
  for (qint16 s : w.samples) peak = std::max(peak, std::abs(int(s)));
  return peak;
}

// A spoken sound: PCM 22050 Hz mono 16-bit, loud enough, with little silence around it.
void ExpectSpoken(const QString &path) {
  const Wav w = ReadWav(path);
  // ASSERT leaves only this helper, not the calling test, so a sound that can't be read is
  // reported once and the caller goes on to the next file.
  ASSERT_TRUE(w.error.isEmpty()) << qPrintable(path) << ": " << qPrintable(w.error);
  EXPECT_EQ(w.format, 1) << qPrintable(path);
  EXPECT_EQ(w.channels, 1) << qPrintable(path);
  EXPECT_EQ(w.rate, 22050) << qPrintable(path);
  // At 22050 Hz the two limits are 4410 and 66150 samples.
  EXPECT_GT(w.samples.size(), w.rate / 5) << qPrintable(path) << " is shorter than 0.2 s";
  EXPECT_LT(w.samples.size(), w.rate * 3) << qPrintable(path) << " is longer than 3 s";
  EXPECT_GT(Peak(w), 8000) << qPrintable(path) << " is (nearly) silent";
  // The 3 dB either way allow an RMS from about 2320 to about 4629.
  EXPECT_NEAR(RmsDb(w), -20.0, 3.0) << qPrintable(path) << ": every sound is levelled to -20 dB RMS";
  const auto [lead, trail] = Margins(w);
  EXPECT_LT(lead, 0.15) << qPrintable(path) << ": silence before the word";
  EXPECT_LT(trail, 0.15) << qPrintable(path) << ": silence after the word";
}

// A Windows bitmap of 24 bits a pixel that Qt reads.
void ExpectBitmap(const QString &path, bool plain) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
  // 14 bytes of file header and 40 of info header. Reading them raw is needed because QImage would
  // convert other depths and compressions without a word; bit depth lies at offset 28 and the
  // compression at 30, where 0 means none.
  const QByteArray head = f.read(54);
  ASSERT_EQ(head.size(), 54) << qPrintable(path);
  EXPECT_TRUE(head.startsWith("BM")) << qPrintable(path);
  EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 28), 24) << qPrintable(path);
  EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 30), 0u) << qPrintable(path) << " is compressed";
  const QImage img(path);
  ASSERT_FALSE(img.isNull()) << qPrintable(path);
  // Every seventh pixel in both directions is enough to tell a picture from a blank: an image of
  // 70 by 70 gives 100 samples. For the plain case exactly one colour may turn up, for a picture
  // more than 20.
  QSet<QRgb> colours;
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 7) colours.insert(img.pixel(x, y));
  if (plain)
    EXPECT_EQ(colours.size(), 1) << qPrintable(path);
  else
    EXPECT_GT(colours.size(), 20) << qPrintable(path) << " shows no picture";
}

// A short MJPEG clip in AVI, as ffprobe sees it.
void ExpectClip(const QString &path) {
  QProcess probe;
  // Without -count_frames ffprobe leaves nb_read_frames out, since it fills that field only by
  // reading the whole stream.
  probe.start(QStringLiteral("ffprobe"),
              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
               QStringLiteral("-show_entries"),
               QStringLiteral("format=format_name,duration:stream=codec_name,width,height,nb_read_frames"),
               QStringLiteral("-of"), QStringLiteral("json"), path});
  // This also returns false when ffprobe couldn't be started, so a machine without it fails here.
  ASSERT_TRUE(probe.waitForFinished(30000)) << "ffprobe did not finish";
  ASSERT_EQ(probe.exitCode(), 0) << qPrintable(path) << ": " << probe.readAllStandardError().constData();
  const QJsonObject info = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
  // If there is no stream, at(0) gives an undefined value that turns into an empty object. The
  // checks below then fail on empty strings and zeros, with no crash.
  const QJsonObject stream = info.value(QStringLiteral("streams")).toArray().at(0).toObject();
  const QJsonObject format = info.value(QStringLiteral("format")).toObject();
  EXPECT_EQ(format.value(QStringLiteral("format_name")).toString(), QStringLiteral("avi")) << qPrintable(path);
  EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("mjpeg")) << qPrintable(path);
  const double duration = format.value(QStringLiteral("duration")).toString().toDouble();
  EXPECT_GE(duration, 2.0) << qPrintable(path);
  EXPECT_LE(duration, 3.0) << qPrintable(path);
  EXPECT_GT(stream.value(QStringLiteral("nb_read_frames")).toString().toInt(), 20) << qPrintable(path);
  EXPECT_LT(QFileInfo(path).size(), 1024 * 1024) << qPrintable(path) << " is large for a clip";
}

// What one run of the tool left behind. A code of -1 means there was no normal exit: not started,
// timed out or crashed.
struct ToolRun {
  int code = -1;
  QString out, err;
};

// Runs the tool to its end and collects both output streams. The default result on a timeout
// carries -1, so it satisfies neither the tests that want 0 nor those that want 1.
ToolRun RunTool(const QString &list, const QString &folder) {
  QProcess p;
  p.start(kTool, {list, folder});
  if (!p.waitForFinished(120000)) return {};
  // exitCode means something only after a normal exit, so a crash is turned into -1 and can't pass
  // for a refusal with code 1.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Replaces the whole file. It is closed when f goes out of scope, so the tool started afterwards
// reads the complete text.
void WriteText(const QString &path, const QString &text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.toUtf8());
}

// A file that can't be opened gives the same empty array as an empty one. Where that matters, the
// caller checks for existence or emptiness itself.
QByteArray ReadBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ReadText(const QString &path) { return QString::fromUtf8(ReadBytes(path)); }

// The paths, relative to the folder, of the files the tool has set aside because the user had
// changed them. A directory iterator promises no order, hence the sort.
QStringList Edited(const QString &folder) {
  QStringList out;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QLatin1String(".edited-"))) out << QDir(folder).relativeFilePath(path);
  }
  out.sort();
  return out;
}

// All eight columns. The entries under it may stop after the fourth, as "K\t1\tkissa\tU+1F431"
// does; a field left blank in the middle still needs its tab.
const QString kHeader = QStringLiteral("Kirjain\tNro\tSana\tKuvalähde\tLeike\tPuhe\tÄäni\tKuva\n");

} // namespace

TEST(LaidContent, TableHoldsEveryLetterInListOrder) {
  // The macro has to stand in the test body itself, because GTEST_SKIP returns from the function
  // it is written in.
  SKIP_WITHOUT_CONTENT();
  const QString path = kRunDir + QStringLiteral("/tavri.db");
  ASSERT_TRUE(QFileInfo::exists(path));
  Db db(path);
  // WAL mode is stored in the database file, so a fresh connection sees what the tool chose.
  EXPECT_EQ(db.column("PRAGMA journal_mode"), QStringList{QStringLiteral("wal")});
  EXPECT_EQ(db.column("SELECT name || ' ' || type FROM pragma_table_info('Tavri') ORDER BY cid"),
            (QStringList{QStringLiteral("Kirjain TEXT"), QStringLiteral("Nro REAL"), QStringLiteral("Ääni TEXT"),
                         QStringLiteral("Kuva TEXT"), QStringLiteral("Sana TEXT")}));
  // table_info doesn't show collations, so the CREATE statement itself is searched. Four is one
  // for each TEXT column; Nro has none.
  const QString sql = db.column("SELECT sql FROM sqlite_master WHERE name = 'Tavri'").value(0);
  EXPECT_EQ(sql.count(QLatin1String("COLLATE NOCASE")), 4) << qPrintable(sql);
  // The one index is the draw's, on the letter.
  EXPECT_EQ(db.column("SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index'"),
            QStringList{QStringLiteral("TavriKirjain Tavri")});

  const QList<Row> rows = db.rows();
  // Entries per letter, split at level 3: low counts levels up to 3 and high those above.
  QMap<QString, int> low, high;
  QSet<QString> seen;
  for (const Row &r : rows) {
    EXPECT_EQ(r.level, std::floor(r.level)) << qPrintable(r.word);
    // The letter and level together are the key, so "K1" may turn up once only.
    EXPECT_FALSE(seen.contains(r.letter + QString::number(r.level))) << qPrintable(r.letter) << r.level << " twice";
    seen.insert(r.letter + QString::number(r.level));
    EXPECT_TRUE(r.word.startsWith(r.letter, Qt::CaseInsensitive)) << qPrintable(r.word);
    // 20 is also the field size that the data layer test declares for these three columns.
    EXPECT_LE(r.word.size(), 20);
    EXPECT_LE(r.sound.size(), 20);
    EXPECT_LE(r.picture.size(), 20);
    (r.level <= 3 ? low : high)[r.letter]++;
  }
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ");
  for (QChar c : letters) EXPECT_GE(low.value(QString(c)), 3) << "letter " << qPrintable(QString(c));
  // The loop above has found all 29 letters, so exactly 29 keys means that no other letter has
  // crept in.
  EXPECT_EQ(QSet<QString>(low.keyBegin(), low.keyEnd()).size(), 29);
  // The size of the map is the number of letters with an entry above level 3, not the number of
  // such entries.
  EXPECT_GE(high.size(), 10) << "few letters reach beyond level 3";
  // The start-up statement presents the first entry of K.
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(db.column("SELECT Sana FROM Tavri WHERE Kirjain = 'K' ORDER BY rowid LIMIT 1").value(0),
            QStringLiteral("kissa"));
  // Rows follow the list: letters in alphabet order, levels rising within a letter.
  for (int i = 1; i < rows.size(); ++i) {
    // Positions in this string, not character codes, give the order: Å, Ä and Ö follow Z, whereas
    // by code Ä would come before Å. K 2 followed by K 3 passes, and so does any Z followed by an
    // Å; K 2 followed by K 2 fails.
    const int a = letters.indexOf(rows[i - 1].letter), b = letters.indexOf(rows[i].letter);
    EXPECT_TRUE(a < b || (a == b && rows[i - 1].level < rows[i].level)) << "row " << i;
  }
}

// The content as the primer reads it: through the data layer, by its Jet connection string,
// with the fields both programs declare and the statement it builds for a key.
TEST(LaidContent, EveryLetterDrawsThroughTheDataLayer) {
  SKIP_WITHOUT_CONTENT();
  TConnection conn;
  // The string keeps its Windows form, with a backslash and the name tavri.mdb, while the other
  // tests open the database as tavri.db in the same folder.
  conn.ConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + kRunDir +
                          QStringLiteral("\\tavri.mdb;Persist Security Info=False");
  TQuery q;
  q.Connection = &conn;
  q.AddField(QStringLiteral("Kirjain"), TFieldType::ftWideString, 3);
  q.AddField(QStringLiteral("Nro"), TFieldType::ftFloat);
  q.AddField(QStringLiteral("Ääni"), TFieldType::ftWideString, 20);
  q.AddField(QStringLiteral("Kuva"), TFieldType::ftWideString, 20);
  q.AddField(QStringLiteral("Sana"), TFieldType::ftWideString, 20);
  // Table and column are in small letters and the value in single quotes here; the statement in
  // the loop uses capitals and double quotes. The data layer has to take both.
  q.SQL() << QStringLiteral("select * from tavri where kirjain='K'");
  ASSERT_NO_THROW(q.Open());
  EXPECT_EQ(q.FieldByName(QStringLiteral("Sana"))->AsString(), QStringLiteral("kissa"));
  for (QChar c : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ")) {
    // SQL() is appended to with <<, so without clear() the new statement would follow the old one.
    // SQLite's built-in NOCASE folds only A to Z, so the small å, ä and ö find their rows only if
    // the data layer does some folding of its own.
    q.Close();
    q.SQL().clear();
    // Small letters too: the table's letters compare without regard to case.
    q.SQL() << QStringLiteral("select * from Tavri where Kirjain = \"%1\" and  Nro >= 1 and Nro <= 3").arg(c.toLower());
    ASSERT_NO_THROW(q.Open()) << qPrintable(QString(c));
    EXPECT_GE(q.RecordCount(), 3) << qPrintable(QString(c));
    // The query asked with a small letter, so this also shows that the stored capital comes back
    // and not the text of the query.
    EXPECT_EQ(q.FieldByName(QStringLiteral("Kirjain"))->AsString(), QString(c));
  }
}

TEST(LaidContent, StoredNamesResolveToFiles) {
  SKIP_WITHOUT_CONTENT();
  Db db(kRunDir + QStringLiteral("/tavri.db"));
  const QList<Row> rows = db.rows();
  ASSERT_FALSE(rows.isEmpty());
  const testsupport::CurrentDir cwd(kRunDir); // the media folders are taken from the working folder
  ASSERT_TRUE(cwd.entered());
  int clips = 0, withExtension = 0, nonAscii = 0;
  QMap<QString, QString> pictureOf; // a picture file, and the word it shows
  for (const Row &r : rows) {
    // The stored name goes through the same two steps for sound and picture: a function that makes
    // a file name of it, then one that resolves that name to a file. The checks below want a path
    // relative to the run folder, such as one starting with wav/.
    const QString wav = filenames::ResolveFileName(WavFileName(r.sound));
    const QString bmp = filenames::ResolveFileName(BmpFileName(r.picture));
    // Compared in small letters, so two names that differ only in case count as one file, as they
    // would in a Windows folder.
    EXPECT_FALSE(pictureOf.contains(bmp.toLower()))
        << qPrintable(r.word) << " and " << qPrintable(pictureOf.value(bmp.toLower())) << " share " << qPrintable(bmp);
    pictureOf.insert(bmp.toLower(), r.word);
    EXPECT_TRUE(QFileInfo(wav).isFile()) << qPrintable(r.word) << ": " << qPrintable(wav);
    EXPECT_TRUE(QFileInfo(bmp).isFile()) << qPrintable(r.word) << ": " << qPrintable(bmp);
    EXPECT_TRUE(wav.startsWith(QLatin1String("wav/")) && wav.endsWith(QLatin1String(".wav"))) << qPrintable(wav);
    EXPECT_TRUE(bmp.startsWith(QLatin1String("bmp/"))) << qPrintable(bmp);
    // A picture name may resolve to a clip; the bool adds 1 when it does.
    clips += bmp.endsWith(QLatin1String(".avi"));
    // These three counts prove that the content still exercises the special forms: clips, names
    // stored with their extension and names with letters beyond ASCII. Without them the checks
    // above could pass on plain names alone.
    withExtension += r.sound.contains(QLatin1Char('.')) + r.picture.contains(QLatin1Char('.'));
    for (const QString &n : {r.sound, r.picture})
      nonAscii += std::any_of(n.begin(), n.end(), [](QChar c) { return c.unicode() > 127; });
  }
  EXPECT_GE(clips, 2);
  EXPECT_GE(withExtension, 3);
  EXPECT_GE(nonAscii, 1);
  // The cues lie in the run folder itself, not under wav or bmp, and are found by bare name
  // because it is the working folder now.
  for (const char *cue : {"Kysymys.wav", "Hyva.wav", "tyhjabmp.bmp", "tyhjawav.wav"})
    EXPECT_TRUE(QFileInfo(QString::fromLatin1(cue)).isFile()) << cue;
}

TEST(LaidContent, MediaPlayAndShow) {
  SKIP_WITHOUT_CONTENT();
  const QDir wav(kRunDir + QStringLiteral("/wav")), bmp(kRunDir + QStringLiteral("/bmp"));
  int sounds = 0, pictures = 0, clips = 0;
  for (const QString &name : wav.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
    // A file set aside holds whatever the user made of it, so the tool's format and loudness don't
    // apply to it.
    if (name.contains(QLatin1String(".edited-"))) continue;
    ExpectSpoken(wav.filePath(name));
    ++sounds;
  }
  QMap<QByteArray, QString> shown; // no two files hold the same picture
  for (const QString &name : bmp.entryList({QStringLiteral("*.bmp")}, QDir::Files)) {
    if (name.contains(QLatin1String(".edited-"))) continue;
    ExpectBitmap(bmp.filePath(name), false);
    // The bytes are compared, not the names, so one picture laid under two names is caught. The
    // map keeps the name to say which file it equals.
    const QByteArray hash = QCryptographicHash::hash(ReadBytes(bmp.filePath(name)), QCryptographicHash::Sha256);
    EXPECT_FALSE(shown.contains(hash)) << qPrintable(name) << " is the same picture as " << qPrintable(shown.value(hash));
    shown.insert(hash, name);
    ++pictures;
  }
  for (const QString &name : bmp.entryList({QStringLiteral("*.avi")}, QDir::Files)) {
    ExpectClip(bmp.filePath(name));
    ++clips;
  }
  // 29 letters with at least three entries each make 87 sounds. A clip takes the place of a
  // bitmap, so with 2 clips 85 bitmaps are enough.
  EXPECT_GE(sounds, 29 * 3);
  EXPECT_GE(pictures, 29 * 3 - clips);
  ExpectSpoken(kRunDir + QStringLiteral("/Kysymys.wav"));
  ExpectSpoken(kRunDir + QStringLiteral("/Hyva.wav"));
  // The question is a phrase, the praise one word.
  EXPECT_GT(ReadWav(kRunDir + QStringLiteral("/Kysymys.wav")).samples.size(),
            ReadWav(kRunDir + QStringLiteral("/Hyva.wav")).samples.size());
  ExpectBitmap(kRunDir + QStringLiteral("/tyhjabmp.bmp"), true);

  // ExpectSpoken can't be used here, as it demands loudness and length. An empty data chunk is
  // accepted too: ReadWav reports no error for it and Peak gives 0.
  const Wav blank = ReadWav(kRunDir + QStringLiteral("/tyhjawav.wav"));
  ASSERT_TRUE(blank.error.isEmpty()) << qPrintable(blank.error);
  EXPECT_EQ(blank.format, 1);
  EXPECT_EQ(blank.channels, 1);
  EXPECT_EQ(blank.rate, 22050);
  EXPECT_LE(blank.samples.size(), 22050 / 10) << "the template should be (nearly) empty";
  EXPECT_EQ(Peak(blank), 0);
}

TEST(ContentTool, RelayingKeepsTheUsersChanges) {
  SKIP_WITHOUT_CONTENT();
  testsupport::TempDir tmp;
  const QString list = tmp.path(QStringLiteral("words.tsv")), out = tmp.path(QStringLiteral("out"));
  const QString base = ReadText(testsupport::dataPath(QStringLiteral("content_words.tsv")));
  ASSERT_FALSE(base.isEmpty());
  WriteText(list, base);

  ToolRun run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  // Four sounds, four pictures, the database and the four cue files make 13. The records whose
  // names start with .sample-content aren't counted.
  EXPECT_TRUE(run.out.contains(QLatin1String("4 entries, 13 files (13 made, 0 unchanged)"))) << qPrintable(run.out);
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/.sample-content.stamp")));
  for (const char *f :
       {"wav/kissa.wav", "wav/kala.wav", "wav/iglu.wav", "wav/ötökkä.wav", "bmp/kissa.bmp", "bmp/kala.avi",
        "bmp/iglu.bmp", "bmp/ötökkä.bmp", "tavri.db", "Kysymys.wav", "Hyva.wav", "tyhjabmp.bmp", "tyhjawav.wav"})
    EXPECT_TRUE(QFileInfo(out + QLatin1Char('/') + QString::fromUtf8(f)).isFile()) << f;
  // kala is a clip, so its picture is the .avi alone.
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/bmp/kala.bmp")));
  ExpectBitmap(out + QStringLiteral("/bmp/iglu.bmp"), false);
  ExpectClip(out + QStringLiteral("/bmp/kala.avi"));
  ExpectSpoken(out + QStringLiteral("/wav/ötökkä.wav"));
  // The dash in the pattern keeps it to work folders and away from .sample-content.stamp. Hidden
  // is needed because the name starts with a dot.
  EXPECT_EQ(QDir(out).entryList({QStringLiteral(".sample-content-*")}, QDir::Dirs | QDir::Hidden).size(), 0)
      << "work folder left behind";

  // Nothing changed: nothing is made again.
  run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  EXPECT_TRUE(run.out.contains(QLatin1String("(0 made, 13 unchanged)"))) << qPrintable(run.out);

  // The user edits the database and records a new sound over one of the list's.
  {
    // The inner block closes the connection before the tool runs. Closing the last connection also
    // moves the write-ahead log into tavri.db, so the edit is in the file itself.
    Db db(out + QStringLiteral("/tavri.db"));
    ASSERT_TRUE(db.exec("UPDATE Tavri SET Sana = 'kisu' WHERE Sana = 'kissa'"));
  }
  testsupport::writeWav(out + QStringLiteral("/wav/kala.wav"), 500, 660);
  const QByteArray recording = ReadBytes(out + QStringLiteral("/wav/kala.wav"));
  run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  // Two files now differ from what was laid, and still nothing is made: what counts is whether the
  // list wants something else, not whether the bytes have changed.
  EXPECT_TRUE(run.out.contains(QLatin1String("(0 made, 13 unchanged)"))) << qPrintable(run.out);
  EXPECT_EQ(Db(out + QStringLiteral("/tavri.db")).column("SELECT Sana FROM Tavri WHERE Kirjain = 'K'"),
            (QStringList{QStringLiteral("kisu"), QStringLiteral("kala")}));
  EXPECT_EQ(ReadBytes(out + QStringLiteral("/wav/kala.wav")), recording);
  EXPECT_TRUE(Edited(out).isEmpty()) << qPrintable(Edited(out).join(' '));

  // The list changes: a new database is laid and the edited one is kept beside it; the new
  // recording stays, as the list still wants the same sound there; the sound of a changed
  // word is made anew; a dropped entry's untouched files go.
  QString changed = base;
  // Three edits to the list: iglu is dropped, kissa gets another picture and a speech text of its
  // own, and auto is added. The replaced text must match the data file to the letter, tabs
  // included, or replace() does nothing.
  changed.replace(QStringLiteral("I\t1\tiglu\tiglu\n"), QString());
  changed.replace(QStringLiteral("K\t1\tkissa\tU+1F431"), QStringLiteral("K\t1\tkissa\tU+1F408\t\tkissaaa"));
  changed += QStringLiteral("A\t1\tauto\tU+1F697\t\t\tauto.wav\n");
  WriteText(list, changed);
  run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  // Made are the database and the sound and picture of both kissa and auto, which is 5. Left alone
  // are the sound and picture of kala and ötökkä and the four cues, which is 8.
  EXPECT_TRUE(run.out.contains(QLatin1String("4 entries, 13 files (5 made, 8 unchanged)"))) << qPrintable(run.out);
  const QStringList edited = Edited(out);
  ASSERT_EQ(edited.size(), 1) << qPrintable(edited.join(' '));
  EXPECT_TRUE(edited[0].startsWith(QLatin1String("tavri.edited-")) && edited[0].endsWith(QLatin1String(".db")));
  // The user has to be told where the edited database went, so its name must appear in the error
  // output even though the run succeeds.
  EXPECT_TRUE(run.err.contains(edited[0])) << qPrintable(run.err);
  EXPECT_EQ(Db(out + QLatin1Char('/') + edited[0]).column("SELECT Sana FROM Tavri WHERE Nro = 1 AND Kirjain = 'K'"),
            QStringList{QStringLiteral("kisu")});
  // auto stands last because it was appended to the list: rows follow the list as written and
  // aren't sorted by letter.
  EXPECT_EQ(
      Db(out + QStringLiteral("/tavri.db")).column("SELECT Sana FROM Tavri ORDER BY rowid"),
      (QStringList{QStringLiteral("kissa"), QStringLiteral("kala"), QStringLiteral("ötökkä"), QStringLiteral("auto")}));
  EXPECT_EQ(ReadBytes(out + QStringLiteral("/wav/kala.wav")), recording);
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/wav/iglu.wav")));
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/bmp/iglu.bmp")));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/wav/auto.wav")));

  // Now the list wants another sound where the recording lies: the recording is kept beside.
  changed.replace(QStringLiteral("K\t2\tkala\tU+1F41F\tswim"), QStringLiteral("K\t2\tkala\tU+1F41F\tswim\tkalaa"));
  // Only the speech field of kala has changed, from blank to "kalaa"; the file name stays the
  // same, so the new sound and the recording want the same place.
  WriteText(list, changed);
  run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  // Filtered, because the database set aside in the step before is still in the folder.
  const QStringList kept = Edited(out).filter(QStringLiteral("wav/kala.edited-"));
  ASSERT_EQ(kept.size(), 1) << qPrintable(Edited(out).join(' '));
  EXPECT_EQ(ReadBytes(out + QLatin1Char('/') + kept[0]), recording);
  ExpectSpoken(out + QStringLiteral("/wav/kala.wav"));
}

// Every file of a folder with its bytes, by its path inside.
QMap<QString, QByteArray> Contents(const QString &folder) {
  // Unlike Edited, this takes hidden files too, so a leftover whose name starts with a dot shows
  // up in the comparison.
  QMap<QString, QByteArray> out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out.insert(QDir(folder).relativeFilePath(path), ReadBytes(path));
  }
  return out;
}

// A disk that fills up while the content is laid again leaves every laid file as it was,
// the tool says so, and nothing of its work stays behind.
TEST(ContentTool, FullDiskKeepsTheLaidContent) {
  SKIP_WITHOUT_CONTENT();
  testsupport::TempDir tmp;
  const QString list = tmp.path(QStringLiteral("words.tsv")), out = tmp.path(QStringLiteral("out"));
  const QString base = ReadText(testsupport::dataPath(QStringLiteral("content_words.tsv")));
  WriteText(list, base);
  ToolRun run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  // Taken after a complete run, this is the state that the failing run must leave behind.
  QMap<QString, QByteArray> before = Contents(out);

  QString changed = base;
  changed.replace(QStringLiteral("K\t1\tkissa\tU+1F431"), QStringLiteral("K\t1\tkissa\tU+1F408\t\tkissaaa"));
  WriteText(list, changed);
  QProcess p;
  // The modifier runs in the child process before the tool is loaded, so the limit binds the tool
  // and not the test.
  p.setChildProcessModifier([] {
    rlimit r{};
    getrlimit(RLIMIT_FSIZE, &r);
    // The limit holds for each file, not for the total: a file may grow to 16 KiB and no further.
    // Only the soft limit is lowered.
    r.rlim_cur = 16 * 1024;
    setrlimit(RLIMIT_FSIZE, &r);
    // Going over the limit raises SIGXFSZ, which by default kills the process. An ignored signal
    // stays ignored in the program started next, so there the write fails with an error that the
    // tool can report and clean up after.
    signal(SIGXFSZ, SIG_IGN);
  });
  p.start(kTool, {list, out});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("cannot")));
  QMap<QString, QByteArray> after = Contents(out);
  // The record of what was laid is rewritten, and the stamp of success goes.
  for (auto *m : {&before, &after}) {
    m->remove(QStringLiteral(".sample-content.json"));
    m->remove(QStringLiteral(".sample-content.stamp"));
  }
  // Equal key lists rule out both lost and additional files; the loop then compares the bytes of
  // each.
  EXPECT_EQ(after.keys(), before.keys());
  for (auto it = before.begin(); it != before.end(); ++it)
    EXPECT_EQ(after.value(it.key()), it.value()) << qPrintable(it.key());
  EXPECT_EQ(QDir(out).entryList({QStringLiteral(".sample-content-*")}, QDir::Dirs | QDir::Hidden).size(), 0);
}

TEST(ContentTool, BadListsAreRefusedWithTheirLine) {
  SKIP_WITHOUT_CONTENT();
  // One faulty list each. The line may hold a line break and so two entries, where the second
  // clashes with the first; lineNo is the line the tool must blame.
  struct Case {
    const char *line;
    int lineNo;
    const char *message;
  } cases[] = {
      {"Ü\t1\tüber\tU+1F600", 3, "is not a capital of A to Ö"},
      {"K\t0\tkissa\tU+1F431", 3, "not a whole number from 1 up"},
      {"K\tyksi\tkissa\tU+1F431", 3, "not a whole number from 1 up"},
      {"K\t1\tauto\tU+1F697", 3, "does not start with the letter K"},
      {"K\t1\tkissa", 3, "expected 4 to 8 tab-separated fields"},
      {"K\t1\tkissa\tU+1F4XX", 3, "is not a code point"},
      {"K\t1\tkissa\tlohikäärme", 3, "neither code points nor one of"},
      {"K\t1\tkissa\tU+1F431\tspin", 3, "clip \"spin\" is not one of"},
      {"K\t1\tkissa\tiglu\tzoom", 3, "made of an emoji picture only"},
      {"K\t1\tkissa\tU+1F431\t\t\t..\\kissa", 3, "starts with a dot"},
      {"K\t1\tkissa\tU+1F431\t\t\tkissat\\kissa", 3, "may hold no folder"},
      {"K\t1\tkissa\tU+1F431\t\t\tmuut/kissa", 3, "may hold no folder"},
      {"K\t1\tkissa\tU+1F431\t\t\tkissa.mp3", 3, "must end in .wav"},
      {"K\t1\tkissa\tU+1F431\t\t\t\tkissa.avi", 3, "a clip is stored as .avi, and only a clip"},
      {"K\t1\tkissa\tU+1F431\tzoom\t\t\tkissa.bmp", 3, "a clip is stored as .avi, and only a clip"},
      {"K\t1\tkissankellojenkukkaniitty\tU+1F431", 3, "must be 1 to 20 letters"},
      {"K\t1\tkissa\tU+1F431\t\t-v en", 3, "speech \"-v en\" must be letters"},
      {"K\t1\tkissa\tU+E000", 3, "has no single glyph"},
      {"K\t1\tkissa\tU+1F431\nK\t1\tkoira\tU+1F436", 4, "K 1 is listed twice"},
      {"K\t1\tkissa\tU+1F431\nK\t2\tkisu\tU+1F431", 4, "picture \"U+1F431\" already shows \"kissa\""},
      {"K\t1\tkissa\tU+1F431\nK\t2\tkisu\tU+1F408\t\t\tkissa\tkisu", 4,
       "wav/kissa.wav is already made from another entry"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh folder for each case, so that the missing database and stamp below prove that this
    // run laid nothing.
    testsupport::TempDir tmp;
    const QString list = tmp.path(QStringLiteral("words.tsv")), out = tmp.path(QStringLiteral("out"));
    WriteText(list, QStringLiteral("# a comment\n") + kHeader + QString::fromUtf8(c.line) + QLatin1Char('\n'));
    const ToolRun run = RunTool(list, out);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << qPrintable(run.err);
    // The form is path:line:, so the first case must report words.tsv:3: with its full path.
    EXPECT_TRUE(run.err.contains(QStringLiteral("%1:%2:").arg(list).arg(c.lineNo))) << qPrintable(run.err);
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/tavri.db")));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/.sample-content.stamp")));
  }
  testsupport::TempDir tmp;
  const QString list = tmp.path(QStringLiteral("words.tsv"));
  // Sana and Nro have changed places, so the columns are known but not in the order of kHeader.
  WriteText(list, QStringLiteral("Kirjain\tSana\tNro\tKuvalähde\nK\tkissa\t1\tU+1F431\n"));
  const ToolRun run = RunTool(list, tmp.path(QStringLiteral("out")));
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.err.contains(QLatin1String(":1: the first line must name the columns"))) << qPrintable(run.err);
  // A list that doesn't exist ends with the same code 1 as a faulty one.
  EXPECT_EQ(RunTool(tmp.path(QStringLiteral("missing.tsv")), tmp.path(QStringLiteral("out"))).code, 1);
}

// The same list gives the same files, byte for byte, whichever folder they are laid in.
TEST(ContentTool, SameListLaysTheSameFiles) {
  SKIP_WITHOUT_CONTENT();
  testsupport::TempDir tmp;
  const QString list = testsupport::dataPath(QStringLiteral("content_words.tsv"));
  // Maps the relative path of each file to its hash, so that two folders with different names can
  // be compared directly.
  auto hashes = [](const QString &folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next(), rel = QDir(folder).relativeFilePath(path);
      if (rel.startsWith(QLatin1String(".sample-content."))) continue; // the record holds times
      out.insert(rel, QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256));
    }
    return out;
  };
  for (const char *name : {"yksi", "kaksi"}) {
    const ToolRun run = RunTool(list, tmp.path(QString::fromLatin1(name)));
    ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  }
  const auto one = hashes(tmp.path(QStringLiteral("yksi"))), two = hashes(tmp.path(QStringLiteral("kaksi")));
  // Two empty maps would be equal as well; the count, the same 13 as in the relaying test, rules
  // that out.
  EXPECT_EQ(one.size(), 13);
  EXPECT_EQ(one, two);
}

// The voice is given the text in the encoding it reads: ä and ö are letters of their own,
// not bytes spelled out one by one, and a letter it lacks goes to the other voice, not
// spoken as "unknown character".
TEST(ContentTool, FinnishLettersAreSpokenAsLetters) {
  SKIP_WITHOUT_CONTENT();
  testsupport::TempDir tmp;
  const QString list = tmp.path(QStringLiteral("words.tsv")), out = tmp.path(QStringLiteral("out"));
  // Each pair differs only in its dots, so its two recordings can be compared. The dotted word of
  // a pair names its files itself, mata2 and polo2, which keeps them apart from those of the plain
  // word. Åke names none, and its sound is looked for as ake.wav.
  WriteText(list, kHeader + QStringLiteral("M\t1\tmata\tU+1F41B\n"
                                           "M\t2\tmätä\tU+1F34E\t\t\tmata2\tmata2\n"
                                           "P\t1\tpolo\tU+1F40E\n"
                                           "P\t2\tpölö\tU+1F32B U+FE0F\t\t\tpolo2\tpolo2\n"
                                           "Å\t1\tÅke\tU+1F474\n"));
  const ToolRun run = RunTool(list, out);
  ASSERT_EQ(run.code, 0) << qPrintable(run.err);
  for (const char *word : {"mata", "polo"}) {
    const QString plain = out + QStringLiteral("/wav/%1.wav").arg(QLatin1String(word));
    const QString marked = out + QStringLiteral("/wav/%1%2.wav").arg(QLatin1String(word)).arg(2);
    const Wav a = ReadWav(plain), b = ReadWav(marked);
    ASSERT_TRUE(a.error.isEmpty() && b.error.isEmpty()) << word;
    // Equal samples would mean that the dots were lost on the way to the voice.
    EXPECT_NE(a.samples, b.samples) << word << " with dots sounds the same";
    // The dotted word may take 0.7 to 1.4 times as long as the plain one: 13230 samples against
    // 11025 is 1.2 and passes.
    const double ratio = double(b.samples.size()) / a.samples.size();
    EXPECT_GT(ratio, 0.7) << word;
    EXPECT_LT(ratio, 1.4) << word << " with dots is much longer: its letters were spelled out";
  }
  const Wav ake = ReadWav(out + QStringLiteral("/wav/ake.wav"));
  ASSERT_TRUE(ake.error.isEmpty()) << qPrintable(ake.error);
  // There is no plain twin to compare with here, so the length itself is limited to 1.2 s, which
  // is 26460 samples at 22050 Hz.
  EXPECT_LT(ake.samples.size(), ake.rate * 1.2) << "Åke is spelled out, not spoken";
}
