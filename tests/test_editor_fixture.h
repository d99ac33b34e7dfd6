/*
 * Builds a throwaway content folder for each editor test and opens the editor's window on it.
 * SetUp makes the folder the working directory, creates the table, fills it from Rows() and writes
 * sounds and pictures for the lists. A test then calls Open, drives the controls with events sent
 * straight to them, and checks the outcome in the window or through Db, which reads the same file
 * over a separate SQLite connection. Each Open replaces the window before it, and TearDown
 * destroys the last one.
 */
#pragma once
// A working directory with a small content database and media folders, and the editor's
// window on it. The previous working directory comes back when the fixture goes.
#include "muokkaap.h"
#include "contenttable.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace editortest {

struct Row {
  QString kirjain;
  QVariant nro; // null for a missing number
  QString aani, kuva, sana;
};

// The rows most tests start from.
inline QList<Row> SampleRows() {
  // The expected lists and numbers of the tests are written from these rows, such as K ending at 7
  // and A at 2.5, so a row added here changes their results.
  return {
      {"K", 1, "kissa.wav", "kissa.bmp", "KISSA"},
      {"K", 2, "", "", "KALA"},
      {"K", 7, "koira", "koira.bmp", "KOIRA"},
      {"A", 1, "auto.wav", "auto.bmp", "AUTO"},
      {"A", 2.5, "", "", "AAVE"},
      {QString::fromUtf8("Ä"), 1, "", "", QString::fromUtf8("ÄITI")},
  };
}

// A second connection of our own, as another program would have it.
class Db {
public:
  explicit Db(const QString &path) {
    sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_busy_timeout(m_db, 5000);
  }
  ~Db() { sqlite3_close(m_db); }
  void exec(const QString &sql) {
    char *err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
      ADD_FAILURE() << sql.toStdString() << ": " << (err ? err : "?");
      sqlite3_free(err);
    }
  }
  // Each row as its columns joined by '|', a null as "NULL".
  QStringList rows(const QString &sql) {
    QStringList out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      QStringList cols;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // The type is asked first because sqlite3_column_text returns a null pointer for NULL,
        // which could not be told apart from an empty text afterwards.
        cols << (sqlite3_column_type(st, i) == SQLITE_NULL
                     ? QStringLiteral("NULL")
                     : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
      }
      out << cols.join(QLatin1Char('|'));
    }
    sqlite3_finalize(st);
    return out;
  }
  void insert(const Row &r) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(m_db, contenttable::InsertStatement().toUtf8().constData(), -1, &st, nullptr);
    auto text = [&](int i, const QString &v) {
      const QByteArray b = v.toUtf8();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, as b is gone before the statement is
      // stepped.
      sqlite3_bind_text(st, i, b.constData(), b.size(), SQLITE_TRANSIENT);
    };
    text(1, r.kirjain);
    if (r.nro.isNull())
      sqlite3_bind_null(st, 2);
    else
      sqlite3_bind_double(st, 2, r.nro.toDouble());
    text(3, r.aani);
    text(4, r.kuva);
    text(5, r.sana);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }

private:
  sqlite3 *m_db = nullptr;
};

class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    m_cwd.emplace(tmp.path());
    db = std::make_unique<Db>(tmp.path("tavri.db"));
    db->exec(contenttable::CreateStatement());
    for (const Row &r : Rows()) db->insert(r);
    using testsupport::writeBmp;
    using testsupport::writeWav;
    writeWav(tmp.path("wav/kissa.wav"), 300, 440);
    writeWav(tmp.path("wav/koira.wav"), 300, 660);
    writeWav(tmp.path("wav/auto.wav"), 300, 550);
    writeWav(tmp.path(QString::fromUtf8("wav/Äiti Ääni.WAV")), 200, 330);
    writeWav(tmp.path("tyhjawav.wav"), 0, 0);
    writeBmp(tmp.path("bmp/kissa.bmp"), 40, 30);
    writeBmp(tmp.path("bmp/koira.bmp"), 30, 40);
    writeBmp(tmp.path("bmp/auto.bmp"), 20, 20);
    writeBmp(tmp.path("tyhjabmp.bmp"), 4, 4, 0xFFFFFF);
    testsupport::takeErrors();
  }
  void TearDown() override {
    // The window is destroyed while the test's folder is still the working directory, so a
    // relative path used on closing still leads there.
    form.reset();
    m_cwd.reset();
  }
  virtual QList<Row> Rows() { return SampleRows(); }

  // Names an .mdb in the form of a Jet string, while SetUp has made tavri.db in that folder; the
  // window has to get from one to the other.
  QString ConnectionString() const {
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + tmp.path() +
           QStringLiteral("\\tavri.mdb;Persist Security Info=False");
  }

  // The window as the program makes it, shown.
  TFormMuokkaa &Open(bool show = true) {
    const QString cs = ConnectionString();
    // The new window is complete before the assignment destroys the old one, so for a moment both
    // exist. cs is captured by value, as the function may be called after Open has returned.
    form = std::make_unique<TFormMuokkaa>(nullptr, [cs](const QString &) { return cs; });
    form->ConfirmDropRecording = [this](const QString &q) {
      questions << q;
      return answer;
    };
    if (show) {
      form->show();
      form->activateWindow();
      // Focus counts only in an active window, so the tests that look at focusWidget() depend on
      // this wait.
      testsupport::waitFor([this] { return form->isActiveWindow(); }, 2000);
      QApplication::processEvents();
    }
    return *form;
  }

  static void Key(QWidget *w, int key, const QString &text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &release);
  }
  // A left click in the middle of the control, as the user makes it.
  static void Click(QWidget *w) {
    const QPoint p = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  }
  static void Type(QWidget *w, const QString &text) {
    // Qt's codes for letters follow Latin-1: k gives Key_A + 10 = Key_K, and Ä gives 65 + 131 =
    // 196, which is Key_Adiaeresis. Other characters send key 0 and count by their text alone.
    for (QChar c : text) Key(w, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0, QString(c));
  }

  // Declared before db and form, so it is destroyed after them and the folder outlives whatever
  // has files open in it.
  testsupport::TempDir tmp;
  std::unique_ptr<Db> db;
  std::unique_ptr<TFormMuokkaa> form;
  QStringList questions; // asked before a recording would be dropped
  bool answer = false;

private:
  std::optional<testsupport::CurrentDir> m_cwd;
};

} // namespace editortest
