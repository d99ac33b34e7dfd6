#include "exceptions.h"
#include "serverini.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

struct Case {
  const char *conninfo;
  const char *why;
};

// Every way libpq takes a password, quoting included, and strings it cannot read.
const Case kRefused[] = {
    {"host=palvelin dbname=tavuri password=salainen", "key"},
    {"host=palvelin password= dbname=tavuri", "empty key"},
    {"host=palvelin PASSWORD=x", "unknown upper-case key"},
    {"host=palvelin password = 'sala inen'", "quoted, blanks around ="},
    {"dbname='tavuri' password='it''s'", "quoted quote"},
    {"postgresql://opettaja:salainen@palvelin/tavuri", "URI user:password@"},
    {"postgresql://palvelin/tavuri?password=salainen", "URI parameter"},
    {"postgresql://palvelin/tavuri?pass%77ord=salainen", "URI parameter, name percent-encoded"},
    {"postgresql:///tavuri?host=%2Ftmp&password=x", "URI with socket host"},
    {"host=palvelin PGPASSWORD=salainen", "environment name"},
    {"host='palvelin", "unterminated quote"},
};

const char *const kAccepted[] = {
    "host=palvelin port=5432 dbname=tavuri user=opettaja sslmode=verify-full",
    "host=/run/postgresql dbname=tavuri",
    "dbname='tavuri' application_name='salasana=ei'",
    "passfile=/home/opettaja/.pgpass dbname=tavuri",
    "postgresql://opettaja@palvelin:5432/tavuri?sslmode=require",
    "postgres://opettaja:@palvelin/tavuri", // an empty password is none
    "",
};

} // namespace

TEST(ServerIni, ConnectionStringsWithAPasswordOrUnreadableAreRefused) {
  for (const Case &c : kRefused) {
    try {
      serverini::CheckConnInfo(QString::fromUtf8(c.conninfo));
      ADD_FAILURE() << "accepted: " << c.conninfo << " (" << c.why << ")";
    } catch (const EDatabaseError &e) {
      EXPECT_FALSE(e.Message().contains(QStringLiteral("salainen"))) << c.why << ": " << e.Message().toStdString();
      EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Palvelimen yhteys"))) << c.why << ": " << e.Message().toStdString();
    }
  }
}

TEST(ServerIni, ConnectionStringsWithoutAPasswordAreAccepted) {
  for (const char *c : kAccepted) EXPECT_NO_THROW(serverini::CheckConnInfo(QString::fromUtf8(c))) << c;
}

TEST(ServerIni, FileIsReadCheckedAndOptional) {
  TempDir dir;
  const QString path = dir.path(serverini::FileName());
  EXPECT_FALSE(serverini::Read(path).has_value());

  testsupport::writeFile(path, "; koulun palvelin\r\n[postgresql]\r\nyhteys = \"host=palvelin dbname=tavuri\"\r\n");
  EXPECT_EQ(serverini::Read(path).value_or(QString()), QStringLiteral("host=palvelin dbname=tavuri"));

  testsupport::writeFile(path, "[PostgreSQL]\r\nYhteys=host=palvelin password=salainen\r\n");
  try {
    serverini::Read(path);
    ADD_FAILURE() << "a password was accepted";
  } catch (const EDatabaseError &e) {
    EXPECT_TRUE(e.Message().contains(path));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("salasana")));
    EXPECT_FALSE(e.Message().contains(QStringLiteral("salainen")));
  }

  testsupport::writeFile(path, "[PostgreSQL]\r\nPalvelin=x\r\n");
  EXPECT_THROW(serverini::Read(path), EDatabaseError);
}
