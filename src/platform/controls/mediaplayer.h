#pragma once
// The media player control: wave audio, video drawn in a display panel, CD audio,
// recording and saving.
#include "exceptions.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };
enum class TMPDeviceTypes { dtAutoSelect, dtWaveAudio, dtAVIVideo, dtCDAudio };
enum TMPBtnType : unsigned {
  btPlay = 1u << 0,
  btPause = 1u << 1,
  btStop = 1u << 2,
  btNext = 1u << 3,
  btPrev = 1u << 4,
  btStep = 1u << 5,
  btBack = 1u << 6,
  btRecord = 1u << 7,
  btEject = 1u << 8
};

// A row of buttons (hidden when the widget is hidden); the device behind it is opened by
// Open(). Multimedia objects are made on the first Open that needs them, not before.
// Everything runs on the GUI thread; notices arrive later as events, never inside a call.
class TMediaPlayer : public QWidget {
  Q_OBJECT
public:
  explicit TMediaPlayer(QWidget *parent = nullptr);
  ~TMediaPlayer() override;

  // Which file the next Open() uses. Names with '\' are opened with '/', and a name that
  // is missing in that case is matched to the one file whose name differs only in case.
  QString FileName;
  // dtAutoSelect picks the device by the file's content: a RIFF WAVE is wave audio, an AVI
  // (or another video container) is digital video, anything else fails at once.
  TMPDeviceTypes DeviceType = TMPDeviceTypes::dtAutoSelect;
  // Where video is drawn; the player puts a frame surface of its own inside it. A video
  // that is open moves to the new display at once.
  void SetDisplay(QWidget *display);
  QWidget *Display() const;
  // Sets of TMPBtnType; they apply at once, shown or not.
  void SetVisibleButtons(unsigned buttons);
  unsigned VisibleButtons() const;
  void SetEnabledButtons(unsigned buttons);
  unsigned EnabledButtons() const;

  // The completion notice is requested or declined per command: the next command only
  // (every command clears the flag). A play with the notice raises OnNotify once: when it
  // ends (nvSuccessful), is cut off by Stop, Pause, Close or another play (nvAborted),
  // is replaced by another command with a notice (nvSuperseded) or fails (nvFailure).
  bool Notify = false;
  TMPNotifyValues NotifyValue = TMPNotifyValues::nvSuccessful;
  std::function<void(TMediaPlayer *)> OnNotify;
  // While recording: the level of each piece of sound as it is recorded, as fractions of
  // full scale.
  std::function<void(TMediaPlayer *, double peak, double rms)> OnLevel;
  // Save() cuts the silence before and after a wave sound (the player then holds the
  // sound as saved); off, the bytes saved are the ones recorded.
  bool TrimSilenceOnSave = false;
  // A button was pressed; clearing doDefault skips the button's own action.
  std::function<void(TMediaPlayer *, TMPBtnType, bool &doDefault)> OnClick;

  // mpNotReady when no device is open.
  TMPModes Mode() const;
  bool IsOpen() const;

  // Each throws EMCIDeviceError with the device's text on failure.
  void Open(); // closes an open device first; device by DeviceType or the file's content
  void Play(); // from the start after open; resumes after stop or pause; rewinds at the end
  void Pause();
  void Stop();           // stops playing or recording; the position stays
  void Close();          // never throws; no-op when nothing is open
  void StartRecording(); // records from the default microphone at the position, replacing what follows
  void Save();           // writes the open sound to FileName as a PCM wave file (nothing half-written)
  void Next();           // wave and video: to the end; CD: the next track
  void Previous();       // wave and video: to the start; CD: start of the track, or the track before
  void Step();           // a tenth of the length forward
  void Back();           // a tenth of the length back
  void Eject();          // CD only

  // A recording that has not been saved since it was made.
  bool HasUnsavedRecording() const;

  // Length and position in milliseconds (tracks are not counted).
  qint64 Length() const;
  qint64 Position() const;
  // CD: the number of tracks and the current one (1-based); 0 for other devices.
  int Tracks() const;
  int Track() const;

  // The CD device that dtCDAudio opens; empty (the default) is the system's CD drive.
  // A CUE sheet or a disc image may be named instead.
  static void SetCDDevice(const QString &path);
  static QString CDDevice();

  QSize sizeHint() const override;

signals:
  void Notified();

protected:
  void showEvent(QShowEvent *event) override;

public:
  struct Impl;

private:
  std::unique_ptr<Impl> d;
};
