/*
 * Loads the media library at run time and makes its devices through C functions looked up by name.
 * The load happens once for the whole process, at the first call that needs it, and its handle or
 * error text is kept for later calls. The maker functions cache the function pointer they looked
 * up and hand the raw object to a unique_ptr. LoadAhead only starts the same load early on another
 * thread.
 */
#include "mediamodule.h"

#include "exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <dlfcn.h>
#include <mutex>

namespace mediamodule {
namespace {

void *module() {
  static void *handle = nullptr;
  static QString error;
  static std::once_flag once;
  // Concurrent callers block here until the first one is through; a failed load is remembered and
  // not tried again.
  std::call_once(once, [] {
    // By full path only: a search by name would also try the working folder, the content's.
    const QString beside = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    for (const QString &folder : {beside, QStringLiteral(TAVURI_MEDIA_BUILD_DIR)}) {
      const QString path = folder + QLatin1Char('/') + QLatin1String(FileName);
      if (folder.isEmpty() || !QFileInfo::exists(path)) continue;
      handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
      if (handle) return;
      error = QString::fromLocal8Bit(dlerror());
    }
    if (error.isEmpty()) error = QStringLiteral("%1 puuttuu ohjelman kansiosta").arg(QLatin1String(FileName));
  });
  if (!handle)
    throw EMCIDeviceError(QStringLiteral("Äänen ja videon kirjastoa %1 ei voi ladata, joten ääntä ei voi "
                                         "soittaa eikä nauhoittaa. Asenna ohjelma uudelleen.\n(%2)")
                              .arg(QLatin1String(FileName), error));
  return handle;
}

template <class F>
F *entry(const char *name) {
  void *f = dlsym(module(), name);
  if (!f)
    throw EMCIDeviceError(QStringLiteral("Äänen ja videon kirjastosta %1 puuttuu %2: asenna ohjelma uudelleen.")
                              .arg(QLatin1String(FileName), QLatin1String(name)));
  return reinterpret_cast<F *>(f);
}

} // namespace

void ChooseBackend() {
  static bool done = false;
  if (done) return;
  done = true;
  qputenv("QT_MEDIA_BACKEND", "gstreamer");
}

std::jthread LoadAhead(std::function<void()> loaded) {
  ChooseBackend();
  return std::jthread([loaded = std::move(loaded)] {
    // An exception leaving the thread's function would end the program; module() keeps the failure
    // and throws it again for the first maker.
    try {
      module();
    } catch (...) {
    }
    if (loaded) loaded();
  });
}

std::unique_ptr<TPcmOutput> NewPcmOutput() {
  // A static whose initialiser throws stays uninitialised, so a failed lookup is reported on the
  // next call as well.
  static NewPcmOutputFn *const make = entry<NewPcmOutputFn>(NewPcmOutputName);
  return std::unique_ptr<TPcmOutput>(make());
}

std::unique_ptr<TGstClip> NewClip() {
  static NewClipFn *const make = entry<NewClipFn>(NewClipName);
  return std::unique_ptr<TGstClip>(make());
}

std::unique_ptr<TAudioRecorder> NewRecorder() {
  static NewRecorderFn *const make = entry<NewRecorderFn>(NewRecorderName);
  return std::unique_ptr<TAudioRecorder>(make());
}

} // namespace mediamodule
