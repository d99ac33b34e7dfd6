/*
 * Reads and changes the children's list in the server's database. Each TServerChildren method
 * opens a connection that lasts for that call only, and the changes run inside asTeacher(), which
 * rewords a refusal for lack of rights. ServerChildren() does the reading on a connection its
 * caller already has, and List() uses it too.
 */
#include "serverchildren.h"

#include "exceptions.h"
#include "pgsql.h"

#include <memory>

namespace results {

namespace {

// Only named in the message; whether a change is allowed is decided by the server.
const QString TeacherRole = QStringLiteral("tavuri_opettaja");

std::unique_ptr<pgsql::Connection> connect(const QString &conninfo, int timeout) {
  try {
    return std::make_unique<pgsql::Connection>(conninfo, timeout);
  } catch (const EDatabaseError &e) {
    // Puts the advice first and keeps the original message in brackets.
    throw EDatabaseError(
        QStringLiteral("Palvelin ei vastaa: lapsia voi lisätä ja muuttaa vasta, kun se vastaa. (%1)").arg(e.Message()));
  }
}

// A change refused for want of a right: the account is a pupil's.
template <typename F> auto asTeacher(F &&change) {
  // Passes on what change returns. Only a privilege error is reworded; other errors go through
  // with their own text.
  try {
    return change();
  } catch (const pgsql::EPrivilegeError &) {
    throw pgsql::EPrivilegeError(QStringLiteral("Lapsia lisäävät ja muuttavat vain ryhmän %1 tunnukset; tämän koneen "
                                                "tunnus ei kuulu siihen. Kysy koulun ylläpitäjältä.")
                                     .arg(TeacherRole));
  }
}

} // namespace

std::vector<Child> ServerChildren(pgsql::Connection &c) {
  const pgsql::Result r = c.Exec(QStringLiteral("SELECT \"Id\", \"Nimi\", \"Kuva\" FROM \"Lapset\" ORDER BY \"Id\""), {},
                                 QStringLiteral("Lasten luetteloa ei voi lukea palvelimelta"));
  std::vector<Child> out;
  out.reserve(size_t(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) out.push_back({r.Int(i, 0), r.Text(i, 1), r.Text(i, 2)});
  return out;
}

TServerChildren::TServerChildren(const QString &conninfo, int connectTimeoutSeconds)
    : m_conninfo(conninfo), m_timeout(connectTimeoutSeconds) {}

std::vector<Child> TServerChildren::List() {
  const auto c = connect(m_conninfo, m_timeout);
  return ServerChildren(*c);
}

qint64 TServerChildren::Add(const QString &name, const QString &picture) {
  const auto c = connect(m_conninfo, m_timeout);
  return asTeacher([&] {
    // RETURNING hands back the id the server chose, in the only row's first column.
    return c
        ->Exec(QStringLiteral("INSERT INTO \"Lapset\" (\"Nimi\", \"Kuva\") VALUES ($1, $2) RETURNING \"Id\""),
               {name, picture}, QStringLiteral("Lasta ei voitu lisätä"))
        .Int(0, 0);
  });
}

void TServerChildren::Update(const Child &child) {
  const auto c = connect(m_conninfo, m_timeout);
  const qint64 n = asTeacher([&] {
    return c
        ->Exec(QStringLiteral("UPDATE \"Lapset\" SET \"Nimi\" = $1, \"Kuva\" = $2 WHERE \"Id\" = $3"),
               {child.Name, child.Picture, child.Id}, QStringLiteral("Muutosta ei voitu tallentaa"))
        .Affected();
  });
  // An update that matches no row is not an error in SQL, so a child removed meanwhile on another
  // machine shows only as a count of 0.
  if (n == 0) throw EDatabaseError(QStringLiteral("Lasta %1 ei ole enää palvelimen luettelossa.").arg(child.Name));
}

void TServerChildren::Remove(qint64 id, bool keepResults) {
  const auto c = connect(m_conninfo, m_timeout);
  asTeacher([&] {
    // One transaction, so the child and the results go together or not at all. The counts are not
    // checked: removing a child already gone succeeds, and the store can then clear its own copy.
    pgsql::Transaction t(*c);
    if (!keepResults)
      c->Exec(QStringLiteral("DELETE FROM \"Tulokset\" WHERE \"Lapsi\" = $1"), {id},
              QStringLiteral("Lapsen tuloksia ei voitu poistaa"));
    c->Exec(QStringLiteral("DELETE FROM \"Lapset\" WHERE \"Id\" = $1"), {id}, QStringLiteral("Lasta ei voitu poistaa"));
    t.Commit();
    return 0;
  });
}

} // namespace results
