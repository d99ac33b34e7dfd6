#pragma once
// The name the save dialog proposes for a new sound.
#include <QString>

namespace soundname {

// A file name made of a word: small letters, and safe on Windows and Linux alike —
// characters that either forbids, or that the code page of stored names lacks, become
// "_", blanks, dots and "_" at the ends go, and a device name of Windows gets "_" after it.
// Empty when the word gives nothing to name a file by.
QString SafeFileName(const QString &word);

// The text typed in the name field when it is more than a blank; else the row's sound when
// that is; else the row's word as a safe file name with ".wav"; else nothing.
QString Proposed(const QString &typed, const QString &rowSound, const QString &rowWord);

} // namespace soundname
