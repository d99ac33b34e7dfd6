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

// The file's text: Windows-1252 as Windows writes it, or what a modern editor saved it as.
// UTF-16 is held as UTF-8 while it is worked on (lone surrogates too), so that lines,
// sections and keys are found in bytes alike for every encoding.
enum class Encoding { Cp1252, Utf8, Utf16LE, Utf16BE };

// A character folded as the names are compared: Windows-1252 capitals for the characters
// the code page has, Unicode's for the others.
QChar fold(QChar c) {
  if (const auto b = cp1252::fromUnicode(c)) return cp1252::toUnicode(kFold.up[*b]);
  return c.toUpper();
}

QString folded(const QString &s) {
  QString out = s;
  for (QChar &c : out) c = fold(c);
  return out;
}

// The name to look for: in folded bytes for a Windows-1252 file (empty when it has a
// character the file cannot hold, so that it matches nothing), else as folded text.
struct Name {
  QByteArray folded;
  QString text;
  bool valid = true;
  Name(const QString &name, Encoding enc) {
    const QString t = name.trimmed();
    if (enc != Encoding::Cp1252) {
      text = ::folded(t);
      return;
    }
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

enum class Utf8 { Invalid, Ascii, Wide };

// Whether the bytes are well-formed UTF-8, and hold some characters beyond ASCII.
Utf8 utf8Kind(const char *b, qsizetype n) {
  const auto *p = reinterpret_cast<const uchar *>(b);
  bool wide = false;
  for (qsizetype i = 0; i < n;) {
    const uchar c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    } else {
      return Utf8::Invalid;
    }
    if (i + len > n) return Utf8::Invalid;
    char32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return Utf8::Invalid;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Utf8::Invalid;
    wide = true;
    i += len;
  }
  return wide ? Utf8::Wide : Utf8::Ascii;
}

// Text as a person or a program writes it: no control characters, no undefined codes.
bool printable(const char *b, qsizetype n) {
  for (qsizetype i = 0; i < n; ++i) {
    const uchar c = uchar(b[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
      return false;
  }
  return true;
}

// UTF-8 text, line by line: a line that is no UTF-8 is taken as Windows-1252, as an
// earlier version wrote its keys into such files. wide tells whether any line is UTF-8
// beyond ASCII; plain whether every line that is not UTF-8 is printable text.
QByteArray utf8Lines(const QByteArray &raw, bool &wide, bool &plain) {
  QByteArray out;
  wide = false;
  plain = true;
  const char *d = raw.constData();
  const qsizetype n = raw.size();
  for (qsizetype pos = 0; pos < n;) {
    qsizetype end = pos;
    while (end < n && d[end] != '\n' && d[end] != '\r') ++end;
    const Utf8 kind = utf8Kind(d + pos, end - pos);
    if (kind == Utf8::Invalid) {
      out += cp1252::decode(QByteArray(d + pos, end - pos)).toUtf8();
      plain = plain && printable(d + pos, end - pos);
    } else
      out.append(d + pos, end - pos);
    wide = wide || kind == Utf8::Wide;
    qsizetype next = end;
    while (next < n && (d[next] == '\n' || d[next] == '\r')) ++next;
    out.append(d + end, next - end);
    pos = next;
  }
  return out;
}

void putUtf8(QByteArray &out, char32_t cp) {
  if (cp < 0x80) {
    out.append(char(cp));
  } else if (cp < 0x800) {
    out.append(char(0xC0 | (cp >> 6)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.append(char(0xE0 | (cp >> 12)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  } else {
    out.append(char(0xF0 | (cp >> 18)));
    out.append(char(0x80 | ((cp >> 12) & 0x3F)));
    out.append(char(0x80 | ((cp >> 6) & 0x3F)));
    out.append(char(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 code units to UTF-8, a lone surrogate as its own three bytes, so that the way
// back gives the very units.
QByteArray fromUtf16(const QByteArray &raw, bool bigEndian) {
  const auto *p = reinterpret_cast<const uchar *>(raw.constData());
  const qsizetype units = raw.size() / 2;
  auto unit = [&](qsizetype i) {
    return char16_t(bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8));
  };
  QByteArray out;
  out.reserve(units);
  for (qsizetype i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (QChar::isHighSurrogate(u) && i + 1 < units && QChar::isLowSurrogate(unit(i + 1))) {
      putUtf8(out, QChar::surrogateToUcs4(u, unit(i + 1)));
      ++i;
    } else {
      putUtf8(out, u);
    }
  }
  return out;
}

QByteArray toUtf16(const QByteArray &text, bool bigEndian) {
  QByteArray out;
  out.reserve(text.size() * 2);
  auto put = [&](char16_t u) {
    out.append(char(bigEndian ? u >> 8 : u & 0xFF));
    out.append(char(bigEndian ? u & 0xFF : u >> 8));
  };
  const auto *p = reinterpret_cast<const uchar *>(text.constData());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    const uchar c = p[i];
    const int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    char32_t cp = len == 1 ? c : char32_t(c & (0x7F >> len));
    int k = 1;
    for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (k < len) cp = 0xFFFD; // cannot come from a file: only from the text we made
    i += k;
    if (cp > 0xFFFF) {
      put(QChar::highSurrogate(cp));
      put(QChar::lowSurrogate(cp));
    } else {
      put(char16_t(cp));
    }
  }
  return out;
}

struct Profile {
  Encoding enc = Encoding::Cp1252;
  QByteArray bom;          // kept before the text as it came
  QByteArray data;         // the text: Windows-1252 or UTF-8 bytes
  QByteArray oddByte;      // a UTF-16 file's last byte without a partner
  QByteArray eol = "\r\n"; // the first line's end, or Windows' for a file without one
  QVector<Line> lines;

  // Takes a file's bytes as they are on disk.
  void load(const QByteArray &raw) {
    if (raw.startsWith("\xFF\xFE") || raw.startsWith("\xFE\xFF")) {
      enc = raw[0] == '\xFF' ? Encoding::Utf16LE : Encoding::Utf16BE;
      bom = raw.left(2);
      const QByteArray body = raw.mid(2);
      // An earlier version appended its keys in 8-bit text: no character of it has a
      // zero byte, as each ASCII or Latin-1 character in UTF-16 does.
      qsizetype units = body.size() / 2;
      while (units > 0 && body[2 * units - 1] != '\0' && body[2 * units - 2] != '\0') --units;
      const QByteArray tail = body.mid(2 * units);
      if (tail.size() >= 2 && !tail.contains('\0') && (tail.contains('\n') || tail.contains('['))) {
        data = fromUtf16(body.left(2 * units), enc == Encoding::Utf16BE) + cp1252::decode(tail).toUtf8();
      } else {
        if (body.size() % 2) oddByte = body.right(1);
        data = fromUtf16(body, enc == Encoding::Utf16BE);
      }
    } else if (raw.startsWith("\xEF\xBB\xBF")) {
      enc = Encoding::Utf8;
      bom = raw.left(3);
      bool wide, plain;
      data = utf8Lines(raw.mid(3), wide, plain);
    } else {
      bool wide = false, plain = true;
      if (utf8Kind(raw.constData(), raw.size()) == Utf8::Invalid) {
        // Keys an earlier version wrote into a UTF-8 file break it line by line; a file
        // of other bytes (binary, damaged) is Windows-1252 and keeps every byte.
        const QByteArray lines = utf8Lines(raw, wide, plain);
        wide = wide && plain;
        data = wide ? lines : raw;
      } else {
        wide = utf8Kind(raw.constData(), raw.size()) == Utf8::Wide;
        data = raw;
      }
      enc = wide ? Encoding::Utf8 : Encoding::Cp1252;
    }
    parse();
    for (const Line &l : lines) {
      if (l.next == l.text.end) break;
      eol = data.mid(l.text.end, l.next - l.text.end);
      break;
    }
  }
  // The bytes to write: in the encoding, and with the line ends, that the file came in.
  QByteArray bytes() const {
    if (enc == Encoding::Utf16LE || enc == Encoding::Utf16BE)
      return bom + toUtf16(data, enc == Encoding::Utf16BE) + oddByte;
    return bom + data;
  }

  // A new line next to l ends as l does; as the file's first line where l has no end.
  QByteArray endOf(const Line &l) const {
    return l.next > l.text.end ? data.mid(l.text.end, l.next - l.text.end) : eol;
  }

  QString str(Span s) const {
    const QByteArray b = data.mid(s.begin, s.size());
    return enc == Encoding::Cp1252 ? cp1252::decode(b) : QString::fromUtf8(b);
  }
  QByteArray encode(const QString &text) const {
    return enc == Encoding::Cp1252 ? cp1252::encode(text) : text.toUtf8();
  }
  Name name(const QString &text) const { return Name(text, enc); }
  bool nameIs(const Line &l, const Name &name) const {
    if (enc != Encoding::Cp1252) return folded(str(l.name)) == name.text;
    if (!name.valid || l.name.size() != name.folded.size()) return false;
    const char *p = data.constData() + l.name.begin;
    for (qsizetype i = 0; i < name.folded.size(); ++i)
      if (kFold.up[static_cast<unsigned char>(p[i])] != static_cast<unsigned char>(name.folded[i])) return false;
    return true;
  }

  // A line ends at CR LF, LF or a lone CR.
  void parse() {
    lines.clear();
    qsizetype pos = 0;
    const qsizetype n = data.size();
    const char *d = data.constData();
    while (pos < n) {
      qsizetype end = pos;
      while (end < n && d[end] != '\n' && d[end] != '\r') ++end;
      Line l;
      l.text = {pos, end};
      l.next = end == n ? n : (d[end] == '\r' && end + 1 < n && d[end + 1] == '\n') ? end + 2 : end + 1;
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
    const Name name = this->name(section);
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
    const Name name = this->name(key);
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
  QByteArray raw;
  if (f.open(QIODevice::ReadOnly)) {
    // Read in pieces: asking for the whole bound at once would allocate all of it.
    while (raw.size() < TIniFile::MaxFileSize) {
      const QByteArray piece = f.read(qMin<qint64>(64 * 1024, TIniFile::MaxFileSize - raw.size()));
      if (piece.isEmpty()) break;
      raw += piece;
    }
  }
  p.load(raw);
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
QByteArray encodeValue(const Profile &p, const QString &value) {
  QByteArray b = p.encode(value);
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
    const QByteArray raw = f.readAll();
    if (f.error() != QFileDevice::NoError) writeError(fileName);
    p.load(raw);
  }
  return p;
}

void replaceFile(const QString &path, const QString &fileName, const Profile &p) {
  // Where no new file can be made beside it (a folder we may not write to), the file is
  // written over in place rather than refused.
  atomicfile::Options options;
  options.inPlaceFallback = true;
  if (!atomicfile::Write(path, p.bytes(), nullptr, options)) writeError(fileName);
}

} // namespace

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value) {
  const QString file = path();
  Profile p = readForWrite(file, m_fileName);
  const QByteArray v = encodeValue(p, value);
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
    const QByteArray eol = p.endOf(l);
    QByteArray add = p.encode(key) + '=' + v + eol;
    if (l.next == l.text.end) add.prepend(eol); // the last line had no line end
    d.insert(l.next, add);
  } else {
    const QByteArray eol = p.lines.isEmpty() ? p.eol : p.endOf(p.lines.back());
    if (!d.isEmpty() && !d.endsWith('\n') && !d.endsWith('\r')) d += eol;
    d += '[' + p.encode(section) + ']' + eol + p.encode(key) + '=' + v + eol;
  }
  replaceFile(file, m_fileName, p);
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
  replaceFile(file, m_fileName, p);
}

void TIniFile::EraseSection(const QString &section) {
  const QString file = path();
  if (!QFileInfo::exists(file)) return;
  Profile p = readForWrite(file, m_fileName);
  bool changed = false;
  const Name name = p.name(section);
  // Every section of that name goes, the last first so that offsets stay valid.
  for (int i = p.lines.size() - 1; i >= 0; --i) {
    if (p.lines[i].kind != Line::Section || !p.nameIs(p.lines[i], name)) continue;
    const int end = p.sectionEnd(i);
    const qsizetype from = p.lines[i].text.begin;
    const qsizetype to = end < p.lines.size() ? p.lines[end].text.begin : p.data.size();
    p.data.remove(from, to - from);
    changed = true;
  }
  if (changed) replaceFile(file, m_fileName, p);
}

bool TIniFile::ParseInteger(const QString &text, int &out) {
  const auto v = integers::Parse(text, {.leadingBlanks = true, .hex = true});
  if (v) out = *v;
  return v.has_value();
}
