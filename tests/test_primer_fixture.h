#pragma once
// A primer in a folder of its own: content database, media, settings file, and a window
// whose clock and random draw the test decides.
#include "application.h"
#include "database.h"
#include "mediaplayer.h"
#include "tavuri.h"
#include "contenttable.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QVector>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <sqlite3.h>

namespace primertest {

struct Row {
  QString Kirjain;
  double Nro;
  QString Aani, Kuva, Sana;
};

// Runs statements on a fresh SQLite file; the content table by default.
inline void makeDb(const QString &path, const QVector<Row> &rows,
                   const QString &create = contenttable::CreateStatement()) {
  QFile::remove(path);
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt *st = nullptr;
  if (!rows.isEmpty()) {
    ASSERT_EQ(sqlite3_prepare_v2(db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
  }
  for (const Row &r : rows) {
    const QByteArray k = r.Kirjain.toUtf8(), a = r.Aani.toUtf8(), p = r.Kuva.toUtf8(), s = r.Sana.toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 2, r.Nro);
    sqlite3_bind_text(st, 3, a.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, p.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, s.constData(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

using testsupport::readFile;
using testsupport::writeFile;

// The sample rows: two Ks, one Ä, one digit, and the media they name.
inline QVector<Row> sampleRows() {
  return {{"K", 1, "kissa", "kissa", "kissa"},
          {"K", 2, "kala", "kala", "kala"},
          {QStringLiteral("Ä"), 1, "aiti", "aiti", QStringLiteral("äiti")},
          {"1", 1, "", "", "yksi"},
          {"A", 1, "auto", "auto", "auto"},
          {"A", 12, "", "", "aasi"}};
}

class Primer : public ::testing::Test {
protected:
  testsupport::TempDir tmp;
  std::optional<testsupport::CurrentDir> cwd;
  std::unique_ptr<TFormTavuri> form;
  int nextRandom = 0;
  double now = 0.5;

  void SetUp() override {
    cwd.emplace(tmp.path());
    ASSERT_TRUE(cwd->entered());
    testsupport::takeErrors();
  }
  void TearDown() override {
    form.reset();
    cwd.reset();
  }

  QString path(const QString &name) const { return tmp.path(name); }

  // Media for the sample rows: short tones and bitmaps of known sizes.
  void makeMedia(int soundMs = 150) {
    for (const char *n : {"kissa", "kala", "aiti", "auto"}) {
      testsupport::writeWav(path(QStringLiteral("wav/%1.wav").arg(n)), soundMs);
      testsupport::writeBmp(path(QStringLiteral("bmp/%1.bmp").arg(n)), 400, 300, 0x20A040);
    }
    testsupport::writeBmp(path("tyhjabmp.bmp"), 32, 32, 0xFFFFFF);
  }

  void makeContent(const QVector<Row> &rows = sampleRows()) {
    makeDb(path("tavri.db"), rows);
    makeMedia();
  }

  QString connectionString() const {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + tmp.path() +
           QStringLiteral("\\tavri.mdb;Persist Security Info=False");
  }

  // A window made as the program makes it; create runs its start-up.
  TFormTavuri *makeForm(bool create = true) {
    form.reset();
    form = std::make_unique<TFormTavuri>();
    form->ConnectionStringFor = [this](const QString &) { return connectionString(); };
    form->Random = [this](int n) { return nextRandom % n; };
    form->TimeOfDay = [this] { return now; };
    if (create) TApplication::Guard([&] { form->FormCreate(form.get()); });
    return form.get();
  }

  // Types a key through the window's key preview.
  void key(unsigned char k) {
    unsigned char c = k;
    TApplication::Guard([&] { form->FormKeyPress(form.get(), c); });
  }

  QString statement() const { return form->QueryTavuri->SQL().join(QString()); }
  QString word() const { return form->QueryTavuriSana->AsString(); }
  bool playing() const { return form->MediaPlayerWav->Mode() == TMPModes::mpPlaying; }

  // Closes the window through its close path and destroys it, as the program ends.
  void closeAndDestroy() {
    form->close();
    form.reset();
  }
};

} // namespace primertest
