#pragma once
// The application object with the default error handler: an exception that leaves an
// event handler is shown in a message box and the message loop goes on.
#include <QApplication>
#include <functional>

class TApplication : public QApplication {
public:
  TApplication(int &argc, char **argv);

  bool notify(QObject *receiver, QEvent *event) override;

  // Shows the message of the exception being handled; call only inside a catch block.
  static void HandleException();
  // Shows a message as the default handler does.
  static void ShowException(const QString &message);

  // Tests record the messages instead of showing them.
  using ErrorSink = std::function<void(const QString &)>;
  static void setErrorSink(ErrorSink sink);

  // Runs f; an exception that leaves it is shown by the default handler.
  template <class F>
  static void Guard(F &&f) {
    try {
      f();
    } catch (...) {
      HandleException();
    }
  }
};
