#pragma once
// The little of the wave format the content tool needs: a header check and a silent file.
#include <QString>

struct WavInfo {
  QString error; // empty when the file is a PCM wave file
  int channels = 0;
  int rate = 0;
  int bits = 0;
  qint64 frames = 0;
};

WavInfo ReadWavInfo(const QString &path);

// The recording template: a wave file without sound, 22050 Hz mono 16-bit. A few
// milliseconds of silence rather than none, as some players refuse a file without frames.
constexpr int kTemplateFrames = 220;
QString WriteSilentWav(const QString &path, int frames);
