#pragma once
// Writing a file so that a full disk, a failing disk or a kill never leaves less than the
// old file: every byte is checked as written, the file is flushed to disk, and only then
// does it take the old one's place.
#include <QByteArray>
#include <QString>

namespace atomicfile {

struct Options {
  // Where no new file can be made beside the old one (a folder we may not write to) but
  // the file itself may be written, it is written over in place: the new bytes over the
  // old ones and the length cut after, so that a kill leaves the old length at worst.
  bool inPlaceFallback = false;
};

// Replaces the file at path with bytes: a new file beside it (kept private to this write
// by a lock), written whole, flushed and renamed over the old one, which keeps its
// permissions. A symbolic link is followed; a file we may not write is refused. On failure the old file is left as it was,
// the new one is removed, and false is returned with the errno in *error.
// Temporary files that a killed writer left beside the file are removed first.
bool Write(const QString &path, const QByteArray &bytes, int *error = nullptr, Options options = {});

// A file written by other means, flushed to disk; false with the errno on failure.
bool SyncFile(const QString &path, int *error = nullptr);
// The folder's entries (a rename into it) flushed to disk.
bool SyncFolder(const QString &folder, int *error = nullptr);

// Removes what writers like Write left beside path when they were killed: files named
// path + "." + six letters of mixed case that no running writer holds.
void RemoveStaleTemporaries(const QString &path);

// A short Finnish reason for an errno, for messages users see.
QString Reason(int error);

} // namespace atomicfile
