#pragma once
// Shared helpers for the test programs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>
#include <string>

namespace testsupport {

// Messages that the default error handler would have shown since the last call.
QStringList takeErrors();
void recordError(const QString &msg);

// A fresh folder for one test; removed when the object goes.
struct TempDir {
  QTemporaryDir dir;
  QString path(const QString &name = {}) const { return name.isEmpty() ? dir.path() : dir.filePath(name); }
};

// Runs the event loop until pred() holds or ms have passed; returns pred().
bool waitFor(const std::function<bool()> &pred, int ms = 5000);

QString dataPath(const QString &name);

// Tests that need a real X server run this test program again under one of their own
// (Xvfb, and openbox when windowManager), with the platform xcb and TAVRI_X11_CHILD set,
// limited to filter; the child must pass. The tools missing for it, empty when none.
QString missingForXServer(bool windowManager, const QStringList &alsoNeeded = {});
void runUnderXServer(const QString &filter, bool windowManager);

// The bytes of a file, empty when it cannot be read.
QByteArray readFile(const QString &path);
// Writes a file whole, making its folder; a failure fails the test.
void writeFile(const QString &path, const QByteArray &bytes);

// While it lives, no file of this process may grow beyond bytes: a write past it comes
// back short and then fails with EFBIG, as on a full disk (the signal it would raise is
// ignored). Works as root and without mounting anything.
class FileSizeLimit {
public:
  explicit FileSizeLimit(qint64 bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
  qint64 m_soft;
  void *m_oldHandler;
};

// Runs fn in a child process and returns its exit code (128 + the signal when killed).
// As root the child first becomes the user nobody, so that permissions hold for it.
int inChild(const std::function<int()> &fn, bool asNobody = false);
// Starts fn in a child process that runs until it is killed; returns its process id.
int startChild(const std::function<void()> &fn, bool asNobody = false);
// Ends a child started here and reaps it.
void killChild(int pid);

// With the formats library: a PCM wave file of a sine tone (or silence when freq is 0): 16-bit mono.
void writeWav(const QString &path, int ms, int freq = 440, int rate = 22050);
// A 24-bit Windows bitmap of one colour.
void writeBmp(const QString &path, int width, int height, unsigned rgb = 0x3366CC);

// A table row's text as a parameter name Google Test accepts: letters and digits, the rest
// of each run of other characters one '_'.
std::string RowName(const std::string &text);

// Makes a folder the working folder until the object goes, then brings back the one
// before, whatever the test did meanwhile. A folder that cannot be entered fails the test.
class CurrentDir {
public:
  explicit CurrentDir(const QString &path);
  ~CurrentDir();
  CurrentDir(const CurrentDir &) = delete;
  CurrentDir &operator=(const CurrentDir &) = delete;
  bool entered() const { return m_entered; }

private:
  QString m_previous;
  bool m_entered;
};

} // namespace testsupport

// How Google Test shows Qt's strings in failures and in parameter names: as text.
void PrintTo(const QString &s, std::ostream *os);
void PrintTo(const QByteArray &b, std::ostream *os);
