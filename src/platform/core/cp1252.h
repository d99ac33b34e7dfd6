#pragma once
// Windows-1252 text: the bytes of the settings file, of keys and of the letter rules.
#include <QByteArray>
#include <QString>
#include <optional>

namespace cp1252 {

// The Unicode character of a Windows-1252 byte (undefined bytes map to the same code, as Windows does).
QChar toUnicode(unsigned char byte);
// The Windows-1252 byte of a character, or none when the code page has no such character.
std::optional<unsigned char> fromUnicode(QChar ch);

QString decode(const QByteArray &bytes);
// Characters with no Windows-1252 code become '?'.
QByteArray encode(const QString &text);

// Texts compare by their bytes: true of every text that sorts above a single blank,
// that is neither the empty text nor " ".
bool greaterThanBlank(const QString &text);

} // namespace cp1252
