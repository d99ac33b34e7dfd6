// Recording a new sound in the editor and saving it under a chosen name.
//
// Without a sound server the microphone is missing and the tests prove the error path.
// run_editor_recording.sh runs the Live tests inside a PipeWire session of its own, with
// TAVURI_LIVE_RECORDING set to the file that the recording is saved into.
#include "test_editor_fixture.h"

#include "application.h"
#include "database.h"
#include "edit.h"
#include "mediaplayer.h"
#include "savedialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <functional>
#include <memory>

using namespace editortest;

namespace {

const QString kLiveOut = qEnvironmentVariable("TAVURI_LIVE_RECORDING");

// No sound server can be reached unless the live run provides one.
const bool kNoServer = [] {
  if (kLiveOut.isEmpty()) {
    qputenv("PULSE_SERVER", "unix:/nonexistent/tavuri-no-server");
    qputenv("PIPEWIRE_REMOTE", "tavuri-no-server");
  }
  return true;
}();

class EditorRecording : public EditorFixture {
protected:
  // The dialog's part, played by the test: what it was given, and the name it returns.
  void Answer(const QString &chosen, bool ok = true) {
    form->SaveDialogWav->OnExecute = [this, chosen, ok](TSaveDialog &d) {
      proposed << d.FileName;
      title = d.Title;
      // The user wanders to another folder in the dialog.
      QDir::setCurrent(QDir::tempPath());
      if (ok) d.FileName = chosen;
      return ok;
    };
  }
  void GoTo(const QString &sana) {
    TQuery *q = form->QueryMuokkaa;
    for (q->First(); !q->Eof(); q->Next())
      if (form->QueryMuokkaaSana->AsString() == sana) return;
    ADD_FAILURE() << "no entry " << sana.toStdString();
  }
  QStringList proposed;
  QString title;
};

// The form with the player's recording state in the test's hands, for a machine that has
// no microphone.
class FormWithRecording : public TFormMuokkaa {
public:
  using TFormMuokkaa::TFormMuokkaa;
  bool unsaved = false;
  bool HasUnsavedRecording() const override { return unsaved; }
};

TEST_F(EditorRecording, NewOpensTheTemplateAndNoMicrophoneGivesTheDevicesError) {
  if (!kLiveOut.isEmpty()) GTEST_SKIP() << "a microphone is there";
  TFormMuokkaa &f = Open();
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(f.MediaPlayerWav->FileName, "tyhjawav.wav");
  f.EditWav->SetText("kissa.wav");
  f.ButtonUusiWav->click();
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_NE(f.MediaPlayerWav->Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(f.EditWav->Text(), "");

  TApplication::Guard([&] { f.MediaPlayerWav->StartRecording(); });
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(errors.first().trimmed().isEmpty());
  EXPECT_NE(f.MediaPlayerWav->Mode(), TMPModes::mpRecording);
  EXPECT_FALSE(f.MediaPlayerWav->HasUnsavedRecording());
  // Nothing was recorded, so nothing is asked before the next preview.
  f.PreviewWav("kissa.wav");
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(f.EditWav->Text(), "kissa.wav");
}

TEST_F(EditorRecording, MissingTemplateIsTheDevicesErrorAndKeepsTheName) {
  QFile::remove(tmp.path("tyhjawav.wav"));
  TFormMuokkaa &f = Open();
  f.EditWav->SetText("kissa.wav");
  f.ButtonUusiWav->click();
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(errors.first().trimmed().isEmpty());
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(f.EditWav->Text(), "kissa.wav");
  // A closed player saves nothing and shows no dialog.
  Answer(tmp.path("wav/x.wav"));
  f.ButtonSaveWav->click();
  EXPECT_TRUE(proposed.isEmpty());
}

TEST_F(EditorRecording, SaveProposesAName) {
  struct Case {
    const char *typed;
    const char *proposed;
  } cases[] = {{"", "kissa.wav"}, {" ", "kissa.wav"}, {"oma", "oma"}, {"oma.wav", "oma.wav"}};
  TFormMuokkaa &f = Open();
  GoTo("KISSA");
  f.ButtonUusiWav->click();
  Answer({}, false);
  for (const Case &c : cases) {
    f.EditWav->SetText(c.typed);
    f.ButtonSaveWav->click();
    ASSERT_FALSE(proposed.isEmpty());
    EXPECT_EQ(proposed.takeLast(), c.proposed) << '"' << c.typed << '"';
    // Cancelled: nothing more.
    EXPECT_EQ(f.EditWav->Text(), c.typed);
  }
  EXPECT_EQ(title, QString::fromUtf8("Talleta ääni nimellä"));
  EXPECT_EQ(QDir::currentPath(), tmp.path());
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST_F(EditorRecording, SavedNameStandsReadyAndTheRowIsUnchanged) {
  TFormMuokkaa &f = Open();
  GoTo("KISSA");
  f.ButtonUusiWav->click();
  // Typed without an extension: the dialog adds it.
  Answer(tmp.path("wav/uusi"));
  f.ButtonSaveWav->click();
  EXPECT_EQ(testsupport::takeErrors(), QStringList());
  EXPECT_EQ(f.EditWav->Text(), "uusi.wav");
  EXPECT_TRUE(QFile::exists(tmp.path("wav/uusi.wav")));
  EXPECT_EQ(QDir::currentPath(), tmp.path());
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "kissa.wav");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  // The template itself is not written.
  EXPECT_EQ(QFileInfo(tmp.path("tyhjawav.wav")).size(), 44);
  // The player now holds the saved file; the arrow stores its name.
  EXPECT_TRUE(f.MediaPlayerWav->FileName.endsWith("\\wav\\uusi.wav")) << f.MediaPlayerWav->FileName.toStdString();
  f.ButtonSiirraWav->click();
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "uusi.wav");

  // Saved elsewhere: the bare name, which the sound folder resolves.
  QDir().mkpath(tmp.path("muualla"));
  Answer(tmp.path("muualla/toinen.wav"));
  f.ButtonSaveWav->click();
  EXPECT_EQ(f.EditWav->Text(), "toinen.wav");
  EXPECT_TRUE(QFile::exists(tmp.path("muualla/toinen.wav")));
}

TEST_F(EditorRecording, FailedSaveIsReportedAndTheNameFieldKeepsItsText) {
  TFormMuokkaa &f = Open();
  f.ButtonUusiWav->click();
  f.EditWav->SetText("ennen");
  QFile plain(tmp.path("tiedosto"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A folder that is a file: no one can write there.
  Answer(tmp.path("tiedosto/uusi.wav"));
  const QString before = f.MediaPlayerWav->FileName;
  f.ButtonSaveWav->click();
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(errors.first().trimmed().isEmpty());
  EXPECT_EQ(f.EditWav->Text(), "ennen");
  EXPECT_EQ(f.MediaPlayerWav->FileName, before);
}

// Presses a button of the file dialog by its role, as the user clicks it.
void Press(QFileDialog *dialog, QDialogButtonBox::ButtonRole role) {
  auto *buttons = dialog->findChild<QDialogButtonBox *>();
  ASSERT_NE(buttons, nullptr);
  for (QAbstractButton *b : buttons->buttons())
    if (buttons->buttonRole(b) == role) b->click();
}

template <class W>
W *Shown() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *t = qobject_cast<W *>(w); t && t->isVisible()) return t;
  return nullptr;
}

// Runs step while the dialog shows, every few milliseconds, until it returns true. The
// next run is due before a step starts, so that steps also run inside a prompt's loop.
void WhenShown(std::function<bool(QFileDialog *, QMessageBox *)> step) {
  struct Tick {
    std::function<bool(QFileDialog *, QMessageBox *)> step;
    bool done = false;
  };
  auto t = std::make_shared<Tick>(Tick{std::move(step)});
  auto tick = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> self = tick;
  *tick = [t, self] {
    if (t->done) return;
    // Timers hold the function; it holds only itself weakly.
    if (auto again = self.lock()) QTimer::singleShot(20, [again] { (*again)(); });
    if (auto *d = Shown<QFileDialog>()) t->done = t->step(d, Shown<QMessageBox>()) || t->done;
  };
  QTimer::singleShot(20, [tick] { (*tick)(); });
}

TEST_F(EditorRecording, TheDialogAsTheUserSeesIt) {
  TFormMuokkaa &f = Open();
  f.ButtonUusiWav->click();
  f.EditWav->SetText("kissa");
  f.SaveDialogWav->OnExecute = nullptr;

  // The user picks an existing file, is asked, refuses, and cancels the dialog.
  QStringList seen;
  int stage = 0;
  bool asked = false;
  WhenShown([&](QFileDialog *d, QMessageBox *box) {
    if (stage == 0) {
      seen << d->windowTitle() << QDir(d->directory()).absolutePath() << d->defaultSuffix()
           << d->selectedFiles().value(0);
      d->findChild<QLineEdit *>("fileNameEdit")->setText("kissa.wav");
      stage = 1;
      Press(d, QDialogButtonBox::AcceptRole); // the prompt runs its own loop meanwhile
      stage = 2;
      return false;
    }
    if (stage == 1 && box) {
      asked = true;
      box->button(QMessageBox::No)->click();
      return false;
    }
    if (stage == 2 && !box) {
      Press(d, QDialogButtonBox::RejectRole);
      return true;
    }
    return false;
  });
  f.ButtonSaveWav->click();
  ASSERT_EQ(seen.size(), 4);
  EXPECT_EQ(seen[0], QString::fromUtf8("Talleta ääni nimellä"));
  EXPECT_EQ(seen[1], QDir(tmp.path("wav")).absolutePath());
  EXPECT_EQ(seen[2], "wav");
  EXPECT_TRUE(seen[3].endsWith("/kissa") || seen[3].endsWith("/kissa.wav")) << seen[3].toStdString();
  EXPECT_TRUE(asked);
  EXPECT_EQ(f.EditWav->Text(), "kissa");
  EXPECT_EQ(QFileInfo(tmp.path("wav/kissa.wav")).size(), QFileInfo(tmp.path("wav/koira.wav")).size());

  // Then types a new name without extension, after a look into another folder.
  WhenShown([&](QFileDialog *d, QMessageBox *) {
    d->setDirectory(QDir::tempPath());
    d->findChild<QLineEdit *>("fileNameEdit")->setText(tmp.path("wav/uusi"));
    Press(d, QDialogButtonBox::AcceptRole);
    return true;
  });
  f.ButtonSaveWav->click();
  EXPECT_EQ(testsupport::takeErrors(), QStringList());
  EXPECT_EQ(f.EditWav->Text(), "uusi.wav");
  EXPECT_TRUE(QFile::exists(tmp.path("wav/uusi.wav")));
  EXPECT_EQ(QDir::currentPath(), tmp.path());
}

TEST_F(EditorRecording, AnUnsavedRecordingIsNotDroppedWithoutAQuestion) {
  const QString cs = ConnectionString();
  FormWithRecording f(nullptr, [cs](const QString &) { return cs; });
  f.ConfirmDropRecording = [this](const QString &q) {
    questions << q;
    return answer;
  };
  f.show();
  f.ButtonUusiWav->click();
  f.unsaved = true;
  const QString held = f.MediaPlayerWav->FileName;

  // Kept: the preview, the new template and the closing all stop.
  answer = false;
  f.EditWav->SetText("");
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(f.EditWav->Text(), "");
  EXPECT_EQ(f.MediaPlayerWav->FileName, held);
  f.CheckBoxSoita->setChecked(true);
  f.QueryMuokkaa->SetRecNo(3); // KOIRA, which has a sound
  EXPECT_EQ(f.MediaPlayerWav->FileName, held);
  f.ButtonUusiWav->click();
  EXPECT_TRUE(f.close() == false);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(questions.size(), 4);
  EXPECT_EQ(questions.first(), TFormMuokkaa::DropRecordingQuestion);
  // An empty name plays nothing and so asks nothing.
  f.PreviewWav("");
  EXPECT_EQ(questions.size(), 4);

  // Let go: the preview plays.
  answer = true;
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(questions.size(), 5);
  EXPECT_EQ(f.EditWav->Text(), "kissa.wav");
  EXPECT_TRUE(f.MediaPlayerWav->FileName.endsWith("kissa.wav"));
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

// In a PipeWire session where a known tone comes out of the default microphone.
TEST_F(EditorRecording, LiveRecordAToneAndSaveIt) {
  if (kLiveOut.isEmpty()) GTEST_SKIP() << "needs the PipeWire session of run_editor_recording.sh";
  TFormMuokkaa &f = Open();
  f.ButtonUusiWav->click();
  ASSERT_TRUE(testsupport::takeErrors().isEmpty());
  // The player's own record button, as the user presses it.
  TApplication::Guard([&] { f.MediaPlayerWav->StartRecording(); });
  ASSERT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpRecording);
  testsupport::waitFor([] { return false; }, 2000);
  f.MediaPlayerWav->Stop();
  EXPECT_TRUE(f.HasUnsavedRecording());

  // A preview would drop it: the user is asked, and keeps it.
  answer = false;
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(f.HasUnsavedRecording());

  Answer(QDir::current().absoluteFilePath(kLiveOut));
  f.ButtonSaveWav->click();
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.EditWav->Text(), QFileInfo(kLiveOut).fileName());
  EXPECT_FALSE(f.HasUnsavedRecording());
  // Saved: the next preview asks nothing.
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(questions.size(), 1);
}

// A logout's SIGTERM: nobody answers a question, so none is asked. The edit is posted and
// the recording that could not be kept is said on standard error. A signal leaves loops
// ended for good in this process: this test comes last.
TEST_F(EditorRecording, ATerminationSignalClosesWithoutAQuestion) {
  const QString cs = ConnectionString();
  FormWithRecording f(nullptr, [cs](const QString &) { return cs; });
  f.ConfirmDropRecording = [this](const QString &q) {
    questions << q;
    return false;
  };
  f.show();
  f.unsaved = true;
  f.QueryMuokkaa->SetRecNo(3);
  f.QueryMuokkaa->Edit();
  f.QueryMuokkaaSana->SetAsString("KOIRAT");
  TApplication::CloseOnTerminationSignals(&f);

  std::fflush(stderr);
  const int saved = ::dup(2);
  FILE *err = std::tmpfile();
  ::dup2(::fileno(err), 2);
  std::raise(SIGTERM);
  const bool closed = testsupport::waitFor([&] { return !f.isVisible(); }, 3000);
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::rewind(err);
  QByteArray said(4096, '\0');
  said.resize(qsizetype(std::fread(said.data(), 1, size_t(said.size()), err)));
  std::fclose(err);

  EXPECT_TRUE(closed);
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(QString::fromLocal8Bit(said).contains(QStringLiteral("Nauhoitettua ääntä"))) << said.toStdString();
  EXPECT_EQ(db->rows("SELECT Sana FROM Tavri WHERE Sana='KOIRAT'").size(), 1);
}

} // namespace
