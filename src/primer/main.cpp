/*
 * Creates the application object, runs RunTavri and returns its code through ExitCode.
 */
#include "application.h"
#include "program.h"

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  const int code = RunTavri();
  return TApplication::ExitCode(code);
}
