#include "serverlink.h"

#include "application.h"
#include "contentcopy.h"
#include "database.h"
#include "exceptions.h"
#include "pgsql.h"
#include "serverchildren.h"
#include "serverini.h"

#include <QDir>
#include <QTimer>

TServerLink::TServerLink(const QString &conninfo, results::TResultsStore &store, QObject *parent)
    : QObject(parent), m_conninfo(conninfo), m_store(store) {
  m_store.SetSchool(std::make_shared<results::TServerChildren>(conninfo));
  m_sender = std::make_unique<results::TResultsSender>(store.Path(), conninfo);
  m_store.OnWritten = [s = m_sender.get()] { s->Wake(); };
  const QString path = store.Path();
  m_sender->OnConnected = [this, path](pgsql::Connection &c) {
    // The list every machine shares, kept for when the server is away.
    results::TOutbox box;
    if (box.Open(path) && box.ReplaceChildren(results::ServerChildren(c)))
      post([this] { Fire(OnChildrenChanged); });
  };
  m_sender->OnReachable = [this](bool reachable) {
    post([this, reachable] {
      if (!reachable) {
        m_lost = true;
        return;
      }
      const bool wasLost = m_lost;
      m_lost = false;
      // The copy is written anew on the first answer and after each absence, in the
      // background: the window's first frame never waits on it.
      if (!m_copied) {
        // After start-up's first frame, which the server's answer may well come before.
        m_copied = true;
        QTimer::singleShot(2000, this, Guarded([this] { RefreshCopy(); }));
      } else if (m_away || wasLost) {
        RefreshCopy();
      }
      if (m_away) Fire(OnServerBack);
    });
  };
  if (m_store.IsOpen()) m_sender->Start();
}

TServerLink::~TServerLink() {
  // Written results wake the sender until the last is written.
  m_store.Flush();
  m_store.OnWritten = nullptr;
  m_sender->Stop();
  if (m_copy.joinable()) m_copy.join();
}

QString TServerLink::IniPath() { return TConnection::ServerIniPath(); }

std::unique_ptr<TServerLink> TServerLink::ForProgram(results::TResultsStore &store) {
  std::optional<QString> conninfo;
  try {
    conninfo = serverini::Read(IniPath());
  } catch (const EDatabaseError &) {
    // Opening the content says what is wrong with the file.
  }
  if (!conninfo) return nullptr;
  return std::make_unique<TServerLink>(*conninfo, store);
}

QString TServerLink::CopyFileName() { return QDir::current().absoluteFilePath(QStringLiteral("tavri-kopio.db")); }

void TServerLink::post(std::function<void()> f) {
  QMetaObject::invokeMethod(this, Guarded(std::move(f)), Qt::QueuedConnection);
}

void TServerLink::RefreshCopy() {
  if (m_copyBusy.exchange(true)) return;
  if (m_copy.joinable()) m_copy.join();
  m_copy = std::thread([this, conninfo = m_conninfo, target = CopyFileName()] {
    try {
      pgsql::Connection c(conninfo, 5);
      contentcopy::Write(c, target, contentcopy::Place::Replace);
    } catch (const Exception &) {
      // The copy stays as it was; the next refresh tries again.
    }
    m_copyBusy = false;
  });
}

void TServerLink::SetAway(bool away) {
  if (m_away == away) return;
  m_away = away;
  if (away) m_sender->RetryNow();
}

QString TServerLink::Notice() const {
  const results::TResultsSender::Status s = m_sender->State();
  // Counted now: the sender counts only when it tries, which is seldom while it waits.
  results::TOutbox box;
  const qint64 waiting = box.Open(m_store.Path()) ? box.WaitingCount() : s.Waiting;
  const QString results = waiting == 1 ? QStringLiteral("1 tulos odottaa lähetystä")
                                       : QStringLiteral("%1 tulosta odottaa lähetystä").arg(waiting);
  if (m_away) return QStringLiteral("Palvelin ei vastaa: sisältö ja lapset kopiosta, %1.").arg(results);
  if (s.Tried && !s.Reachable) return QStringLiteral("Palvelin ei vastaa: %1.").arg(results);
  if (!s.Problem.isEmpty()) return QStringLiteral("Tuloksia ei saatu lähetettyä: %1").arg(s.Problem);
  return {};
}
