// Prints the statement that makes the content table, for scripts that build a database
// with sqlite3: tests/run_*.sh make their tables from it.
#include "contenttable.h"

#include <cstdio>

int main() {
  std::printf("%s;\n", contenttable::CreateStatement().toUtf8().constData());
  return 0;
}
