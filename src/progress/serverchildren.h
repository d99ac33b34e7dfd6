#pragma once
// The children's list on the school's server: the same list and ids on every machine.
// Reading it is every account's; changing it is for the teachers' group only.
#include "resultsstore.h"

#include <QString>

namespace pgsql {
class Connection;
}

namespace results {

// The server's list, in the order of their ids.
std::vector<Child> ServerChildren(pgsql::Connection &c);

// Each call makes a connection of its own, given up after a few seconds when the server
// does not answer; a refusal for want of the teachers' group says so by its name.
class TServerChildren : public TChildrenServer {
public:
  explicit TServerChildren(const QString &conninfo, int connectTimeoutSeconds = 3);
  std::vector<Child> List() override;
  qint64 Add(const QString &name, const QString &picture) override;
  void Update(const Child &child) override;
  void Remove(qint64 id, bool keepResults) override;

private:
  QString m_conninfo;
  int m_timeout;
};

} // namespace results
