#include "program.h"

#include "application.h"
#include "mediamodule.h"
#include "tavuri.h"

#include <QEvent>
#include <QWidget>
#include <QTimer>

namespace {
// Sees the first paint of any part of the window; the frame is flushed to the screen
// before the loop runs again.
class FirstPaintWatch : public QObject {
public:
  FirstPaintWatch(QWidget *window, std::function<void()> done) : m_window(window), m_done(std::move(done)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && m_done && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == m_window) {
      auto done = std::move(m_done);
      m_done = nullptr;
      qApp->removeEventFilter(this);
      QTimer::singleShot(0, qApp, Guarded(std::move(done)));
    }
    return false;
  }

private:
  QWidget *m_window;
  std::function<void()> m_done;
};
} // namespace

int RunTavri(const TavriRun &run) {
  QApplication::setApplicationDisplayName(QStringLiteral("Tavuri"));
  FormTavuri = new TFormTavuri;
  if (run.BeforeCreate) run.BeforeCreate(FormTavuri);
  // The first entry's sound starts once the window is on screen (or a moment later at
  // the latest, should no frame come).
  FormTavuri->DeferSound(true);
  TApplication::CloseOnTerminationSignals(FormTavuri);
  // An error in start-up skips its remaining steps; the window opens all the same.
  TApplication::Guard([] { FormTavuri->FormCreate(FormTavuri); });
  // A signal that came while start-up showed a message has closed the window already.
  if (TApplication::ClosingBySignal()) {
    delete FormTavuri;
    return 0;
  }
  const auto startSound = Guarded([] {
    if (FormTavuri) FormTavuri->DeferSound(false);
  });
  // Loaded beside the window's construction the sound devices would hold up its own
  // loading of libraries; after the first frame they load off the GUI thread, and the
  // first entry's sound (or a key's, noted meanwhile) starts once they are there.
  std::jthread mediaAhead;
  FirstPaintWatch watch(FormTavuri, [&run, &mediaAhead, startSound] {
    if (run.FirstPaint) run.FirstPaint();
    mediaAhead = mediamodule::LoadAhead(
        [startSound] { QMetaObject::invokeMethod(qApp, startSound, Qt::QueuedConnection); });
  });
  qApp->installEventFilter(&watch);
  QTimer::singleShot(500, FormTavuri, startSound);
  if (FormTavuri->ChildMode())
    FormTavuri->showFullScreen();
  else
    FormTavuri->showMaximized();
  const int code = QApplication::exec();
  // The window goes with its components; the colour component saves on the way.
  delete FormTavuri;
  return code;
}
