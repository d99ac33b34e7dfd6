#pragma once
// The server's content written into a tavri.db: for the administrator's export and for
// the primer's copy that it goes on from while the server is away.
#include <QString>

namespace pgsql {
class Connection;
}

namespace contentcopy {

// How the whole file takes the target's name: New never writes over a file there;
// Replace puts the new file in place of the old one in one step, so that a reader sees
// the old copy or the new one, never half of one.
enum class Place { New, Replace };

// The server's content table in the file, in the server's order; the number of rows.
// Written beside the target under a passing name and given the target's name only when
// whole. Throws EDatabaseError with a Finnish message; the target is then as it was.
int Write(pgsql::Connection &c, const QString &target, Place place);

} // namespace contentcopy
