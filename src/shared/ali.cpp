/*
 * Turns media names into file paths and plays or shows them on the controls it is given.
 * ShowPicture tries a name on the player first, and if that does not play, it loads the name as a
 * picture and lets FitPicture size and show it. Loading hides the image, so a picture stays unseen
 * until FitPicture has placed it.
 */
#include "ali.h"
#include "image.h"
#include "mediaplayer.h"
#include "textcase.h"

#include <cmath>

QString LastPictureName;
QPointer<TImage> LastPictureImage;

QString CompleteFileName(const QString &name, const QString &folder, const QString &extension) {
  // With the wav folder and extension, "kissa" becomes wav\kissa.wav. A complete name such as
  // bmp\kissa.bmp passes unchanged, which ShowPicture relies on when it hands one to PlayWav.
  QString result = name;
  if (!result.contains(QLatin1Char('.'))) result += extension;
  if (!result.contains(QLatin1Char('\\'))) result.prepend(folder);
  return result;
}

QString WavFileName(const QString &name) {
  return CompleteFileName(name, QStringLiteral("wav\\"), QStringLiteral(".wav"));
}

QString BmpFileName(const QString &name) {
  return CompleteFileName(name, QStringLiteral("bmp\\"), QStringLiteral(".bmp"));
}

int PlayMedia(const QString &name, TMediaPlayer *player, bool notify) {
  if (!player || player->Mode() == TMPModes::mpPlaying) return -1;
  if (name.isEmpty()) return 1;
  player->Notify = false;
  player->FileName = WavFileName(name);
  try {
    player->Open();
  } catch (const EMCIDeviceError &) {
    return 1;
  }
  // Off while opening and set only now, so the caller's choice applies to Play alone.
  player->Notify = notify;
  try {
    player->Play();
  } catch (const EMCIDeviceError &) {
    // A refused play after a good open goes unreported.
  }
  return 0;
}

int PlayWav(const QString &name, TMediaPlayer *player) { return PlayMedia(name, player, false); }

int LoadPicture(const QString &name, TImage *image) {
  // Hidden until it is placed; the loop paints the key's whole entry in one frame, so the
  // old picture is never seen beside the new word, nor an empty panel beside it.
  image->hide();
  try {
    image->LoadFromFile(BmpFileName(name));
  } catch (...) {
    return 1;
  }
  return 0;
}

int ShowBlankPicture(TImage *image) {
  const int code = LoadPicture(QStringLiteral(".\\tyhjabmp.bmp"), image);
  image->SetStretch(false);
  return code;
}

namespace {
// The nearest integer, an exact half going to the even neighbour.
int nearest(double x) {
  // 2.5 gives 2 and 3.5 gives 4.
  const double f = std::floor(x);
  const double diff = x - f;
  const int n = static_cast<int>(f);
  if (diff > 0.5) return n + 1;
  if (diff < 0.5) return n;
  return (n % 2 == 0) ? n : n + 1;
}
} // namespace

int ShowPicture(const QString &name, TImage *image, TMediaPlayer *player) {
  if (name == LastPictureName && image == LastPictureImage.data()) return 0;
  LastPictureName = name;
  LastPictureImage = image;

  if (name.isEmpty()) {
    if (player) player->Close();
    return ShowBlankPicture(image);
  }
  if (player) {
    player->Close();
    if (PlayWav(BmpFileName(name), player) == 0) {
      const int code = ShowBlankPicture(image);
      // With the control forgotten, the same name asked for again gets past the test at the top
      // and plays again.
      LastPictureImage = nullptr;
      return code;
    }
  }
  if (LoadPicture(name, image) == 1) return 1;
  return FitPicture(image) ? 0 : 1;
}

bool FitPicture(TImage *image) {
  const int w = image->PictureWidth();
  const int h = image->PictureHeight();
  QWidget *parent = image->parentWidget();
  const int cw = parent ? parent->width() : 0;
  const int ch = parent ? parent->height() : 0;
  if (h == 0 || ch == 0) return false;
  const double r = static_cast<double>(w) / h;
  if (r == 0) return false;

  // Full width is tried first: a 400 by 200 picture in a 300 by 300 parent gets height 150 and top
  // 75. In a 300 by 100 parent that height does not fit, so the height becomes 100, the width 200
  // and left 50.
  int width = cw, left = 0;
  int height = nearest(cw / r);
  int top = nearest((ch - height) / 2.0);
  if (ch < height) {
    width = nearest(ch * r);
    left = nearest((cw - width) / 2.0);
    height = ch;
    top = 0;
  }
  image->SetLeft(left);
  image->SetTop(top);
  image->SetWidth(width);
  image->SetHeight(height);
  image->SetStretch(true);
  image->show();
  return true;
}

unsigned char UpCaseFi(unsigned char ch) { return textcase::FinnishUpper(ch); }
unsigned char LowCaseFi(unsigned char ch) { return textcase::FinnishLower(ch); }
