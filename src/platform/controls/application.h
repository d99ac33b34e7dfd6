#pragma once
// The application object with the default error handler: an exception that leaves an
// event handler is shown in a message box and the message loop goes on.
#include <QApplication>
#include <QStringList>
#include <concepts>
#include <functional>

class QWidget;

class TApplication : public QApplication {
public:
  // Installs Qt's own Finnish texts (standard buttons, the colour and file dialogs)
  // before any window exists.
  TApplication(int &argc, char **argv);

  // Loads Qt's Finnish catalogues from dir (Qt's own folder by default), whatever the
  // locale; one that is missing is said on standard error and its texts stay English.
  // Returns the catalogues that loaded.
  static QStringList InstallFinnishTranslations(const QString &dir = QString());

  bool notify(QObject *receiver, QEvent *event) override;

  // Shows the message of the exception being handled; call only inside a catch block.
  static void HandleException();
  // Shows a message as the default handler does (on the standard error output when the
  // application object is gone).
  static void ShowException(const QString &message);

  // SIGTERM and SIGINT close window through its own close path. Nobody may be there to
  // answer a dialog then (a logout): from the signal on, messages go to standard error
  // and the system log, and every loop, a dialog's included, ends.
  static void CloseOnTerminationSignals(QWidget *window);
  static bool ClosingBySignal();
  // The program's exit code: a close by signal that reported an error ends with 1.
  static int ExitCode(int loopCode);

  // Tests record the messages instead of showing them.
  using ErrorSink = std::function<void(const QString &)>;
  static void setErrorSink(ErrorSink sink);

  // Runs f; an exception that leaves it is shown by the default handler. False when one did.
  template <class F>
  static bool Guard(F &&f) {
    try {
      f();
      return true;
    } catch (...) {
      HandleException();
      return false;
    }
  }
};

// Handlers and Qt meet only here: every handler that a signal, a timer or a control's
// event reaches runs under Guard, so that no exception passes through Qt.

// f, callable with what the signal gives, under Guard. A callable that takes fewer
// arguments than the signal gives is not callable with all of them, so Qt passes fewer.
template <class F>
auto Guarded(F f) {
  return [f = std::move(f)]<class... A>(A &&...args) -> void
    requires std::invocable<const F &, A...>
  { TApplication::Guard([&] { f(std::forward<A>(args)...); }); };
}

// Connects a handler to a signal; it runs in context's thread and not after context is gone.
template <class Sender, class Signal, class F>
QMetaObject::Connection Bind(const Sender *sender, Signal signal, const QObject *context, F f) {
  return QObject::connect(sender, signal, context, Guarded(std::move(f)));
}

// Calls a control's handler, when one is set, under Guard; false when it raised an error.
template <class H, class... A>
bool Fire(const H &handler, A &&...args) {
  if (!handler) return true;
  return TApplication::Guard([&] { handler(std::forward<A>(args)...); });
}
