#pragma once
// Media names and their presentation, and the letter case rules of the Finnish alphabet.
#include <QPointer>
#include <QString>

class TImage;
class TMediaPlayer;

// A name without a dot gets the extension; then a name without a backslash gets the folder.
QString CompleteFileName(const QString &name, const QString &folder, const QString &extension);
QString WavFileName(const QString &name);
QString BmpFileName(const QString &name);

// Result codes: -1 not tried (no player, or it is playing), 0 done, 1 failed.
int PlayMedia(const QString &name, TMediaPlayer *player, bool notify);
int PlayWav(const QString &name, TMediaPlayer *player);
int LoadPicture(const QString &name, TImage *image);
int ShowBlankPicture(TImage *image);
int ShowPicture(const QString &name, TImage *image, TMediaPlayer *player);
// Fits the loaded picture into the control's parent, centred, its shape kept, and shows
// it; false when there is no picture or no room.
bool FitPicture(TImage *image);

// The picture cache of ShowPicture: the last name and control that got past its test.
extern QString LastPictureName;
extern QPointer<TImage> LastPictureImage;

// Capital and small forms by the Finnish alphabet, on Windows-1252 codes.
unsigned char UpCaseFi(unsigned char ch);
unsigned char LowCaseFi(unsigned char ch);
