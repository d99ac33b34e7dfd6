#pragma once
// The settings file, byte-compatible with the Windows profile functions. Each call opens,
// reads or rewrites, and closes the file; a write replaces the file atomically.
//
// Names are matched without regard to case; names and values are trimmed of blanks on
// read and one pair of surrounding quotes is removed from a value. Lines this class does
// not rewrite keep their bytes (Windows-1252, comments, unknown lines, line ends).
// A file saved as UTF-16 (with its byte-order mark) or UTF-8 is read and written back in
// that encoding, new lines ending as their neighbours do; a new file is Windows-1252 with
// CR LF. CR, LF and CR LF each end a line.
// The name may use '\' (".\tavri.ini"); it is resolved when the file is opened.
#include "exceptions.h"

#include <QString>
#include <QStringList>

class TIniFile {
public:
  explicit TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}
  const QString &FileName() const { return m_fileName; }

  QString ReadString(const QString &section, const QString &key, const QString &def) const;
  int ReadInteger(const QString &section, const QString &key, int def) const;
  bool ReadBool(const QString &section, const QString &key, bool def) const;
  QStringList ReadSection(const QString &section) const; // keys in file order
  QStringList ReadSections() const;
  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &key) const;

  // Each throws EIniFileException "Unable to write to <file>" when the file cannot be
  // written; the file on disk is then left as it was. Writing the value a key already
  // holds leaves the file alone.
  void WriteString(const QString &section, const QString &key, const QString &value);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteBool(const QString &section, const QString &key, bool value); // "1" / "0"
  void DeleteKey(const QString &section, const QString &key);
  void EraseSection(const QString &section);

  // Integer reading as the profile functions do: decimal, or hex after "$", "x" or "0x",
  // with an optional sign; returns false for anything else.
  static bool ParseInteger(const QString &text, int &out);

  // Bytes of the file that are looked at; a larger file is read up to here and is
  // never rewritten (a write to it fails), so nothing beyond is lost.
  static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

private:
  QString path() const;
  QString m_fileName;
};
