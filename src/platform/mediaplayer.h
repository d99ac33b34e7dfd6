#pragma once
// The media player control: wave audio, video drawn in a display panel, CD audio,
// recording and saving. Contract header: implementation in mediaplayer.cpp and friends.
#include "exceptions.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };
enum class TMPDeviceTypes { dtAutoSelect, dtWaveAudio, dtAVIVideo, dtCDAudio };
enum TMPBtnType : unsigned {
  btPlay = 1u << 0, btPause = 1u << 1, btStop = 1u << 2, btNext = 1u << 3, btPrev = 1u << 4,
  btStep = 1u << 5, btBack = 1u << 6, btRecord = 1u << 7, btEject = 1u << 8
};

// A row of buttons (hidden when Visible is off); the device behind it is opened by Open().
class TMediaPlayer : public QWidget {
  Q_OBJECT
public:
  explicit TMediaPlayer(QWidget *parent = nullptr);
  ~TMediaPlayer() override;

  // Which file the next Open() uses. Names with '\' are opened with '/', and a name that
  // is missing in that case is matched to the one file whose name differs only in case.
  QString FileName;
  TMPDeviceTypes DeviceType = TMPDeviceTypes::dtAutoSelect;
  // Where video is drawn; the player puts a frame surface of its own inside it.
  QWidget *Display = nullptr;
  unsigned VisibleButtons = btPlay | btPause | btStop | btNext | btPrev | btStep | btBack | btRecord | btEject;
  unsigned EnabledButtons = VisibleButtons;
  void SetVisibleButtons(unsigned buttons);
  void SetEnabledButtons(unsigned buttons);

  // The completion notice is requested or declined per command: the next command only.
  bool Notify = false;
  TMPNotifyValues NotifyValue = TMPNotifyValues::nvSuccessful;
  std::function<void(TMediaPlayer *)> OnNotify;

  TMPModes Mode() const;
  bool IsOpen() const;

  // Each throws EMCIDeviceError with the device's text on failure.
  void Open();      // closes an open device first; device by DeviceType or the file's type
  void Play();      // from the start after open; resumes after pause
  void Pause();
  void Stop();
  void Close();     // never throws; no-op when nothing is open
  void StartRecording();
  void Save();      // writes the open sound to FileName
  void Next();
  void Previous();
  void Eject();

  // Length and position in milliseconds (tracks are not counted).
  qint64 Length() const;
  qint64 Position() const;

signals:
  void Notified();

public:
  struct Impl;

private:
  std::unique_ptr<Impl> d;
};
