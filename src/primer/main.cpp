#include "application.h"
#include "program.h"

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  return RunTavri();
}
