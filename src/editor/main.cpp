#include "application.h"
#include "muokkaap.h"

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  // The application's title names it in the task bar and heads its messages; it is not
  // appended to the window's caption.
  QApplication::setApplicationName(QStringLiteral("Tavuri/ muokkaa Win 95"));
  FormMuokkaa = new TFormMuokkaa;
  FormMuokkaa->setAttribute(Qt::WA_DeleteOnClose);
  TApplication::CloseOnTerminationSignals(FormMuokkaa);
  FormMuokkaa->show();
  const int code = app.exec();
  return TApplication::ExitCode(code);
}
