/*
 * Runs the command-line administration of a PostgreSQL server. Run checks the arguments, finds a
 * connection string, opens one connection and hands it to Create, Import, Export or Status, which
 * print to out and report failure by throwing; Run turns the exception into a message and an exit
 * status. Import brings either kind of file to one form, rows of QVariant in the order of
 * contenttable::Columns(), before it changes the server. Create has to come first on a new
 * database, as Import and Export refuse to work without the content table.
 */
#include "admin.h"
#include "contentcopy.h"
#include "contenttable.h"
#include "exceptions.h"
#include "mdbimport.h"
#include "pgsql.h"
#include "serverini.h"
#include "serverschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <sqlite3.h>

namespace admin {

namespace {

using pgsql::Identifier;
using Row = QVector<QVariant>;

QString contentTable() { return Identifier(contenttable::Name()); }

// to_regclass gives NULL for a missing table where a plain query would fail. It reads its text as
// SQL does, folding unquoted capitals to small letters, so the name goes through Identifier.
bool tableExists(pgsql::Connection &c, const QString &table) {
  return !c.Exec(QStringLiteral("SELECT to_regclass($1)"), {Identifier(table)}).IsNull(0, 0);
}

void requireContentTable(pgsql::Connection &c) {
  if (!tableExists(c, contenttable::Name()))
    throw EDatabaseError(QStringLiteral("Palvelimella ei ole sisältötaulua %1. Aja ensin: tavuri-palvelin luo")
                             .arg(contenttable::Name()));
}

// An SQLite file that closes itself.
class SqliteFile {
public:
  SqliteFile(const QString &path, int flags) : m_path(path) {
    // SQLite hands back a handle even when opening fails, and null only when memory runs out. The
    // message belongs to the handle, so it is copied before the close; the destructor does not run
    // after a throwing constructor, so the close is done here.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
      const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("muisti loppui");
      sqlite3_close(m_db);
      throw EDatabaseError(QStringLiteral("Tiedostoa %1 ei voi avata: %2").arg(path, why));
    }
    sqlite3_busy_timeout(m_db, 5000);
  }
  ~SqliteFile() { sqlite3_close(m_db); }
  sqlite3 *db() const { return m_db; }
  [[noreturn]] void fail(const QString &what) const {
    throw EDatabaseError(QStringLiteral("%1 (%2): %3").arg(what, m_path, QString::fromUtf8(sqlite3_errmsg(m_db))));
  }
  void exec(const QString &sql, const QString &what) const {
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(what);
  }

private:
  QString m_path;
  sqlite3 *m_db = nullptr;
};

// A prepared statement that finalizes itself. Declare it after its SqliteFile: locals die in
// reverse order, and sqlite3_close refuses a connection that still has statements.
class Statement {
public:
  Statement(const SqliteFile &f, const QString &sql, const QString &what) : m_f(f) {
    if (sqlite3_prepare_v2(f.db(), sql.toUtf8().constData(), -1, &m_s, nullptr) != SQLITE_OK) f.fail(what);
  }
  ~Statement() { sqlite3_finalize(m_s); }
  sqlite3_stmt *s() const { return m_s; }

private:
  const SqliteFile &m_f;
  sqlite3_stmt *m_s = nullptr;
};

// The header is 15 characters and a zero byte, and the length 16 takes in the literal's own
// terminator. A shorter file, or one that cannot be opened, counts as not SQLite.
bool isSqlite(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  return f.read(16) == QByteArray("SQLite format 3", 16);
}

// Reads the table into memory in rowid order. Import counts its row numbers along this list, so a
// number in an error is the row's place here and not its rowid.
QVector<Row> readSqlite(const QString &path) {
  const SqliteFile file(path, SQLITE_OPEN_READONLY);
  QStringList names;
  for (const contenttable::Column &col : contenttable::Columns()) names << Identifier(col.name);
  const QString what = QStringLiteral("Tiedoston sisältötaulua %1 ei voi lukea").arg(contenttable::Name());
  Statement st(file, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(names.join(QStringLiteral(", ")), contentTable()),
               what);
  QVector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(st.s())) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < names.size(); ++i) {
      // The stored type decides, since SQLite lets a column hold values of another type than
      // declared. A whole number 5 becomes the text "5" in a text column and the double 5.0 in a
      // number column; text in a number column is passed on as text.
      switch (sqlite3_column_type(st.s(), i)) {
      case SQLITE_NULL:
        row << QVariant();
        break;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        row << (contenttable::Columns()[i].text ? QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.s(), i))))
                                                : QVariant(sqlite3_column_double(st.s(), i)));
        break;
      default:
        row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.s(), i)),
                                 sqlite3_column_bytes(st.s(), i));
      }
    }
    rows << row;
  }
  // The loop ends on an error as well as after the last row; without this test a damaged file
  // would pass as a shorter one.
  if (rc != SQLITE_DONE) file.fail(what);
  return rows;
}

// SQLite is tried first, then the Jet signature. A Jet file is turned into an SQLite file in a
// temporary folder, so one reader serves both; the folder goes when dir does, after the rows are
// in memory.
QVector<Row> readContentFile(const QString &path) {
  if (!QFileInfo(path).isFile()) throw EDatabaseError(QStringLiteral("Tiedostoa ei ole: %1").arg(path));
  if (isSqlite(path)) return readSqlite(path);
  QString why;
  if (mdbimport::Signature(path, &why) == mdbimport::JetVersion::None)
    throw EDatabaseError(QStringLiteral("%1 ei ole tavri.db- eikä tavri.mdb-tiedosto: %2").arg(path, why));
  QTemporaryDir dir;
  if (!dir.isValid()) throw EDatabaseError(QStringLiteral("Väliaikaista kansiota ei voi tehdä: %1").arg(dir.errorString()));
  const QString db = dir.filePath(QStringLiteral("tavri.db"));
  contenttable::ImportJet(path, db);
  return readSqlite(db);
}

QString letterName(const pgsql::Result &r, int row) {
  return r.IsNull(row, 0) ? QStringLiteral("(ei kirjainta)") : r.Text(row, 0);
}

} // namespace

// Checks the server, notes which tables and roles exist, then runs the statements in one
// transaction. The notes are taken first because afterwards everything would be there; they only
// choose the closing message, and the statements run either way.
void Create(pgsql::Connection &c, QTextStream &out) {
  // The version is one number, major times 10000 plus minor: 150004 is 15.4.
  if (c.ServerVersion() < 150000)
    throw EDatabaseError(QStringLiteral("Palvelin on PostgreSQL %1; Tavuri tarvitsee version 15 tai uudemman.")
                             .arg(c.ServerVersion() / 10000));
  const QString encoding = c.Exec(QStringLiteral("SELECT current_setting('server_encoding')")).Text(0, 0);
  if (encoding != QLatin1String("UTF8"))
    throw EDatabaseError(QStringLiteral("Tietokannan %1 merkistö on %2; suomen aakkosjärjestys tarvitsee merkistön UTF8. "
                                        "Tee tietokanta uudelleen: createdb -E UTF8 -T template0 %1")
                             .arg(c.Database(), encoding));
  QStringList before;
  for (const QString &t : serverschema::Tables())
    if (tableExists(c, t)) before << t;
  const bool rolesBefore =
      c.Exec(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN ($1, $2)"),
             {serverschema::PupilRole(), serverschema::TeacherRole()})
          .Int(0, 0) == 2;
  pgsql::Transaction t(c);
  try {
    for (const QString &s : serverschema::CreateStatements())
      c.ExecScript(s, QStringLiteral("Palvelimen valmistelu epäonnistui"));
  } catch (const pgsql::EPrivilegeError &e) {
    throw pgsql::EPrivilegeError(QStringLiteral("%1 Komento luo tarvitsee tunnuksen, joka omistaa tietokannan ja saa "
                                                "luoda rooleja (esimerkiksi postgres).")
                                     .arg(e.Message()));
  }
  t.Commit();
  if (rolesBefore && before.size() == serverschema::Tables().size()) {
    out << "Kaikki oli jo paikallaan tietokannassa " << c.Database() << "; oikeudet tarkistettiin.\n";
    return;
  }
  out << "Tietokanta " << c.Database() << " on valmis: taulut " << serverschema::Tables().join(QStringLiteral(", "))
      << " ja ryhmät " << serverschema::PupilRole() << " (oppilaat) ja " << serverschema::TeacherRole()
      << " (opettajat).\n";
}

// The file is read in full before the transaction starts, so a bad file or a slow conversion never
// holds the lock. Then come lock, count, delete and insert, and other connections see none of it
// before Commit.
void Import(pgsql::Connection &c, const QString &file, bool replace, QTextStream &out) {
  const QVector<Row> rows = readContentFile(file);
  requireContentTable(c);
  pgsql::Transaction t(c);
  // Nobody writes the content while it is replaced; readers still see the old rows.
  try {
    c.Exec(QStringLiteral("LOCK TABLE %1 IN EXCLUSIVE MODE").arg(contentTable()), {},
           QStringLiteral("Sisältöä ei voi tuoda"));
  } catch (const pgsql::EPrivilegeError &e) {
    throw pgsql::EPrivilegeError(QStringLiteral("%1 Sisältöä muuttavat vain ryhmän %2 jäsenet.")
                                     .arg(e.Message(), serverschema::TeacherRole()));
  }
  // Counted under the lock, so no other writer can add rows between this test and the delete.
  const qint64 there = c.Exec(QStringLiteral("SELECT count(*) FROM %1").arg(contentTable())).Int(0, 0);
  if (there > 0 && !replace)
    throw EDatabaseError(QStringLiteral("Palvelimella on jo sisältöä (%1 riviä). Anna --korvaa, jos se korvataan "
                                        "tiedoston sisällöllä.")
                             .arg(there));
  if (there > 0)
    c.Exec(QStringLiteral("DELETE FROM %1").arg(contentTable()), {}, QStringLiteral("Vanhaa sisältöä ei voi poistaa"));
  // Many rows a statement, each batch a round trip; a failing batch is tried row by row
  // inside a savepoint only to name the row the server refuses.
  constexpr int Batch = 500;
  const QString full = QStringLiteral("erä");
  // The full batch's statement is prepared once and used again; a shorter last batch gets a
  // statement of its own size. With 1203 rows the batches are 500, 500 and 203.
  c.Prepare(full, contenttable::ServerInsertStatement(Batch));
  for (int first = 0; first < rows.size(); first += Batch) {
    const int n = std::min<int>(Batch, int(rows.size()) - first);
    QVector<QVariant> values;
    for (int i = first; i < first + n; ++i) values += rows[i];
    // After an error PostgreSQL refuses further statements in the transaction until it is rolled
    // back, so the retry below needs this point to return to.
    c.ExecScript(QStringLiteral("SAVEPOINT erä"));
    try {
      if (n == Batch)
        c.ExecPrepared(full, values);
      else
        c.Exec(contenttable::ServerInsertStatement(n), values);
    } catch (const EDatabaseError &) {
      c.ExecScript(QStringLiteral("ROLLBACK TO SAVEPOINT erä"));
      const QString one = contenttable::ServerInsertStatement();
      // The first refused row throws here with its number, counted from 1 over the whole file: the
      // fourth row of the second batch has i = 503 and is named 504.
      for (int i = first; i < first + n; ++i)
        c.Exec(one, rows[i], QStringLiteral("Rivin %1 tuominen epäonnistui").arg(i + 1));
      // Reached when each row went in alone; the batch's own error is then passed on and nothing
      // is committed.
      throw;
    }
    // Releasing it keeps savepoints from piling up, since a new one of the same name does not
    // remove the old one.
    c.ExecScript(QStringLiteral("RELEASE SAVEPOINT erä"));
  }
  t.Commit();
  out << "Tuotiin " << rows.size() << " riviä tiedostosta " << file;
  if (there > 0) out << "; palvelimen " << there << " aiempaa riviä korvattiin";
  out << ".\n";
}

void Export(pgsql::Connection &c, const QString &file, QTextStream &out) {
  requireContentTable(c);
  const int rows = contentcopy::Write(c, file, contentcopy::Place::New);
  out << "Vietiin " << rows << " riviä tiedostoon " << file << ".\n";
}

// Reports what this account may see. A refused read costs only its own section: the content and
// the results each catch EPrivilegeError, while other errors go up to Run.
void Status(pgsql::Connection &c, QTextStream &out) {
  out << "Palvelin: PostgreSQL " << c.ServerVersion() / 10000 << '.' << c.ServerVersion() % 100 << ", tietokanta "
      << c.Database() << ", tunnus " << c.User() << "\n";
  QStringList groups;
  const pgsql::Result roles = c.Exec(
      QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname IN ($1, $2) AND pg_has_role(current_user, oid, 'MEMBER') "
                     "ORDER BY rolname"),
      {serverschema::PupilRole(), serverschema::TeacherRole()});
  for (int r = 0; r < roles.Rows(); ++r) groups << roles.Text(r, 0);
  out << "Tunnuksen ryhmät: " << (groups.isEmpty() ? QStringLiteral("ei kumpaakaan Tavurin ryhmää") : groups.join(QStringLiteral(", ")))
      << "\n";
  if (!tableExists(c, contenttable::Name())) {
    out << "Palvelimella ei ole vielä Tavurin tauluja. Aja: tavuri-palvelin luo\n";
    return;
  }
  try {
    const pgsql::Result letters =
        c.Exec(QStringLiteral("SELECT %1, count(*) FROM %2 GROUP BY 1 ORDER BY 1")
                   .arg(Identifier(contenttable::Columns()[contenttable::Kirjain].name), contentTable()),
               {}, QStringLiteral("Sisältöä ei voi lukea"));
    qint64 total = 0;
    for (int r = 0; r < letters.Rows(); ++r) total += letters.Int(r, 1);
    out << "Sisältö: " << total << " riviä\n";
    for (int r = 0; r < letters.Rows(); ++r) out << "  " << letterName(letters, r) << ": " << letters.Int(r, 1) << "\n";
  } catch (const pgsql::EPrivilegeError &) {
    out << "Sisältö: tämä tunnus ei saa lukea sisältöä.\n";
  }
  if (!tableExists(c, serverschema::ResultsTable())) return;
  try {
    // The left join keeps results whose child is not in the children's table; their name is NULL
    // and they come first. Grouping by id as well as name keeps two children of the same name
    // apart.
    const pgsql::Result perChild = c.Exec(
        QStringLiteral("SELECT t.\"Lapsi\", l.\"Nimi\", count(*) FROM %1 t LEFT JOIN %2 l ON l.\"Id\" = t.\"Lapsi\" "
                       "GROUP BY 1, 2 ORDER BY 2 NULLS FIRST, 1")
            .arg(Identifier(serverschema::ResultsTable()), Identifier(serverschema::ChildrenTable())),
        {}, QStringLiteral("Tuloksia ei voi lukea"));
    qint64 total = 0;
    for (int r = 0; r < perChild.Rows(); ++r) total += perChild.Int(r, 2);
    out << "Tulokset: " << total << "\n";
    for (int r = 0; r < perChild.Rows(); ++r) {
      QString who = perChild.Text(r, 1);
      if (perChild.IsNull(r, 1))
        who = perChild.Int(r, 0) == 0 ? QStringLiteral("(ei nimettyä lasta)")
                                      : QStringLiteral("(lapsi %1, ei luettelossa)").arg(perChild.Int(r, 0));
      out << "  " << who << ": " << perChild.Int(r, 2) << "\n";
    }
  } catch (const pgsql::EPrivilegeError &) {
    out << "Tulokset: tämä tunnus ei saa lukea tuloksia (vain ryhmä " << serverschema::TeacherRole() << ").\n";
  }
}

// The role names and palvelin.ini are written out here, so a change to them in serverschema or
// serverini has to be made in this text too.
QString Help() {
  return QStringLiteral(
      "Käyttö: tavuri-palvelin [--yhteys YHTEYS] KOMENTO\n"
      "\n"
      "Tavurin koulupalvelimen (PostgreSQL) hoitaja.\n"
      "\n"
      "Komennot:\n"
      "  luo              tekee tietokantaan taulut ja ryhmät tavuri_oppilas ja tavuri_opettaja\n"
      "                   oikeuksineen; uudelleen ajettuna ei muuta mitään\n"
      "  tuo TIEDOSTO     kopioi tavri.db- tai tavri.mdb-tiedoston sisällön palvelimelle yhtenä\n"
      "                   kokonaisuutena; kieltäytyy, jos palvelimella on jo sisältöä\n"
      "      --korvaa     korvaa palvelimen sisällön tiedoston sisällöllä\n"
      "  vie TIEDOSTO     kirjoittaa palvelimen sisällön uuteen tavri.db-tiedostoon (ei olemassa\n"
      "                   olevan päälle)\n"
      "  tila             näyttää, mitä palvelimella on: rivit kirjaimittain, tulokset lapsittain\n"
      "\n"
      "Valinnat:\n"
      "  --yhteys YHTEYS  palvelimen yhteystieto libpq:n muodossa, esimerkiksi\n"
      "                   \"host=palvelin dbname=tavuri user=opettaja sslmode=verify-full\";\n"
      "                   ilman tätä luetaan työkansion palvelin.ini ([PostgreSQL] Yhteys=...)\n"
      "  --help           näyttää tämän ohjeen\n"
      "\n"
      "Salasanaa ei anneta yhteystiedossa: käytä salasanatiedostoa ~/.pgpass, peer-tunnistusta\n"
      "tai varmennetta.\n"
      "\n"
      "Paluuarvo on 0, kun komento onnistui, 1, kun se epäonnistui, ja 2 virheellisillä\n"
      "argumenteilla.\n");
}

// The arguments are checked in full before a connection is made, so a usage error leaves the
// server untouched. Options may stand anywhere among the command and the file.
int Run(const QStringList &args, QTextStream &out, QTextStream &err) {
  QString conninfo, command, file;
  bool haveConninfo = false, replace = false;
  auto usage = [&](const QString &why) {
    err << "tavuri-palvelin: " << why << "\nKatso: tavuri-palvelin --help\n";
    return Usage;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      out << Help();
      return Ok;
    } else if (a == QLatin1String("--yhteys")) {
      if (++i >= args.size()) return usage(QStringLiteral("--yhteys tarvitsee yhteystiedon."));
      conninfo = args[i];
      // Kept apart from the text, so that an empty connection string given here still goes to
      // CheckConnInfo and does not fall back to palvelin.ini.
      haveConninfo = true;
    } else if (a.startsWith(QLatin1String("--yhteys="))) {
      // Nine is the length of "--yhteys=".
      conninfo = a.mid(9);
      haveConninfo = true;
    } else if (a == QLatin1String("--korvaa")) {
      replace = true;
    } else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
      return usage(QStringLiteral("tuntematon valinta %1.").arg(a));
    } else if (command.isEmpty()) {
      command = a;
    } else if (file.isEmpty()) {
      file = a;
    } else {
      return usage(QStringLiteral("liikaa argumentteja: %1.").arg(a));
    }
  }
  static const QStringList commands{QStringLiteral("luo"), QStringLiteral("tuo"), QStringLiteral("vie"),
                                    QStringLiteral("tila")};
  if (command.isEmpty()) return usage(QStringLiteral("anna komento: luo, tuo, vie tai tila."));
  if (!commands.contains(command)) return usage(QStringLiteral("tuntematon komento %1.").arg(command));
  const bool takesFile = command == QLatin1String("tuo") || command == QLatin1String("vie");
  if (takesFile && file.isEmpty()) return usage(QStringLiteral("komento %1 tarvitsee tiedoston nimen.").arg(command));
  if (!takesFile && !file.isEmpty()) return usage(QStringLiteral("komento %1 ei ota tiedostoa.").arg(command));
  if (replace && command != QLatin1String("tuo")) return usage(QStringLiteral("--korvaa kuuluu komennolle tuo."));
  try {
    if (haveConninfo) {
      serverini::CheckConnInfo(conninfo);
    } else {
      const std::optional<QString> fromFile = serverini::Read(QDir::current().filePath(serverini::FileName()));
      if (!fromFile)
        throw EDatabaseError(QStringLiteral("Palvelinta ei ole nimetty: anna --yhteys tai kirjoita tähän kansioon "
                                            "palvelin.ini ([PostgreSQL] Yhteys=...)."));
      conninfo = *fromFile;
    }
    pgsql::Connection c(conninfo);
    if (command == QLatin1String("luo"))
      Create(c, out);
    else if (command == QLatin1String("tuo"))
      Import(c, file, replace, out);
    else if (command == QLatin1String("vie"))
      Export(c, file, out);
    else
      Status(c, out);
  } catch (const Exception &e) {
    // Both streams are buffered: flushing out first keeps what the command already printed ahead
    // of the error.
    out.flush();
    err << "tavuri-palvelin: " << e.Message() << "\n";
    return Failed;
  }
  return Ok;
}

} // namespace admin
