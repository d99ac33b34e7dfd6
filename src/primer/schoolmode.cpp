// The primer on a school's machine: what changes when palvelin.ini names the server.
#include "tavuri.h"

#include "childrenpanel.h"
#include "serverlink.h"

void TFormTavuri::StartServerLink() {
  ServerLink = TServerLink::ForProgram(Records.Store());
  if (!ServerLink) return;
  ServerLink->OnChildrenChanged = [this] {
    // The list a grown-up is changing is left alone; it is read again when they close it.
    if (ChildrenPanel && ChildrenPanel->isVisible()) return;
    ChoosePlayer();
  };
}

QString TFormTavuri::GrownUpNotice() const {
  QStringList lines;
  if (!Records.Problem().isEmpty()) lines << Records.Problem();
  if (ServerLink && !ServerLink->Notice().isEmpty()) lines << ServerLink->Notice();
  return lines.join(QLatin1Char('\n'));
}
