/*
 * Hands the arguments, without the program's name, to admin::Run and returns its status after
 * flushing both streams.
 */
#include "admin.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  QStringList args = app.arguments();
  args.removeFirst();
  const int status = admin::Run(args, out, err);
  out.flush();
  err.flush();
  return status;
}
