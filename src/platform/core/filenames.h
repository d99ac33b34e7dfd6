#pragma once
// Stored media names use '\' and were matched by Windows without regard to case.
#include <QString>

namespace filenames {

// The path to open for a stored name: '\' becomes '/', and when the exact path is
// missing, each missing component is matched to the one entry of its folder whose
// name differs only in letter case. Returns the converted name when nothing matches.
QString ResolveFileName(const QString &name);

} // namespace filenames
