// The primer on a school's machine: what changes when palvelin.ini names the server.
#include "tavuri.h"

#include "childrenpanel.h"
#include "database.h"
#include "dbutils.h"
#include "serverlink.h"

#include <QFileInfo>

void TFormTavuri::StartServerLink() {
  ServerLink = TServerLink::ForProgram(Records.Store());
  if (!ServerLink) return;
  ServerLink->OnChildrenChanged = [this] {
    // The list a grown-up is changing is left alone; it is read again when they close it.
    if (ChildrenPanel && ChildrenPanel->isVisible()) return;
    ChoosePlayer();
  };
  // Not in the middle of a draw: the next one opens on the server again.
  ServerLink->OnServerBack = [this] { m_serverBack = true; };
}

void TFormTavuri::OpenOnContent(TDataSet *DataSet) {
  if (m_serverBack) BackToServer();
  try {
    OpenDataSets({DataSet});
  } catch (const EServerAway &e) {
    if (!ServerLink || m_onCopy) throw;
    // No error box in front of a child: the copy has the content last read.
    GoOnFromCopy(e.Message());
    OpenDataSets({DataSet});
  }
}

void TFormTavuri::GoOnFromCopy(const QString &why) {
  const QString copy = TServerLink::CopyFileName();
  if (!QFileInfo(copy).isFile())
    throw EServerAway(why + QStringLiteral("\nTällä koneella ei ole vielä sisällön kopiota (%1), joten sisältöä ei ole.")
                                .arg(QFileInfo(copy).fileName()));
  m_serverConnectionString = Connection->ConnectionString;
  Connection->Close();
  // The copy opens as the plain file it is, read-only and immutable (it is only ever
  // replaced whole, by a rename).
  Connection->FileOnly = true;
  Connection->ConnectionString =
      JetConnectionStringOf(QFileInfo(copy).absolutePath() + QStringLiteral("/tavri-kopio.mdb"));
  Connection->ForcedMode = TOpenMode::omImmutable;
  try {
    Connection->Open();
  } catch (...) {
    Connection->FileOnly = false;
    Connection->ForcedMode.reset();
    Connection->ConnectionString = m_serverConnectionString;
    throw;
  }
  m_onCopy = true;
  ServerLink->SetAway(true);
}

void TFormTavuri::BackToServer() {
  m_serverBack = false;
  if (!m_onCopy) return;
  Connection->Close();
  Connection->ForcedMode.reset();
  Connection->FileOnly = false;
  Connection->ConnectionString = m_serverConnectionString;
  try {
    Connection->Open();
  } catch (const EServerAway &e) {
    // Gone again already: the copy once more, and the sender keeps looking.
    m_onCopy = false;
    GoOnFromCopy(e.Message());
    return;
  }
  m_onCopy = false;
  ServerLink->SetAway(false);
}

QString TFormTavuri::GrownUpNotice() const {
  QStringList lines;
  if (!Records.Problem().isEmpty()) lines << Records.Problem();
  if (ServerLink && !ServerLink->Notice().isEmpty()) lines << ServerLink->Notice();
  return lines.join(QLatin1Char('\n'));
}
