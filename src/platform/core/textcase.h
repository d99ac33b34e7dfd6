#pragma once
// Capital and small letters, by one mapping and two reaches that differ on purpose:
// - text in an edit that forces a case takes the code page's rule: a character takes its
//   other form whenever that form is a Windows-1252 character (é becomes É, ÿ becomes Ÿ,
//   and a dotless ı or a long ſ, which a paste can bring in, becomes I or S; ß and µ
//   have no capital there and stay);
// - a key of the primer takes the Finnish alphabet's rule: only a to z, å, ä and ö have
//   the two forms (29 pairs), so a key é stays é.
#include <QString>

namespace textcase {

QString Upper(const QString &text);
QString Lower(const QString &text);

// On Windows-1252 codes; every code outside the 29 pairs is its own capital and small form.
unsigned char FinnishUpper(unsigned char code);
unsigned char FinnishLower(unsigned char code);

} // namespace textcase
