/*
 * Plays and records media through one open device at a time: decoded wave sound and CD sectors go
 * to a PCM output, video and undecoded wave files to a GStreamer clip. A command on an open device
 * goes through requireOpen() and begin(), which settles the notice of an earlier command, then
 * works on Impl and posts or arms a notice of its own. Impl holds the mode, the stored position
 * and the devices, whose callbacks report the end of a play through finish(). Outputs, recorder,
 * video surface and buttons are made when first needed.
 */
#include "mediaplayer.h"
#include "soundlevel.h"

#include "application.h"
#include "cdaudio.h"
#include "filenames.h"
#include "mediamodule.h"
#include "videosurface.h"
#include "wavfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

// Shared by all players in the program; openDisc() reads it, so a change takes effect at the next
// disc opened.
QString g_cdDevice;

void chooseBackend() { mediamodule::ChooseBackend(); }

QString notFound(const QString &path) {
  return QStringLiteral("Cannot find the file \"%1\". Make sure the path and file name are correct.").arg(path);
}
QString noDevice(const QString &path) {
  return QStringLiteral("Cannot play \"%1\": no media device handles this type of file.").arg(path);
}
QString notOpen() { return QStringLiteral("The media device is not open."); }
QString unsupported(const QString &what) { return QStringLiteral("The media device does not support %1.").arg(what); }
QString noOutput() { return QStringLiteral("The CD audio cannot be played: no sound output device is available."); }

// Runs f; a wave file's error becomes the device's, after what the device was doing.
template <class F>
void asDevice(const QString &doing, F &&f) {
  try {
    f();
  } catch (const wavfile::Error &e) {
    throw EMCIDeviceError(doing.isEmpty() ? e.Message() : doing + QStringLiteral(": ") + e.Message());
  }
}

// The left to right order of the buttons; Impl::buttons uses the same index. The loops over both
// count to 9, so a new type must change them too. Each value also serves as a bit in the masks of
// visible and enabled buttons.
const TMPBtnType kButtonOrder[] = {btPlay, btPause, btStop, btNext, btPrev, btStep, btBack, btRecord, btEject};

QIcon drawnIcon(TMPBtnType type) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (type == btRecord) {
    p.setBrush(QColor(200, 0, 0));
    p.drawEllipse(QRectF(3, 3, 10, 10));
  } else {
    p.setBrush(QColor(40, 40, 40));
    QPainterPath path;
    path.moveTo(8, 2);
    path.lineTo(14, 9);
    path.lineTo(2, 9);
    path.closeSubpath();
    p.drawPath(path);
    p.drawRect(QRectF(2, 11, 12, 3));
  }
  return QIcon(pm);
}

QIcon buttonIcon(QStyle *style, TMPBtnType type) {
  switch (type) {
  case btPlay:
    return style->standardIcon(QStyle::SP_MediaPlay);
  case btPause:
    return style->standardIcon(QStyle::SP_MediaPause);
  case btStop:
    return style->standardIcon(QStyle::SP_MediaStop);
  case btNext:
    return style->standardIcon(QStyle::SP_MediaSkipForward);
  case btPrev:
    return style->standardIcon(QStyle::SP_MediaSkipBackward);
  case btStep:
    return style->standardIcon(QStyle::SP_MediaSeekForward);
  case btBack:
    return style->standardIcon(QStyle::SP_MediaSeekBackward);
  default:
    return drawnIcon(type);
  }
}

QString buttonName(TMPBtnType type) {
  switch (type) {
  case btPlay:
    return QStringLiteral("Play");
  case btPause:
    return QStringLiteral("Pause");
  case btStop:
    return QStringLiteral("Stop");
  case btNext:
    return QStringLiteral("Next");
  case btPrev:
    return QStringLiteral("Prev");
  case btStep:
    return QStringLiteral("Step");
  case btBack:
    return QStringLiteral("Back");
  case btRecord:
    return QStringLiteral("Record");
  default:
    return QStringLiteral("Eject");
  }
}

// Recordings that start from an empty sound use a format that suits speech.
QAudioFormat speechFormat() {
  QAudioFormat f;
  f.setSampleRate(22050);
  f.setChannelCount(1);
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

} // namespace

// The state behind the player. device tells what is open and mode what it is doing. For wave and
// video, position holds the place while nothing plays; for a CD, cdSector does the same. While
// something plays, the output's clock is asked instead, so the place must be stored before an
// output is stopped.
struct TMediaPlayer::Impl {
  enum class Device { None, Wave, Video, CD };

  TMediaPlayer *q;
  Device device = Device::None;
  TMPModes mode = TMPModes::mpNotReady;
  QString path;         // the file that is open, as resolved
  bool pending = false; // a play or recording waits to report its end

  // Wave audio is decoded here and played as PCM, as is CD audio. Video, and a wave
  // encoding we cannot decode, go to GStreamer; the devices are made when first needed
  // and are the last members, see there.
  QPointer<TVideoSurface> surface;
  bool fromFile = false;  // a wave file that GStreamer reads itself
  bool sourceSet = false; // the clip holds the open file

  wavfile::Header header;
  wavfile::Sound sound;
  bool haveSound = false; // the sound is decoded in memory
  bool unsaved = false;
  qint64 position = 0; // ms, while the player does not play

  std::unique_ptr<cdaudio::Disc> disc;
  std::vector<cdaudio::Track> tracks;
  std::unique_ptr<cdaudio::SectorStream> stream; // reads disc; read by pcm while the CD plays
  qint32 cdSector = 0;                           // where the CD stands while not playing
  qint32 cdPlayFrom = 0;                         // where the current play started

  QPointer<QWidget> display;
  static constexpr unsigned allButtons =
      btPlay | btPause | btStop | btNext | btPrev | btStep | btBack | btRecord | btEject;
  unsigned visibleButtons = allButtons;
  unsigned enabledButtons = allButtons;
  QHBoxLayout *layout = nullptr;
  QToolButton *buttons[9] = {};

  // The devices call back into this object. They are its last members, so they go
  // first, while everything their callbacks reach is still there, and no callback of
  // theirs can run after them; the PCM output goes before the stream it reads.
  std::unique_ptr<TPcmOutput> pcm;
  std::unique_ptr<TGstClip> clip;
  std::unique_ptr<TAudioRecorder> recorder;

  explicit Impl(TMediaPlayer *owner) : q(owner) {}

  // ---- notices -------------------------------------------------------------------

  void post(TMPNotifyValues value) {
    // Queued, so the handler runs from the event loop after the command has returned, not in the
    // middle of it. A notice to a player destroyed meanwhile is dropped by Qt with its other
    // pending calls.
    QMetaObject::invokeMethod(
        q,
        [p = q, value] {
          p->NotifyValue = value;
          // The handler may remove itself: call a copy.
          const auto handler = p->OnNotify;
          Fire(handler, p);
          emit p->Notified();
        },
        Qt::QueuedConnection);
  }

  // Takes the notice request of the command that begins; a notice still waiting is
  // superseded by a command with a notice, or aborted by one that cuts it off.
  bool begin(bool interrupts) {
    // The request is used up by one command, so Notify has to be set before each command that
    // should report. After a Play with Notify, a Stop without it posts nvAborted for the play; a
    // Stop with Notify posts nvSuperseded, then nvSuccessful for itself.
    const bool notify = q->Notify;
    q->Notify = false;
    if (pending && (notify || interrupts)) {
      pending = false;
      post(notify ? TMPNotifyValues::nvSuperseded : TMPNotifyValues::nvAborted);
    }
    return notify;
  }

  void finish(TMPNotifyValues value) {
    if (!pending) return;
    pending = false;
    post(value);
  }

  void requireOpen() const {
    if (device == Device::None) throw EMCIDeviceError(notOpen());
  }

  // ---- the multimedia objects ----------------------------------------------------

  void ensureClip() {
    if (clip) return;
    clip = mediamodule::NewClip();
    clip->OnEnd = [this] {
      // The clip object outlives the file it played, so a late signal is ignored unless the open
      // device is playing through it.
      if (mode != TMPModes::mpPlaying || !usesClip()) return;
      mode = TMPModes::mpStopped;
      position = length();
      finish(TMPNotifyValues::nvSuccessful);
    };
    clip->OnError = [this](const QString &) {
      if (!usesClip() || (mode != TMPModes::mpPlaying && mode != TMPModes::mpPaused)) return;
      mode = TMPModes::mpStopped;
      finish(TMPNotifyValues::nvFailure);
    };
    clip->OnFrame = [this](const QImage &frame) {
      if (surface) surface->SetFrame(frame);
    };
  }

  void ensureSurface() {
    // A surface is a child of its display. When the display changes, the old surface is deleted
    // and a new one made; without a display there is none, and OnFrame drops the frames.
    if (surface && surface->parentWidget() == display) return;
    delete surface.data();
    if (display) surface = new TVideoSurface(display);
  }

  bool usesClip() const { return device == Device::Video || (device == Device::Wave && fromFile); }

  void ensurePcm() {
    if (pcm) return;
    chooseBackend();
    pcm = mediamodule::NewPcmOutput();
    pcm->OnFinished = [this] {
      if (mode != TMPModes::mpPlaying) return;
      if (device == Device::CD) return cdEnded(false);
      mode = TMPModes::mpStopped;
      position = length();
      finish(TMPNotifyValues::nvSuccessful);
    };
    pcm->OnFailed = [this] {
      if (mode == TMPModes::mpPlaying && device == Device::CD) cdEnded(true);
    };
  }

  // ---- wave audio ----------------------------------------------------------------

  qint64 length() const {
    switch (device) {
    case Device::Wave:
      // The decoded sound comes first. A wave file that GStreamer reads has length 0 until its
      // clip is made; playMedia() allows for that by not taking 0 for the end.
      if (haveSound) return sound.durationMs();
      return clip ? clip->DurationMs() : 0;
    case Device::Video:
      return clip ? clip->DurationMs() : 0;
    case Device::CD:
      return cdLength();
    default:
      return 0;
    }
  }

  qint64 currentPosition() const {
    // While recording, the position is the end of the sound, which grows with each block from the
    // recorder. A CD counts from its first audio sector. For the rest the stored position answers
    // when no output is running.
    if (mode == TMPModes::mpRecording) return sound.durationMs();
    if (device == Device::CD) return sectorMs(currentSector() - firstSector());
    if (mode != TMPModes::mpPlaying && mode != TMPModes::mpPaused) return position;
    if (usesClip()) return clip ? clip->PositionMs() : position;
    return pcm && pcm->Active() ? pcm->PositionMs() : position;
  }

  void openWave(QFile &file) {
    const qint64 size = file.size();
    // The mapping belongs to file, and fromRawData() refers to it without copying, so bytes must
    // not be used after file is gone. An empty file, or one that cannot be mapped, is read
    // instead.
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    QByteArray bytes =
        mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)) : file.readAll();
    asDevice(QStringLiteral("Cannot play \"%1\"").arg(path), [&] {
      header = wavfile::ReadHeader(bytes);
      // A sound too long to hold in memory is played from its file.
      if (header.decodable() && header.decodedBytes() <= wavfile::MaxDecodedBytes) {
        // Old recordings (ADPCM, mu-law, A-law...) too: GStreamer reads some of them
        // wrong or not at all.
        sound = wavfile::Decode(bytes);
        haveSound = true;
        fromFile = false;
      } else {
        // An encoding we do not know: GStreamer may.
        fromFile = true;
        haveSound = false;
      }
    });
    device = Device::Wave;
  }

  // The sound decoded in memory, for recording into it and saving it.
  void ensureSound() {
    if (haveSound) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw EMCIDeviceError(notFound(path));
    const qint64 size = file.size();
    uchar *mapped = size > 0 ? file.map(0, size) : nullptr;
    asDevice(QStringLiteral("Ääntä \"%1\" ei voi muokata").arg(path), [&] {
      sound = wavfile::Decode(mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size))
                                     : file.readAll());
    });
    haveSound = true;
  }

  // Plays from the position; resumes after a pause.
  void playMedia() {
    const qint64 len = length();
    if (usesClip()) {
      ensureClip();
      if (!sourceSet) {
        clip->Open(path);
        sourceSet = true;
      }
      // A paused clip goes on where it stands. Otherwise the stored position is sought, or 0 if
      // that is at the end: a 5000 ms sound that has played out stands at 5000 and starts over.
      // With a length of 0 the position is used as it is.
      if (mode != TMPModes::mpPaused) {
        qint64 from = position;
        if (len > 0 && from >= len) from = 0;
        if (from != clip->PositionMs()) clip->Seek(from);
      }
      clip->Play();
    } else {
      ensurePcm();
      // An output that is no longer active has nothing to resume, so it is started anew from the
      // stored position.
      if (mode == TMPModes::mpPaused && pcm->Active()) {
        pcm->Resume();
      } else {
        pcm->Start(sound, position >= len ? 0 : position);
      }
    }
    mode = TMPModes::mpPlaying;
  }

  void pauseMedia() {
    if (usesClip()) {
      if (clip) clip->Pause();
    } else if (pcm) {
      pcm->Pause();
    }
  }

  // Stops where it stands.
  void haltMedia() {
    if (mode != TMPModes::mpPlaying && mode != TMPModes::mpPaused) return;
    // Taken before the output is stopped, since it is the output that knows it. The mode is left
    // for the caller to change.
    position = currentPosition();
    if (usesClip()) {
      if (clip) clip->Pause();
    } else if (pcm) {
      pcm->Stop();
    }
  }

  // Stops at the new place, clamped to the length: -300 becomes 0. Unlike moveCd(), it does not
  // play on. A length of 0 allows only position 0.
  void seekMedia(qint64 ms) {
    haltMedia();
    const qint64 len = length();
    position = std::clamp<qint64>(ms, 0, std::max<qint64>(len, 0));
    if (usesClip() && clip && sourceSet) clip->Seek(position);
    mode = TMPModes::mpStopped;
  }

  // ---- recording -----------------------------------------------------------------

  void startRecording() {
    ensureSound();
    QAudioFormat format = speechFormat();
    if (sound.frames() > 0) {
      // More sound goes on in the format of what is already there.
      format.setSampleRate(sound.sampleRate);
      format.setChannelCount(sound.channels);
      format.setSampleFormat(sound.bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    }
    chooseBackend();
    auto rec = mediamodule::NewRecorder();
    // The recorder starts before anything is halted or cut: if it throws, the playback and the
    // sound stay as they were.
    rec->Start(format);
    // This is where the cut falls: at 1000 ms the first second stays and the recording follows it.
    // A finished recording leaves the position at its end, so another one appends.
    const qint64 at = currentPosition();
    haltMedia();
    // An empty sound takes over the recorder's format, so that the bytes appended by OnData and
    // the sound's description agree; 16 matches the Int16 of speechFormat().
    if (sound.frames() == 0) {
      sound.sampleRate = format.sampleRate();
      sound.channels = format.channelCount();
      sound.bitsPerSample = 16;
    }
    // Recording replaces what follows the position, like tape.
    sound.data.truncate(int(sound.bytesAt(at)));
    rec->OnData = [this](const QByteArray &bytes) { sound.data += bytes; };
    rec->OnLevel = [this](const soundlevel::Level &level) { Fire(q->OnLevel, q, level.peak, level.rms); };
    rec->OnFailure = [this](const QString &) {
      endRecording();
      finish(TMPNotifyValues::nvFailure);
    };
    recorder = std::move(rec);
    unsaved = true;
    mode = TMPModes::mpRecording;
  }

  void endRecording() {
    if (!recorder) return;
    recorder->Stop();
    // It may be reporting its failure: it goes later, and reaches nothing here any more.
    recorder->OnData = nullptr;
    recorder->OnLevel = nullptr;
    recorder->OnFailure = nullptr;
    recorder.release()->deleteLater();
    // Whole frames only.
    const int align = sound.blockAlign();
    // Integer division drops a partial frame: 1003 bytes with a block of 4 become 250 frames, 1000
    // bytes.
    if (align > 0) sound.data.truncate(sound.data.size() / align * align);
    position = sound.durationMs();
    if (mode == TMPModes::mpRecording || mode == TMPModes::mpPaused) mode = TMPModes::mpStopped;
  }

  // ---- CD audio ------------------------------------------------------------------

  static qint64 sectorMs(qint64 sectors) { return sectors * 1000 / cdaudio::kSectorsPerSecond; }

  // Data tracks are passed over here and in lastSector(), so the playable range runs from the
  // first audio track to the end of the last one.
  qint32 firstSector() const {
    for (const auto &t : tracks)
      if (t.audio) return t.first;
    return 0;
  }
  qint32 lastSector() const {
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
      if (it->audio) return it->last;
    return 0;
  }
  qint64 cdLength() const { return tracks.empty() ? 0 : sectorMs(lastSector() - firstSector() + 1); }

  bool cdPlaying() const { return mode == TMPModes::mpPlaying && stream && pcm && pcm->Active(); }

  // Where the stream stands by the output's clock.
  qint32 playedSector() const {
    // The output's clock counts from the start of this play, so it is added to cdPlayFrom. The
    // cap, one sector past the end, marks a disc played out; startCd() turns it back into the
    // first sector.
    const qint64 played = (pcm ? pcm->PositionMs() : 0) * cdaudio::kSectorsPerSecond / 1000;
    return qint32(std::min<qint64>(cdPlayFrom + played, lastSector() + 1));
  }

  qint32 currentSector() const { return cdPlaying() ? playedSector() : cdSector; }

  // Searches from the last track down for an audio track that starts at or before the sector: with
  // starts 0, 15000 and 30000, sector 20000 gives index 1. A sector before all of them gives the
  // first audio track, a disc without audio -1.
  int trackIndexAt(qint32 sector) const {
    for (int i = int(tracks.size()) - 1; i >= 0; --i)
      if (tracks[size_t(i)].audio && sector >= tracks[size_t(i)].first) return i;
    for (int i = 0; i < int(tracks.size()); ++i)
      if (tracks[size_t(i)].audio) return i;
    return -1;
  }

  void openDisc() {
    disc = cdaudio::Disc::Open(g_cdDevice);
    tracks = disc->tracks();
    cdSector = firstSector();
  }

  // The drive after an eject: read the new disc when it is used.
  void ensureDisc() {
    // Eject() leaves the device open without a disc. The new disc's tracks replace the old table,
    // and the place becomes its first audio sector.
    if (disc) return;
    openDisc();
    mode = TMPModes::mpStopped;
  }

  void startCd(qint32 from) {
    ensureDisc();
    if (from > lastSector() || from < firstSector()) from = firstSector();
    // The old stream has to be gone before the next one starts: stopCd() ends the output that
    // reads it, then frees it.
    stopCd();
    ensurePcm();
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    // The output gets a plain pointer and ownership stays on this side. next moves into stream
    // only once the start succeeded; after a failed start it is freed as the exception leaves.
    auto next = std::make_unique<cdaudio::SectorStream>(disc.get(), from, lastSector());
    if (!pcm->StartStream(next.get(), format, sectorMs(lastSector() + 1 - from), 200))
      throw EMCIDeviceError(noOutput());
    stream = std::move(next);
    cdPlayFrom = from;
    mode = TMPModes::mpPlaying;
  }

  // The stream has played out, or its sound output failed.
  void cdEnded(bool outputFailed) {
    const bool failed = outputFailed || (stream && stream->failed());
    // When the output failed, its clock tells how far it got. Otherwise the place is one past the
    // last sector, which startCd() takes as a reason to begin again at the first.
    cdSector = outputFailed ? playedSector() : lastSector() + 1;
    stream.reset();
    mode = TMPModes::mpStopped;
    finish(failed ? TMPNotifyValues::nvFailure : TMPNotifyValues::nvSuccessful);
  }

  // Stops the sink and the reader; the position is the caller's business.
  void stopCd() {
    if (pcm) pcm->Stop(); // the sink is gone when this returns
    stream.reset();
  }

  void haltCd() {
    if (mode == TMPModes::mpPlaying || mode == TMPModes::mpPaused) {
      // As in haltMedia(), the clock must be read before stopCd() ends it. On a CD already paused,
      // currentSector() gives the stored sector, so the place does not change.
      cdSector = currentSector();
      stopCd();
    }
  }

  // Goes on playing from the new sector if the CD was playing; a paused CD becomes stopped there.
  void moveCd(qint32 sector) {
    const bool wasPlaying = mode == TMPModes::mpPlaying;
    haltCd();
    cdSector = sector;
    if (wasPlaying)
      startCd(sector);
    else if (mode == TMPModes::mpPaused)
      mode = TMPModes::mpStopped;
  }

  // ---- closing -------------------------------------------------------------------

  void closeDevice() {
    if (recorder) {
      // The handlers go first, so that stopping here neither adds data nor reports a failure;
      // endRecording() stops with them still set.
      recorder->OnData = nullptr;
      recorder->OnLevel = nullptr;
      recorder->OnFailure = nullptr;
      recorder->Stop();
      recorder.reset();
    }
    if (pcm) pcm->Stop();
    if (clip) clip->Close();
    sourceSet = false;
    if (surface) surface->Detach();
    // The stream reads the disc, so it is freed before it.
    stopCd();
    disc.reset();
    tracks.clear();
    device = Device::None;
    mode = TMPModes::mpNotReady;
    sound = wavfile::Sound();
    header = wavfile::Header();
    haveSound = false;
    fromFile = false;
    unsaved = false;
    position = 0;
    path.clear();
  }

  // ---- buttons -------------------------------------------------------------------

  void ensureButtons() {
    // layout doubles as the sign that the buttons exist. Both sizeHint() and showEvent() call
    // this, and the first of them makes the buttons.
    if (layout) return;
    layout = new QHBoxLayout(q);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 9; ++i) {
      const TMPBtnType type = kButtonOrder[i];
      auto *b = new QToolButton(q);
      b->setObjectName(buttonName(type));
      b->setToolTip(buttonName(type));
      b->setIcon(buttonIcon(q->style(), type));
      b->setAutoRaise(false);
      b->setFocusPolicy(Qt::NoFocus);
      Bind(b, &QToolButton::clicked, q, [this, type] { click(type); });
      layout->addWidget(b);
      buttons[i] = b;
    }
    layout->addStretch(1);
    applyButtons();
  }

  void applyButtons() {
    if (!layout) return;
    for (int i = 0; i < 9; ++i) {
      buttons[i]->setVisible(visibleButtons & kButtonOrder[i]);
      buttons[i]->setEnabled(enabledButtons & kButtonOrder[i]);
    }
  }

  void click(TMPBtnType type) {
    bool doDefault = true;
    if (q->OnClick) q->OnClick(q, type, doDefault);
    if (!doDefault) return;
    switch (type) {
    case btPlay:
      q->Play();
      break;
    case btPause:
      if (mode == TMPModes::mpPaused)
        q->Play();
      else
        q->Pause();
      break;
    case btStop:
      q->Stop();
      break;
    case btNext:
      q->Next();
      break;
    case btPrev:
      q->Previous();
      break;
    case btStep:
      q->Step();
      break;
    case btBack:
      q->Back();
      break;
    case btRecord:
      q->StartRecording();
      break;
    case btEject:
      q->Eject();
      break;
    }
  }
};

// ---- TMediaPlayer ----------------------------------------------------------------

TMediaPlayer::TMediaPlayer(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>(this)) {
  // Cheap: the multimedia objects and even the buttons are made when first needed.
  chooseBackend();
}

TMediaPlayer::~TMediaPlayer() {
  // Notices to an object that is going away would never arrive.
  d->pending = false;
  d->closeDevice();
  // The surface is a child of the display, not of the player, so it is not deleted with the
  // player. The QPointer is null if the display has gone already, and deleting null does nothing.
  delete d->surface.data();
}

void TMediaPlayer::SetVisibleButtons(unsigned buttons) {
  d->visibleButtons = buttons;
  d->applyButtons();
}
unsigned TMediaPlayer::VisibleButtons() const { return d->visibleButtons; }

void TMediaPlayer::SetEnabledButtons(unsigned buttons) {
  d->enabledButtons = buttons;
  d->applyButtons();
}
unsigned TMediaPlayer::EnabledButtons() const { return d->enabledButtons; }

void TMediaPlayer::SetDisplay(QWidget *display) {
  if (display == d->display) return;
  d->display = display;
  if (d->device != Impl::Device::Video) return;
  d->ensureSurface();
  if (d->surface) d->surface->Attach();
}
QWidget *TMediaPlayer::Display() const { return d->display; }

TMPModes TMediaPlayer::Mode() const { return d->mode; }
bool TMediaPlayer::IsOpen() const { return d->device != Impl::Device::None; }

void TMediaPlayer::Open() {
  const bool notify = d->begin(true);
  // The old device is closed before the new one is checked, so a failed Open leaves nothing open.
  d->closeDevice();

  if (DeviceType == TMPDeviceTypes::dtCDAudio) {
    d->openDisc();
    d->device = Impl::Device::CD;
    d->mode = TMPModes::mpStopped;
    if (notify) d->post(TMPNotifyValues::nvSuccessful);
    return;
  }

  if (FileName.isEmpty()) throw EMCIDeviceError(QStringLiteral("The media device needs a file name to open."));
  const QString path = filenames::ResolveFileName(FileName);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!QFileInfo::exists(path)) throw EMCIDeviceError(notFound(path));
    throw EMCIDeviceError(QStringLiteral("Cannot open \"%1\": %2").arg(path, file.errorString()));
  }
  // Decided by the first bytes, so a picture fails here without starting GStreamer.
  const QByteArray head = file.peek(16);
  // peek() has left the read position at 0, which readAll() in openWave() depends on.
  const wavfile::Container kind = wavfile::Sniff(head);
  const bool wave = kind == wavfile::Container::Wave;
  const bool video = kind == wavfile::Container::Avi || kind == wavfile::Container::Video;
  switch (DeviceType) {
  case TMPDeviceTypes::dtWaveAudio:
    if (!wave)
      throw EMCIDeviceError(
          QStringLiteral("Cannot play \"%1\" on the wave audio device: it is not a wave file.").arg(path));
    break;
  case TMPDeviceTypes::dtAVIVideo:
    if (!video)
      throw EMCIDeviceError(
          QStringLiteral("Cannot play \"%1\" on the digital video device: it is not a video file.").arg(path));
    break;
  default:
    if (!wave && !video) throw EMCIDeviceError(noDevice(path));
    break;
  }

  d->path = path;
  try {
    if (wave) {
      d->openWave(file);
    } else {
      d->ensureClip();
      d->ensureSurface();
      d->clip->Open(path);
      d->sourceSet = true;
      if (d->surface) d->surface->Attach();
      // Set after the clip has opened; until then usesClip() is false and the clip's end and error
      // callbacks do nothing.
      d->device = Impl::Device::Video;
    }
  } catch (...) {
    d->closeDevice();
    throw;
  }
  d->mode = TMPModes::mpStopped;
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Play() {
  d->requireOpen();
  // A play while playing goes on with the same sound: it cuts nothing off.
  const bool notify = d->begin(d->mode != TMPModes::mpPlaying);
  if (d->device == Impl::Device::CD) {
    if (!d->cdPlaying()) {
      d->ensureDisc();
      d->startCd(d->currentSector());
    }
  } else {
    // recorder tells a paused recording from a paused play. endRecording() leaves the position at
    // the end of the sound, so playMedia() starts from 0.
    if (d->mode == TMPModes::mpRecording || (d->recorder && d->mode == TMPModes::mpPaused)) d->endRecording();
    if (d->mode != TMPModes::mpPlaying) d->playMedia();
  }
  d->pending = notify;
}

void TMediaPlayer::Pause() {
  d->requireOpen();
  const bool notify = d->begin(true);
  switch (d->mode) {
  case TMPModes::mpRecording:
    // The recorder is kept, so that StartRecording() can resume it and add to the same sound.
    d->recorder->Suspend();
    d->mode = TMPModes::mpPaused;
    break;
  case TMPModes::mpPlaying:
    if (d->device == Impl::Device::CD) {
      // A paused CD holds no open stream: the sector is remembered and Play() starts a new stream
      // there.
      d->haltCd();
    } else {
      d->position = d->currentPosition();
      d->pauseMedia();
    }
    d->mode = TMPModes::mpPaused;
    break;
  default:
    break;
  }
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Stop() {
  d->requireOpen();
  const bool notify = d->begin(true);
  if (d->recorder) d->endRecording();
  if (d->device == Impl::Device::CD)
    d->haltCd();
  else
    d->haltMedia();
  if (d->mode == TMPModes::mpPlaying || d->mode == TMPModes::mpPaused) d->mode = TMPModes::mpStopped;
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Close() {
  try {
    const bool notify = d->begin(true);
    if (d->device == Impl::Device::None) return;
    d->closeDevice();
    if (notify) d->post(TMPNotifyValues::nvSuccessful);
  } catch (...) {
    // Closing reports nothing.
  }
}

void TMediaPlayer::StartRecording() {
  d->requireOpen();
  // Refused before begin(), so a command the device cannot do leaves Notify and a waiting notice
  // untouched.
  if (d->device != Impl::Device::Wave) throw EMCIDeviceError(unsupported(QStringLiteral("recording")));
  const bool notify = d->begin(true);
  if (d->mode == TMPModes::mpPaused && d->recorder) {
    d->recorder->Resume();
    d->mode = TMPModes::mpRecording;
  } else if (d->mode != TMPModes::mpRecording) {
    d->startRecording();
  }
  // Armed last: if the start throws, no notice is left waiting.
  d->pending = notify;
}

void TMediaPlayer::Save() {
  d->requireOpen();
  if (d->device != Impl::Device::Wave) throw EMCIDeviceError(unsupported(QStringLiteral("saving")));
  // Saving cuts off a recording only; a play goes on and keeps its notice, unless Save asks for
  // one too.
  const bool notify = d->begin(d->recorder != nullptr);
  if (d->recorder) d->endRecording();
  if (FileName.isEmpty()) throw EMCIDeviceError(QStringLiteral("The media device needs a file name to save."));
  d->ensureSound();
  const QString target = filenames::ResolveFileName(FileName);
  const wavfile::Sound saved = TrimSilenceOnSave ? soundlevel::TrimSilence(d->sound) : d->sound;
  asDevice(QString(), [&] { wavfile::Save(saved, target); });
  // Trimming made the sound shorter, so the copy in memory follows the file and the position is
  // brought back inside it.
  if (saved.data.size() != d->sound.data.size()) {
    d->sound = saved;
    d->position = std::min(d->position, d->sound.durationMs());
  }
  d->unsaved = false;
  d->path = target;
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Next() {
  d->requireOpen();
  const bool notify = d->begin(true);
  if (d->recorder) d->endRecording();
  if (d->device == Impl::Device::CD) {
    d->ensureDisc();
    const int i = d->trackIndexAt(d->currentSector());
    // Data tracks are passed over. With i at -1, k would wrap round to 0, so i is tested as well.
    // On the last audio track nothing moves.
    for (size_t k = size_t(i) + 1; i >= 0 && k < d->tracks.size(); ++k) {
      if (d->tracks[k].audio) {
        d->moveCd(d->tracks[k].first);
        break;
      }
    }
  } else {
    d->seekMedia(d->length());
  }
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Previous() {
  d->requireOpen();
  const bool notify = d->begin(true);
  if (d->recorder) d->endRecording();
  if (d->device == Impl::Device::CD) {
    d->ensureDisc();
    const qint32 at = d->currentSector();
    const int i = d->trackIndexAt(at);
    if (i >= 0) {
      qint32 target = d->tracks[size_t(i)].first;
      // Within the first second of a track: the track before it.
      if (at - target < cdaudio::kSectorsPerSecond) {
        for (int k = i - 1; k >= 0; --k) {
          if (d->tracks[size_t(k)].audio) {
            target = d->tracks[size_t(k)].first;
            break;
          }
        }
      }
      d->moveCd(target);
    }
  } else {
    d->seekMedia(0);
  }
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

// Ten seconds on a CD, a tenth of the length elsewhere: 6000 ms in a 60000 ms sound. seekMedia()
// keeps the result within the sound.
void TMediaPlayer::Step() {
  d->requireOpen();
  const bool notify = d->begin(true);
  if (d->recorder) d->endRecording();
  if (d->device == Impl::Device::CD)
    d->moveCd(d->currentSector() + qint32(cdaudio::kSectorsPerSecond) * 10);
  else
    d->seekMedia(d->currentPosition() + d->length() / 10);
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

// moveCd() does not clamp, so the lower bound for a CD is applied here; seekMedia() clamps by
// itself.
void TMediaPlayer::Back() {
  d->requireOpen();
  const bool notify = d->begin(true);
  if (d->recorder) d->endRecording();
  if (d->device == Impl::Device::CD)
    d->moveCd(std::max(d->firstSector(), d->currentSector() - qint32(cdaudio::kSectorsPerSecond) * 10));
  else
    d->seekMedia(d->currentPosition() - d->length() / 10);
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

void TMediaPlayer::Eject() {
  d->requireOpen();
  if (d->device != Impl::Device::CD) throw EMCIDeviceError(unsupported(QStringLiteral("eject")));
  const bool notify = d->begin(true);
  if (d->disc) {
    // The order matters: the stream reads the disc, so it must be stopped before the eject and
    // before the disc object goes.
    d->haltCd();
    d->disc->eject();
    d->disc.reset();
    d->tracks.clear();
    d->cdSector = 0;
  }
  // The device stays open without a disc; ensureDisc() reads the next one when a command needs it.
  d->mode = TMPModes::mpOpen;
  if (notify) d->post(TMPNotifyValues::nvSuccessful);
}

QSize TMediaPlayer::sizeHint() const {
  d->ensureButtons();
  return QWidget::sizeHint();
}

void TMediaPlayer::showEvent(QShowEvent *event) {
  d->ensureButtons();
  QWidget::showEvent(event);
}

bool TMediaPlayer::HasUnsavedRecording() const { return d->device == Impl::Device::Wave && d->unsaved; }

qint64 TMediaPlayer::Length() const { return d->length(); }
qint64 TMediaPlayer::Position() const { return d->currentPosition(); }

int TMediaPlayer::Tracks() const { return d->device == Impl::Device::CD ? int(d->tracks.size()) : 0; }

// Gives the number stored with the track, not its index; 0 means no disc, no audio track or
// another device.
int TMediaPlayer::Track() const {
  if (d->device != Impl::Device::CD || d->tracks.empty()) return 0;
  const int i = d->trackIndexAt(d->currentSector());
  return i < 0 ? 0 : d->tracks[size_t(i)].number;
}

void TMediaPlayer::SetCDDevice(const QString &path) { g_cdDevice = path; }
QString TMediaPlayer::CDDevice() { return g_cdDevice; }
