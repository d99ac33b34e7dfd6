#include "inifile.h"
#include "atomicfile.h"
#include "cp1252.h"
#include "filenames.h"
#include "integers.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

namespace {

// Longer lines are kept as they stand but never read as a section or a key.
constexpr qsizetype kMaxLine = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a'; }

struct Span {
  qsizetype begin = 0, end = 0;
  qsizetype size() const { return end - begin; }
};

Span trimmed(const QByteArray &data, Span s) {
  while (s.begin < s.end && isBlank(data[s.begin])) ++s.begin;
  while (s.end > s.begin && isBlank(data[s.end - 1])) --s.end;
  return s;
}

struct Line {
  enum Kind : unsigned char { Other, Section, Entry };
  Kind kind = Other;
  Span text;      // the line without its line end
  qsizetype next; // where the next line starts
  Span name;      // section name, or key name
  Span value;     // entries only
};

// Capitals by the Windows-1252 code page, byte for byte: names are compared without
// decoding every line of the file.
struct Fold {
  unsigned char up[256];
  Fold() {
    for (int b = 0; b < 256; ++b) {
      const auto u = cp1252::fromUnicode(cp1252::toUnicode(static_cast<unsigned char>(b)).toUpper());
      up[b] = u ? *u : static_cast<unsigned char>(b);
    }
  }
};
const Fold kFold;

// The name to look for, in folded bytes; empty when it has a character the file
// cannot hold, so that it matches nothing.
struct Name {
  QByteArray folded;
  bool valid = true;
  explicit Name(const QString &name) {
    const QString t = name.trimmed();
    folded.reserve(t.size());
    for (QChar c : t) {
      const auto b = cp1252::fromUnicode(c);
      if (!b) {
        valid = false;
        return;
      }
      folded.append(static_cast<char>(kFold.up[*b]));
    }
  }
};

struct Profile {
  QByteArray data;
  QVector<Line> lines;

  QString str(Span s) const { return cp1252::decode(data.mid(s.begin, s.size())); }
  bool nameIs(const Line &l, const Name &name) const {
    if (!name.valid || l.name.size() != name.folded.size()) return false;
    const char *p = data.constData() + l.name.begin;
    for (qsizetype i = 0; i < name.folded.size(); ++i)
      if (kFold.up[static_cast<unsigned char>(p[i])] != static_cast<unsigned char>(name.folded[i])) return false;
    return true;
  }

  void parse() {
    lines.clear();
    qsizetype pos = 0;
    const qsizetype n = data.size();
    while (pos < n) {
      qsizetype eol = data.indexOf('\n', pos);
      Line l;
      l.next = eol < 0 ? n : eol + 1;
      qsizetype end = eol < 0 ? n : eol;
      if (end > pos && data[end - 1] == '\r') --end;
      l.text = {pos, end};
      classify(l);
      lines.append(l);
      pos = l.next;
    }
  }

  void classify(Line &l) const {
    if (l.text.size() > kMaxLine) return;
    const Span t = trimmed(data, l.text);
    if (t.size() == 0) return;
    const char first = data[t.begin];
    if (first == ';') return;
    if (first == '[') {
      const qsizetype close = data.lastIndexOf(']', t.end - 1);
      if (close > t.begin) {
        l.kind = Line::Section;
        l.name = trimmed(data, {t.begin + 1, close});
      }
      return;
    }
    const qsizetype eq = data.indexOf('=', t.begin);
    if (eq < 0 || eq >= t.end) return;
    l.kind = Line::Entry;
    l.name = trimmed(data, {t.begin, eq});
    l.value = trimmed(data, {eq + 1, t.end});
  }

  // Index of the header of the first section of that name, or -1.
  int findSection(const QString &section) const {
    const Name name(section);
    for (int i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Line::Section && nameIs(lines[i], name)) return i;
    return -1;
  }
  // One past the last line of the section whose header is at index header.
  int sectionEnd(int header) const {
    int i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::Section) ++i;
    return i;
  }
  int findKey(int header, const QString &key) const {
    if (header < 0) return -1;
    const Name name(key);
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i)
      if (lines[i].kind == Line::Entry && lines[i].name.size() > 0 && nameIs(lines[i], name)) return i;
    return -1;
  }
};

// A missing or unreadable file reads as empty.
Profile readProfile(const QString &path) {
  Profile p;
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    // Read in pieces: asking for the whole bound at once would allocate all of it.
    while (p.data.size() < TIniFile::MaxFileSize) {
      const QByteArray piece = f.read(qMin<qint64>(64 * 1024, TIniFile::MaxFileSize - p.data.size()));
      if (piece.isEmpty()) break;
      p.data += piece;
    }
  }
  p.parse();
  return p;
}

QString unquote(const QString &v) {
  if (v.size() >= 2) {
    const QChar q = v.front();
    if ((q == QLatin1Char('"') || q == QLatin1Char('\'')) && v.back() == q) return v.mid(1, v.size() - 2);
  }
  return v;
}

// A line break in a value would start a new line of the file, and so a key or a section
// of its own.
QByteArray encodeValue(const QString &value) {
  QByteArray b = cp1252::encode(value);
  b.replace('\r', ' ');
  b.replace('\n', ' ');
  return b;
}

[[noreturn]] void writeError(const QString &fileName) {
  throw EIniFileException(QStringLiteral("Unable to write to %1").arg(fileName));
}

} // namespace

QString TIniFile::path() const { return filenames::ResolveFileName(m_fileName); }

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
  const Profile p = readProfile(path());
  const int i = p.findKey(p.findSection(section), key);
  if (i < 0) return def;
  return unquote(p.str(p.lines[i].value));
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const {
  int v;
  return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

QStringList TIniFile::ReadSection(const QString &section) const {
  const Profile p = readProfile(path());
  QStringList keys;
  const int header = p.findSection(section);
  if (header < 0) return keys;
  const int end = p.sectionEnd(header);
  for (int i = header + 1; i < end; ++i)
    if (p.lines[i].kind == Line::Entry && p.lines[i].name.size() > 0) keys << p.str(p.lines[i].name);
  return keys;
}

QStringList TIniFile::ReadSections() const {
  const Profile p = readProfile(path());
  QStringList out;
  for (const Line &l : p.lines)
    if (l.kind == Line::Section) out << p.str(l.name);
  return out;
}

bool TIniFile::SectionExists(const QString &section) const { return readProfile(path()).findSection(section) >= 0; }

bool TIniFile::ValueExists(const QString &section, const QString &key) const {
  const Profile p = readProfile(path());
  return p.findKey(p.findSection(section), key) >= 0;
}

namespace {

// The whole file for a rewrite; one that cannot be read whole is not rewritten.
Profile readForWrite(const QString &path, const QString &fileName) {
  Profile p;
  QFileInfo info(path);
  if (info.exists()) {
    if (info.isDir() || info.size() > TIniFile::MaxFileSize) writeError(fileName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) writeError(fileName);
    p.data = f.readAll();
    if (f.error() != QFileDevice::NoError) writeError(fileName);
  }
  p.parse();
  return p;
}

void replaceFile(const QString &path, const QString &fileName, const QByteArray &data) {
  // Where no new file can be made beside it (a folder we may not write to), the file is
  // written over in place rather than refused.
  atomicfile::Options options;
  options.inPlaceFallback = true;
  if (!atomicfile::Write(path, data, nullptr, options)) writeError(fileName);
}

} // namespace

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  const QString file = path();
  Profile p = readForWrite(file, m_fileName);
  const QByteArray v = encodeValue(value);
  QByteArray &d = p.data;
  const int header = p.findSection(section);
  const int i = p.findKey(header, key);
  if (i >= 0) {
    const Line &l = p.lines[i];
    const QByteArray line = d.mid(l.name.begin, l.name.size()) + '=' + v;
    // The file holds it already: as the value reads, or as the very line.
    if (d.mid(l.value.begin, l.value.size()) == v || d.mid(l.text.begin, l.text.size()) == line) return;
    d.replace(l.text.begin, l.text.size(), line);
  } else if (header >= 0) {
    int last = header;
    const int end = p.sectionEnd(header);
    for (int j = header + 1; j < end; ++j)
      if (p.lines[j].kind == Line::Entry) last = j;
    const Line &l = p.lines[last];
    QByteArray add = cp1252::encode(key) + '=' + v + "\r\n";
    if (l.next == l.text.end) add.prepend("\r\n"); // the last line had no line end
    d.insert(l.next, add);
  } else {
    if (!d.isEmpty() && !d.endsWith('\n')) d += "\r\n";
    d += '[' + cp1252::encode(section) + "]\r\n" + cp1252::encode(key) + '=' + v + "\r\n";
  }
  replaceFile(file, m_fileName, d);
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString &section, const QString &key) {
  const QString file = path();
  if (!QFileInfo::exists(file)) return;
  Profile p = readForWrite(file, m_fileName);
  const int i = p.findKey(p.findSection(section), key);
  if (i < 0) return;
  const Line &l = p.lines[i];
  p.data.remove(l.text.begin, l.next - l.text.begin);
  replaceFile(file, m_fileName, p.data);
}

void TIniFile::EraseSection(const QString &section) {
  const QString file = path();
  if (!QFileInfo::exists(file)) return;
  Profile p = readForWrite(file, m_fileName);
  bool changed = false;
  const Name name(section);
  // Every section of that name goes, the last first so that offsets stay valid.
  for (int i = p.lines.size() - 1; i >= 0; --i) {
    if (p.lines[i].kind != Line::Section || !p.nameIs(p.lines[i], name)) continue;
    const int end = p.sectionEnd(i);
    const qsizetype from = p.lines[i].text.begin;
    const qsizetype to = end < p.lines.size() ? p.lines[end].text.begin : p.data.size();
    p.data.remove(from, to - from);
    changed = true;
  }
  if (changed) replaceFile(file, m_fileName, p.data);
}

bool TIniFile::ParseInteger(const QString &text, int &out) {
  const auto v = integers::Parse(text, {.leadingBlanks = true, .hex = true});
  if (v) out = *v;
  return v.has_value();
}
