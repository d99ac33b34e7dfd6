// The primer on a school's machine whose server does not answer: it goes on from its copy
// of the content, results wait to be sent, and the grown-up's menu says so. The server
// named is a socket that is not there; the run with a real server is run_school.sh.
#include "maskedit.h"
#include "resultsstore.h"
#include "serverlink.h"
#include "test_primer_fixture.h"

using namespace primertest;

namespace {

class SchoolPrimer : public Primer {
protected:
  void SetUp() override {
    Primer::SetUp();
    QDir().mkpath(path("ohjelma"));
    writeFile(path("ohjelma/palvelin.ini"),
              QStringLiteral("[PostgreSQL]\r\nYhteys=host=%1 port=1 dbname=tavuri user=luokka\r\n")
                  .arg(path("ei-palvelinta"))
                  .toUtf8());
    TConnection::SetServerIniFolder(path("ohjelma"));
    makeMedia();
  }
  void TearDown() override {
    Primer::TearDown();
    TConnection::SetServerIniFolder(QString());
  }
  qint64 waiting() {
    results::TOutbox box;
    return box.Open(path("tulokset.db")) ? box.WaitingCount() : -1;
  }
};

} // namespace

TEST_F(SchoolPrimer, WithTheServerAwayItGoesOnFromTheCopyAndTheResultsWait) {
  makeDb(path("tavri-kopio.db"), sampleRows());
  const QByteArray copy = readFile(path("tavri-kopio.db"));
  makeForm();
  form->MaskEditEsto->SetText(QStringLiteral("0  ")); // every key draws
  EXPECT_EQ(testsupport::takeErrors(), QStringList());
  ASSERT_TRUE(form->ServerLink);
  EXPECT_TRUE(form->OnCopy());
  EXPECT_TRUE(form->QueryTavuri->Active());
  for (int k : {int('k'), int('a'), 0xC4}) key(static_cast<unsigned char>(k));
  EXPECT_EQ(testsupport::takeErrors(), QStringList());
  EXPECT_EQ(word(), QStringLiteral("äiti"));
  form->Records.Store().Flush();
  EXPECT_EQ(waiting(), 3);
  EXPECT_TRUE(form->GrownUpNotice().startsWith(QStringLiteral("Palvelin ei vastaa: sisältö ja lapset kopiosta, 3 tulosta "
                                                              "odottaa lähetystä")))
      << form->GrownUpNotice().toStdString();
  closeAndDestroy();
  // Read as it is, never written: no journal beside it, the same bytes.
  EXPECT_EQ(readFile(path("tavri-kopio.db")), copy);
  EXPECT_FALSE(QFile::exists(path("tavri-kopio.db-journal")) || QFile::exists(path("tavri-kopio.db-wal")));
  EXPECT_EQ(waiting(), 3); // still there for the next start
}

TEST_F(SchoolPrimer, WithoutACopyTheMissingContentIsSaidOnce) {
  makeContent(); // a tavri.db beside the programs is not the school's content
  makeForm();
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Palvelin ei vastaa"))) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains(QStringLiteral("ei ole vielä sisällön kopiota (tavri-kopio.db)"))) << errors[0].toStdString();
  EXPECT_FALSE(form->OnCopy());
  EXPECT_FALSE(form->QueryTavuri->Active());
  key('k');
  EXPECT_FALSE(form->QueryTavuri->Active());
  const QStringList again = testsupport::takeErrors();
  EXPECT_LE(again.size(), 1) << again.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SchoolPrimer, AFamilysMachineWithoutPalvelinIniIsAsItWas) {
  QFile::remove(path("ohjelma/palvelin.ini"));
  makeContent();
  makeForm();
  EXPECT_EQ(testsupport::takeErrors(), QStringList());
  EXPECT_FALSE(form->ServerLink);
  key('k');
  form->Records.Store().Flush();
  EXPECT_EQ(form->Records.Store().ResultsOf(std::nullopt).size(), 1u);
  EXPECT_EQ(waiting(), 0);
  EXPECT_EQ(form->GrownUpNotice(), QString());
}
