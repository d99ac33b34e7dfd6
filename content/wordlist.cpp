/*
 * Reads a tab-separated word list into entries and checks every row against fixed rules for
 * letters, words, pictures, clips and stored names. A row goes through splitting, default values
 * and then the checks, and joins the result only if it added no error. Two collections kept during
 * the read catch repeats between rows. The lists of letters, drawings and clip kinds given out
 * here are also the names the drawing code goes by.
 */
#include "wordlist.h"

#include <QFile>
#include <QRegularExpression>
#include <QHash>
#include <QSet>

namespace {

// The list file's columns; the last four may be left out.
const QStringList kColumns = {QStringLiteral("Kirjain"),   QStringLiteral("Nro"),   QStringLiteral("Sana"),
                              QStringLiteral("Kuvalähde"), QStringLiteral("Leike"), QStringLiteral("Puhe"),
                              QStringLiteral("Ääni"),      QStringLiteral("Kuva")};
constexpr int kRequired = 4;
// What the programs' edits accept for these columns.
constexpr int kTextLimit = 20;

// Letters below 0x100 have the same codes in Unicode and Windows-1252.
bool IsWordChar(QChar c) {
  // The programs hold text as Windows-1252: keep to letters it has, the blank and the hyphen.
  return (c.isLetter() && c.unicode() < 0x100) || c == QLatin1Char('-') || c == QLatin1Char(' ');
}

// A stored media name that this tool lays as a file of its folder: no folder part of its own.
QString CheckStoredName(const QString &name) {
  // Each reason is the end of a sentence that the caller opens with the name, as in: sound name
  // ".x" starts with a dot. An empty result means the name passed.
  if (name.isEmpty()) return QStringLiteral("is empty");
  if (name.size() > kTextLimit) return QStringLiteral("is longer than %1 characters").arg(kTextLimit);
  if (name.startsWith(QLatin1Char('.'))) return QStringLiteral("starts with a dot");
  for (QChar c : name) {
    // The next test would refuse these characters too; this one comes first to give the clearer
    // reason.
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
        c == QChar(0x7F))
      return QStringLiteral("may hold no folder, colon or control character");
    if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('.'))
      return QStringLiteral("may hold only letters, digits, '-', '_' and '.'");
  }
  return {};
}

// Takes the last dot and what follows, in lower case: "Kissa.WAV" gives ".wav". Without a dot the
// result is empty.
QString Extension(const QString &name) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

const QStringList &FinnishLetters() {
  // Built once, on the first call. LetterColour works from a letter's position here, so a letter
  // added anywhere but at the end changes the colours of those after it.
  static const QStringList letters = [] {
    QStringList l;
    for (char c = 'A'; c <= 'Z'; ++c) l << QString(QLatin1Char(c));
    l << QStringLiteral("Å") << QStringLiteral("Ä") << QStringLiteral("Ö");
    return l;
  }();
  return letters;
}

const QStringList &DrawnPictures() {
  // A new name here also needs its branch in DrawPicture.
  static const QStringList names = {QStringLiteral("iglu"), QStringLiteral("xylophone"), QStringLiteral("airship"),
                                    QStringLiteral("zoo")};
  return names;
}

const QStringList &ClipKinds() {
  // ClipFrames tests for the first three by name and treats everything else as "move".
  static const QStringList kinds = {QStringLiteral("zoom"), QStringLiteral("swim"), QStringLiteral("rise"),
                                    QStringLiteral("move")};
  return kinds;
}

// Replaces å, ä, ö and the blank one for one and leaves other characters in lower case: "Jää
// karhu" becomes "jaa-karhu".
QString AsciiName(const QString &word) {
  QString out;
  for (QChar c : word.toLower()) {
    switch (c.unicode()) {
    case 0xE5:
    case 0xE4:
      out += QLatin1Char('a');
      break; // å ä
    case 0xF6:
      out += QLatin1Char('o');
      break; // ö
    case ' ':
      out += QLatin1Char('-');
      break;
    default:
      out += c;
    }
  }
  return out;
}

QString WordEntry::emojiText() const {
  QString text;
  for (const QString &cp : picture.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // Skips the "U+" and reads the rest as hexadecimal. The result of the conversion is not looked
    // at, so this depends on the check in ReadWordList.
    const char32_t u = cp.mid(2).toUInt(nullptr, 16);
    // A code point above 0xFFFF becomes two QChars, so the text may be longer than the number of
    // code points.
    text += QString::fromUcs4(&u, 1);
  }
  return text;
}

QString WordEntry::soundFile() const {
  // A dot means that the name already has its extension: "kissa" gives wav/kissa.wav, and
  // "kissa.wav" gives the same.
  return QStringLiteral("wav/") +
         (soundName.contains(QLatin1Char('.')) ? soundName : soundName + QStringLiteral(".wav"));
}

// Only names without a dot get .bmp, so a clip's name must carry its .avi.
QString WordEntry::pictureFile() const {
  return QStringLiteral("bmp/") +
         (pictureName.contains(QLatin1Char('.')) ? pictureName : pictureName + QStringLiteral(".bmp"));
}

// Goes on after a bad row, so that one run reports all rows with trouble. Messages are added to
// errors without clearing it, and bad rows are missing from the result, so the caller must look at
// errors as well as at the list.
QList<WordEntry> ReadWordList(const QString &path, QStringList &errors) {
  QList<WordEntry> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    errors << QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
    return entries;
  }
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression codePoint(QStringLiteral("^U\\+([0-9A-F]{4,6})$"));

  bool header = false;
  QSet<QString> seen;              // letter and level
  QHash<QString, QString> pictured; // picture source, and the word it shows
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (int i = 0; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Counts comments and blank lines too, so that the number matches what an editor shows.
    const int lineNo = i + 1;
    auto error = [&](const QString &msg) { errors << QStringLiteral("%1:%2: %3").arg(path).arg(lineNo).arg(msg); };
    QStringList f = line.split(QLatin1Char('\t'));
    if (!header) {
      header = true;
      // Compares only as many names as the line has, so trailing columns may be dropped: five
      // fields must be Kirjain to Leike. After a wrong header the rows are still checked.
      if (f != kColumns.mid(0, f.size()) || f.size() < kRequired)
        error(QStringLiteral("the first line must name the columns: %1").arg(kColumns.join(QLatin1String(", "))));
      continue;
    }
    if (f.size() < kRequired || f.size() > kColumns.size()) {
      error(QStringLiteral("expected %1 to %2 tab-separated fields, found %3")
                .arg(kRequired)
                .arg(kColumns.size())
                .arg(f.size()));
      continue;
    }
    // Missing fields are then filled up with empty ones, so f[4] to f[7] can be read below without
    // a size check.
    for (QString &v : f) v = v.trimmed();
    while (f.size() < kColumns.size()) f << QString();

    WordEntry e;
    e.line = lineNo;
    e.letter = f[0];
    bool ok = false;
    e.level = f[1].toInt(&ok);
    e.word = f[2];
    e.picture = f[3];
    e.clip = f[4];
    e.speech = f[5].isEmpty() ? e.word : f[5];
    // Compared again at the end of the row: an unchanged count means that every check passed.
    const int errorsBefore = errors.size();

    if (!FinnishLetters().contains(e.letter))
      error(QStringLiteral("letter \"%1\" is not a capital of A to Ö").arg(e.letter));
    if (!ok || e.level < 1) error(QStringLiteral("number \"%1\" is not a whole number from 1 up").arg(f[1]));
    // The test for an empty word must come before at(0), which needs a first character.
    if (e.word.isEmpty() || e.word.size() > kTextLimit || !e.word.at(0).isLetter() ||
        !std::all_of(e.word.begin(), e.word.end(), IsWordChar))
      error(QStringLiteral("word \"%1\" must be 1 to %2 letters (blanks and hyphens inside)")
                .arg(e.word)
                .arg(kTextLimit));
    else if (!FinnishLetters().contains(e.word.left(1).toUpper()) || e.word.left(1).toUpper() != e.letter)
      error(QStringLiteral("word \"%1\" does not start with the letter %2").arg(e.word, e.letter));
    if (!e.speech.at(0).isLetter() || !std::all_of(e.speech.begin(), e.speech.end(), IsWordChar))
      error(QStringLiteral("speech \"%1\" must be letters, blanks and hyphens").arg(e.speech));

    if (e.picture.startsWith(QLatin1String("U+"))) {
      // A picture may be a sequence, so each code point is checked by itself. Six digits can go
      // past 10FFFF, the last code point there is, hence the second test.
      for (const QString &cp : e.picture.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!codePoint.match(cp).hasMatch() || cp.mid(2).toUInt(nullptr, 16) > 0x10FFFF)
          error(QStringLiteral("\"%1\" is not a code point written U+XXXX").arg(cp));
    } else if (!DrawnPictures().contains(e.picture)) {
      error(QStringLiteral("picture \"%1\" is neither code points nor one of: %2")
                .arg(e.picture, DrawnPictures().join(QLatin1String(", "))));
    }
    if (!e.clip.isEmpty()) {
      if (!ClipKinds().contains(e.clip))
        error(QStringLiteral("clip \"%1\" is not one of: %2").arg(e.clip, ClipKinds().join(QLatin1String(", "))));
      else if (!e.isEmoji())
        error(QStringLiteral("a clip is made of an emoji picture only"));
    }

    const QString base = AsciiName(e.word);
    e.soundName = f[6].isEmpty() ? base : f[6];
    // A derived clip name is four characters longer than the word, so a word of more than 16 needs
    // a picture name of its own to stay within 20.
    e.pictureName = f[7].isEmpty() ? (e.clip.isEmpty() ? base : base + QStringLiteral(".avi")) : f[7];
    if (const QString why = CheckStoredName(e.soundName); !why.isEmpty())
      error(QStringLiteral("sound name \"%1\" %2").arg(e.soundName, why));
    else if (e.soundName.contains(QLatin1Char('.')) && Extension(e.soundName) != QLatin1String(".wav"))
      error(QStringLiteral("sound name \"%1\" must end in .wav or have no extension").arg(e.soundName));
    if (const QString why = CheckStoredName(e.pictureName); !why.isEmpty()) {
      error(QStringLiteral("picture name \"%1\" %2").arg(e.pictureName, why));
    } else {
      // A name without a dot counts as .bmp, just as pictureFile completes it. A clip whose name
      // is given must therefore spell out .avi.
      const QString ext = e.pictureName.contains(QLatin1Char('.')) ? Extension(e.pictureName) : QStringLiteral(".bmp");
      if (ext != QLatin1String(".bmp") && ext != QLatin1String(".avi"))
        error(QStringLiteral("picture name \"%1\" must end in .bmp or .avi or have no extension").arg(e.pictureName));
      else if ((ext == QLatin1String(".avi")) != !e.clip.isEmpty())
        error(QStringLiteral("picture name \"%1\": a clip is stored as .avi, and only a clip").arg(e.pictureName));
    }

    // One picture shows one word: a child learns the word from it.
    const QString source = e.picture.simplified();
    // The source has its blanks evened out first, so that spacing cannot hide a repeat. The first
    // row to use a picture keeps it, even if that row had errors of its own.
    if (const auto it = pictured.constFind(source); it != pictured.constEnd() && !e.picture.isEmpty())
      error(QStringLiteral("picture \"%1\" already shows \"%2\"").arg(e.picture, *it));
    else
      pictured.insert(source, e.word);

    const QString key = e.letter + QLatin1Char('/') + QString::number(e.level);
    // An unreadable number gives level 0, so without the test of ok two such rows would also be
    // called duplicates.
    if (ok && seen.contains(key)) error(QStringLiteral("%1 %2 is listed twice").arg(e.letter).arg(e.level));
    seen.insert(key);
    if (errors.size() == errorsBefore) entries << e;
  }
  // Reached when the file has nothing but blank lines and comments.
  if (!header) errors << QStringLiteral("%1: holds no entries").arg(path);
  return entries;
}
