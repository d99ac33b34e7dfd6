#pragma once
// The primer on a school's server: the results sent there, the children's list read from
// it, the copy of the content kept for when the server is away, and what the grown-up's
// menu says about it. Everything that waits on the server runs off the window's thread.
#include "resultssender.h"
#include "resultsstore.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TServerLink : public QObject {
public:
  TServerLink(const QString &conninfo, results::TResultsStore &store, QObject *parent = nullptr);
  // Stops the sender and waits for a copy under way.
  ~TServerLink() override;

  // The link of a school's machine: none when no palvelin.ini lies where the data layer
  // looks for it, beside the programs (a family's machine), or when it names no server
  // the programs may use.
  static std::unique_ptr<TServerLink> ForProgram(results::TResultsStore &store);
  static QString IniPath();

  // tavri-kopio.db in the working directory.
  static QString CopyFileName();
  QString ConnInfo() const { return m_conninfo; }

  // Writes the copy anew from the server, in the background; one at a time.
  void RefreshCopy();
  // Whether a refresh is under way; for tests and the load run.
  bool CopyBusy() const { return m_copyBusy.load(); }
  // Content read from the copy while the server is away; the sender then looks for the
  // server's return.
  void SetAway(bool away);
  bool Away() const { return m_away; }
  // For the grown-up's menu; empty while the server answers and nothing waits long.
  QString Notice() const;
  results::TResultsSender &Sender() { return *m_sender; }

  // On the window's thread.
  std::function<void()> OnChildrenChanged; // the server's list came in
  std::function<void()> OnServerBack;      // the server answers again after it was away

private:
  void post(std::function<void()> f);
  QString m_conninfo;
  results::TResultsStore &m_store;
  std::unique_ptr<results::TResultsSender> m_sender;
  std::thread m_copy;
  std::atomic<bool> m_copyBusy = false;
  bool m_away = false;
  bool m_copied = false;
  bool m_lost = false; // the sender found the server gone since it last answered
};
