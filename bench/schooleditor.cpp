// The teacher of the school load run (bench/school-load.sh): the content table on the
// server through the programs' data layer, a word of a random row changed and posted every
// so often, for a while. palvelin.ini lies beside this program. Prints on one line:
//   posts=N conflicts=N away=N failed=N (a read again that failed but for the server)
//   schooleditor SECONDS INTERVAL_MS
#include "application.h"
#include "contenttable.h"
#include "database.h"
#include "dbutils.h"

#include <QElapsedTimer>
#include <cstdio>
#include <random>
#include <thread>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: schooleditor SECONDS INTERVAL_MS\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication app(argc, argv);
  const int seconds = QString::fromLocal8Bit(argv[1]).toInt(), interval = QString::fromLocal8Bit(argv[2]).toInt();
  TConnection connection;
  connection.ConnectionString = JetConnectionString(QStringLiteral("tavri.mdb"));
  TQuery query;
  query.Connection = &connection;
  query.SQL() << QStringLiteral("select * from Tavri");
  int posts = 0, conflicts = 0, away = 0, failed = 0;
  try {
    OpenDataSets({&query});
    if (!connection.OnServer()) {
      std::fprintf(stderr, "not on the server\n");
      return 1;
    }
  } catch (const Exception &e) {
    std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
    return 1;
  }
  std::mt19937 random(std::random_device{}());
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < seconds * 1000LL) {
    try {
      if (!query.Active()) query.Open(); // read again after the server was away
      query.First();
      query.MoveBy(int(random() % unsigned(query.RecordCount())));
      query.Edit();
      query.FieldByName(QStringLiteral("Sana"))->SetAsString(QStringLiteral("muokattu%1").arg(posts));
      query.Post();
      ++posts;
    } catch (const EDatabaseError &e) {
      // The server away, or another machine changed the row since it was read: read
      // again, as the editor's user would.
      ++(dynamic_cast<const EServerAway *>(&e) ? away : conflicts);
      std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
      try {
        if (query.Active()) query.Cancel();
        query.Close();
        query.Open();
      } catch (const EServerAway &) {
        // Read again once the server answers.
      } catch (const Exception &) {
        ++failed;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(interval));
  }
  std::printf("posts=%d conflicts=%d away=%d failed=%d\n", posts, conflicts, away, failed);
  return 0;
}
