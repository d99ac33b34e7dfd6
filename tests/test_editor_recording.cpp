// Recording a new sound in the editor and saving it under a chosen name.
//
// Without a sound server the microphone is missing and the tests prove the error path.
// run_editor_recording.sh runs the Live tests inside a PipeWire session of its own, with
// TAVURI_LIVE_RECORDING set to the file that the recording is saved into.
#include "test_editor_fixture.h"

#include "application.h"
#include "database.h"
#include "edit.h"
#include "filelist.h"
#include "levelmeter.h"
#include "mediaplayer.h"
#include "savedialog.h"
#include "wavfile.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <cmath>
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
  void Select(TFormMuokkaa &f, const QString &name) {
    TFileListBox *list = f.FileListBoxWav;
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text() != name) continue;
      const QPoint p = list->visualItemRect(list->item(i)).center();
      QMouseEvent press(QEvent::MouseButtonPress, p, list->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, p, list->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(list->viewport(), &release);
      return;
    }
    ADD_FAILURE() << "no " << name.toStdString();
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
  // A row without a sound: its word, in small letters, as a file name.
  for (const char *sana : {"KALA", "ÄITI"}) {
    GoTo(QString::fromUtf8(sana));
    for (const char *typed : {"", " "}) {
      f.EditWav->SetText(typed);
      f.ButtonSaveWav->click();
      ASSERT_FALSE(proposed.isEmpty());
      EXPECT_EQ(proposed.takeLast(), QString::fromUtf8(sana).toLower() + ".wav") << sana << " \"" << typed << '"';
    }
    // What is typed still comes first.
    f.EditWav->SetText("oma");
    f.ButtonSaveWav->click();
    EXPECT_EQ(proposed.takeLast(), "oma");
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
  // The player now holds the saved file; the list has it, selected, and the arrow that
  // stores its name stands out with its hint.
  EXPECT_TRUE(f.MediaPlayerWav->FileName.endsWith("\\wav\\uusi.wav")) << f.MediaPlayerWav->FileName.toStdString();
  EXPECT_EQ(f.FileListBoxWav->SelectedName(), "uusi.wav");
  EXPECT_EQ(f.SavedWavName, "uusi.wav");
  EXPECT_EQ(f.ButtonSiirraWav->toolTip(), QString::fromUtf8("Liitä ääni riville"));
  EXPECT_FALSE(f.ButtonSiirraWav->styleSheet().isEmpty());
  EXPECT_EQ(f.StatusBarMuokkaa->currentMessage(), TFormMuokkaa::AttachHint);
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "kissa.wav");
  EXPECT_EQ(f.DataSourceMuokkaa->State(), TDataSetState::dsBrowse);
  f.ButtonSiirraWav->click();
  EXPECT_EQ(f.QueryMuokkaaAani->AsString(), "uusi.wav");
  // Used: the arrow is plain again.
  EXPECT_EQ(f.SavedWavName, "");
  EXPECT_EQ(f.ButtonSiirraWav->toolTip(), "");
  EXPECT_TRUE(f.ButtonSiirraWav->styleSheet().isEmpty());
  EXPECT_EQ(f.StatusBarMuokkaa->currentMessage(), "");

  // Saved elsewhere: the bare name, which the sound folder resolves.
  QDir().mkpath(tmp.path("muualla"));
  Answer(tmp.path("muualla/toinen.wav"));
  f.ButtonSaveWav->click();
  EXPECT_EQ(f.EditWav->Text(), "toinen.wav");
  EXPECT_TRUE(QFile::exists(tmp.path("muualla/toinen.wav")));
  // Not in the sound folder: nothing in the list to select, the arrow still shows the way.
  EXPECT_EQ(f.FileListBoxWav->SelectedName(), "");
  EXPECT_EQ(f.SavedWavName, "toinen.wav");
}

TEST_F(EditorRecording, TheHighlightedArrowEndsWhenAnotherSoundIsChosen) {
  struct Case {
    const char *name;
    std::function<void(TFormMuokkaa &)> act;
    bool stays;
  };
  const Case cases[] = {
      {"another file selected", [&](TFormMuokkaa &f) { Select(f, "koira.wav"); }, false},
      {"the same file clicked", [&](TFormMuokkaa &f) { Select(f, "uusi.wav"); }, true},
      {"another name typed", [](TFormMuokkaa &f) { f.EditWav->SetText("muu"); }, false},
      {"a new recording", [](TFormMuokkaa &f) { f.ButtonUusiWav->click(); }, false},
      {"moving to another row", [&](TFormMuokkaa &f) { GoTo("AUTO"); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TFormMuokkaa &f = Open();
    // Playing on selection: reading the list again after the save plays and clears nothing.
    f.CheckBoxSoita->setChecked(true);
    GoTo("KALA");
    f.ButtonUusiWav->click();
    Answer(tmp.path("wav/uusi.wav"));
    f.ButtonSaveWav->click();
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
    EXPECT_EQ(f.EditWav->Text(), "uusi.wav");
    EXPECT_EQ(f.FileListBoxWav->SelectedName(), "uusi.wav");
    EXPECT_EQ(f.SavedWavName, "uusi.wav");
    f.CheckBoxSoita->setChecked(false);
    c.act(f);
    EXPECT_EQ(f.SavedWavName, c.stays ? "uusi.wav" : "");
    EXPECT_EQ(f.ButtonSiirraWav->toolTip(), c.stays ? TFormMuokkaa::AttachHint : QString());
    // The row never took the name by itself.
    EXPECT_EQ(db->rows(QString::fromUtf8("select \"Ääni\" from Tavri where Sana = 'KALA'")), QStringList{""});
  }
}

// A take as a microphone gives it: 1.5 s of nothing, then the voice.
wavfile::Sound Take() {
  wavfile::Sound s;
  s.sampleRate = 22050;
  const int silent = 22050 * 3 / 2, voiced = 22050 / 2;
  s.data = QByteArray(silent * 2, '\0');
  for (int i = 0; i < voiced; ++i) {
    const auto v = static_cast<qint16>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / 22050.0)));
    s.data.append(static_cast<char>(v & 0xFF));
    s.data.append(static_cast<char>((v >> 8) & 0xFF));
  }
  return s;
}

TEST_F(EditorRecording, SavingCutsTheSilenceUnlessTheBoxIsUnticked) {
  const wavfile::Sound take = Take();
  testsupport::writeFile(tmp.path("wav/otto.wav"), wavfile::Encode(take));
  struct Case {
    bool ticked;
    double seconds;
  } cases[] = {{true, 0.6}, {false, 2.0}};
  TFormMuokkaa &f = Open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ticked ? "ticked" : "unticked");
    // The player holds the take, as after a recording.
    f.PreviewWav("otto.wav");
    f.CheckBoxLeikkaa->setChecked(c.ticked);
    const QString out = tmp.path(c.ticked ? "wav/leikattu.wav" : "wav/sellaisenaan.wav");
    Answer(out);
    f.ButtonSaveWav->click();
    EXPECT_TRUE(testsupport::takeErrors().isEmpty());
    const wavfile::Sound saved = wavfile::Decode(testsupport::readFile(out));
    EXPECT_NEAR(double(saved.frames()) / saved.sampleRate, c.seconds, 0.011);
    if (c.ticked) {
      EXPECT_TRUE(take.data.endsWith(saved.data.right(22050)));
    } else {
      EXPECT_EQ(saved.data, take.data);
    }
    // The indicator tells the length saved.
    EXPECT_EQ(f.LabelNauhoitus->text(), "Talletettu " + TLevelMeter::TimeText(qint64(c.seconds * 1000)));
    ASSERT_TRUE(testsupport::waitFor([&] { return f.MediaPlayerWav->Mode() != TMPModes::mpPlaying; }));
  }
}

TEST_F(EditorRecording, TheMeterShowsThePiecesAsTheyComeAndTheIndicatorTheTake) {
  const QString cs = ConnectionString();
  FormWithRecording f(nullptr, [cs](const QString &) { return cs; });
  f.show();
  f.ButtonUusiWav->click();
  TLevelMeter *m = f.LevelMeterWav;
  // The player hands every piece to the meter.
  ASSERT_TRUE(f.MediaPlayerWav->OnLevel);
  struct Case {
    const char *name;
    double peak, rms, peakDb, rmsDb;
    QString note;
  } cases[] = {
      {"nothing", 0, 0, -60, -60, ""},
      {"speech", 0.5, 0.1, -6.02, -20, ""},
      {"clipped", 1.0, 0.7, 0, -3.1, TLevelMeter::ClipNote},
      // A clip stays in sight a while after it.
      {"after a clip", 0.1, 0.05, -20, -26.02, TLevelMeter::ClipNote},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    f.MediaPlayerWav->OnLevel(f.MediaPlayerWav, c.peak, c.rms);
    EXPECT_NEAR(m->PeakDb(), c.peakDb, 0.05);
    EXPECT_NEAR(m->RmsDb(), c.rmsDb, 0.05);
    EXPECT_EQ(m->Note(), c.note);
  }
  m->ClipHoldMs = 0;
  EXPECT_EQ(m->Note(), "");
  // While recording, a microphone that stays silent is called out.
  m->SilenceMs = 0;
  m->SetRecording(true);
  f.MediaPlayerWav->OnLevel(f.MediaPlayerWav, 0.001, 0.0005);
  EXPECT_EQ(m->Note(), TLevelMeter::SilentNote);
  f.MediaPlayerWav->OnLevel(f.MediaPlayerWav, 0.3, 0.1);
  m->SilenceMs = 60000;
  EXPECT_EQ(m->Note(), "");
  m->SetRecording(false);

  // A take not saved yet is shown with its length; a new one starts from nothing.
  f.unsaved = true;
  f.ShowRecordingState();
  EXPECT_EQ(f.LabelNauhoitus->text(), QString::fromUtf8("Nauhoitettu 0:00,0, ei talletettu"));
  f.unsaved = false;
  f.ButtonUusiWav->click();
  EXPECT_EQ(f.LabelNauhoitus->text(), "");
  EXPECT_EQ(m->PeakDb(), -60);
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
}

TEST(LevelMeterTime, AsTheIndicatorShowsIt) {
  struct Case {
    qint64 ms;
    const char *text;
  } cases[] = {{0, "0:00,0"}, {99, "0:00,0"}, {3250, "0:03,2"}, {59999, "0:59,9"}, {61000, "1:01,0"}, {-5, "0:00,0"}};
  for (const Case &c : cases) EXPECT_EQ(TLevelMeter::TimeText(c.ms), c.text) << c.ms;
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

TEST_F(EditorRecording, SaveOverASoundOnAFullDiskKeepsItAndSaysSoInFinnish) {
  TFormMuokkaa &f = Open();
  f.ButtonUusiWav->click();
  const QString target = tmp.path("wav/vanha.wav");
  testsupport::writeWav(target, 600);
  const QByteArray before = testsupport::readFile(target);
  Answer(target);
  {
    // The new sound (the template's) is larger than the disk allows.
    testsupport::FileSizeLimit full(20);
    f.ButtonSaveWav->click();
  }
  const QStringList errors = testsupport::takeErrors();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().startsWith("Ääntä ei voitu tallentaa tiedostoon")) << errors.first().toStdString();
  EXPECT_EQ(testsupport::readFile(target), before);
  EXPECT_EQ(QDir(tmp.path("wav")).entryList(QDir::Files | QDir::Hidden).filter("vanha"), QStringList{"vanha.wav"});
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

// In a PipeWire session where a known tone comes out of the default microphone. The
// microphone's own mute stands in for a speaker who has not begun yet, or has finished.
TEST_F(EditorRecording, LiveRecordAToneAndSaveIt) {
  if (kLiveOut.isEmpty()) GTEST_SKIP() << "needs the PipeWire session of run_editor_recording.sh";
  const QString mic = qEnvironmentVariable("PW_MIC_SOURCE");
  ASSERT_FALSE(mic.isEmpty());
  auto mute = [&](bool on) {
    return QProcess::execute(QStringLiteral("pactl"), {"set-source-mute", mic, on ? "1" : "0"}) == 0;
  };
  ASSERT_TRUE(mute(true));
  TFormMuokkaa &f = Open();
  TLevelMeter *m = f.LevelMeterWav;
  m->SilenceMs = 1000;
  f.ButtonUusiWav->click();
  ASSERT_TRUE(testsupport::takeErrors().isEmpty());
  // The player's own record button, as the user presses it.
  TApplication::Guard([&] { f.MediaPlayerWav->StartRecording(); });
  ASSERT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.MediaPlayerWav->Mode(), TMPModes::mpRecording);

  // What the meter and the indicator show, every tenth of a second.
  struct Seen {
    double rmsDb, peakDb;
    QString note, indicator;
  };
  auto watch = [&](int ms) {
    std::vector<Seen> seen;
    for (int t = 0; t < ms; t += 100) {
      testsupport::waitFor([] { return false; }, 100);
      seen.push_back({m->RmsDb(), m->PeakDb(), m->Note(), f.LabelNauhoitus->text()});
    }
    return seen;
  };
  const std::vector<Seen> before = watch(1500);
  ASSERT_TRUE(mute(false));
  QElapsedTimer toneClock;
  toneClock.start();
  const std::vector<Seen> tone = watch(1000);
  ASSERT_TRUE(mute(true));
  // A busy machine keeps the microphone open longer than asked: the script judges the
  // trimmed length by the tone's real time.
  testsupport::writeFile(kLiveOut + QStringLiteral(".tone-ms"), QByteArray::number(toneClock.elapsed()));
  const std::vector<Seen> after = watch(700);
  f.MediaPlayerWav->Stop();
  EXPECT_TRUE(f.HasUnsavedRecording());
  const qint64 recorded = f.MediaPlayerWav->Length();
  EXPECT_GE(recorded, 3000);

  // Silent, then the tone moves the meter, then silent again.
  EXPECT_EQ(before.back().note, TLevelMeter::SilentNote);
  for (size_t i = 2; i < before.size(); ++i) EXPECT_LT(before[i].rmsDb, -45) << "before, tenth " << i;
  for (size_t i = 3; i < tone.size(); ++i) {
    EXPECT_GT(tone[i].rmsDb, -20) << "tone, tenth " << i;
    EXPECT_GT(tone[i].peakDb, tone[i].rmsDb) << "tone, tenth " << i;
    EXPECT_EQ(tone[i].note, "") << "tone, tenth " << i;
  }
  EXPECT_LT(after.back().rmsDb, -45);
  // The indicator says so all along, its time running.
  QStringList times;
  for (const auto *part : {&before, &tone, &after})
    for (const Seen &s : *part) {
      EXPECT_TRUE(s.indicator.startsWith(QString::fromUtf8("\u25CF Nauhoitetaan "))) << s.indicator.toStdString();
      times << s.indicator.section(' ', -1);
    }
  EXPECT_LT(times.first(), times.last());
  EXPECT_GE(times.last(), QStringLiteral("0:03,0")); // 3.2 s watched, however busy the machine
  printf("meter before %.1f dB, with the tone %.1f dB (peak %.1f dB), after %.1f dB; took %s\n", before.back().rmsDb,
         tone.back().rmsDb, tone.back().peakDb, after.back().rmsDb, qPrintable(times.last()));
  f.ShowRecordingState();
  EXPECT_TRUE(f.LabelNauhoitus->text().startsWith("Nauhoitettu ")) << f.LabelNauhoitus->text().toStdString();

  // A preview would drop it: the user is asked, and keeps it.
  answer = false;
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(questions.size(), 1);
  EXPECT_TRUE(f.HasUnsavedRecording());

  // Saved with the silence cut (the box is ticked as it starts).
  EXPECT_TRUE(f.CheckBoxLeikkaa->isChecked());
  Answer(QDir::current().absoluteFilePath(kLiveOut));
  f.ButtonSaveWav->click();
  EXPECT_TRUE(testsupport::takeErrors().isEmpty());
  EXPECT_EQ(f.EditWav->Text(), QFileInfo(kLiveOut).fileName());
  EXPECT_FALSE(f.HasUnsavedRecording());
  EXPECT_LT(f.MediaPlayerWav->Length(), recorded - 1500);
  // Saved: the next preview asks nothing.
  f.PreviewWav("kissa.wav");
  EXPECT_EQ(questions.size(), 1);
  ASSERT_TRUE(mute(false));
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
