#pragma once
// The pictures of the sample content: emoji drawn large, drawn pictures, clip frames.
#include "wordlist.h"

#include <QColor>
#include <QImage>
#include <QList>

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;
constexpr int kClipWidth = 320;
constexpr int kClipHeight = 240;
constexpr int kClipFps = 12;
constexpr int kClipFrames = 30;

// A calm background colour of its own for each letter.
QColor LetterColour(const QString &letter);

// The emoji as one glyph of the colour emoji font, cropped to what it covers. A sequence
// the font draws as more than one glyph, or not at all, gives a null image and the reason.
QImage EmojiSprite(const QString &text, int pixelSize, QString *why);

// The entry's picture at kPictureWidth x kPictureHeight; null with the reason on failure.
QImage DrawPicture(const WordEntry &entry, QString *why);

// kClipFrames frames of the entry's clip at kClipWidth x kClipHeight.
QList<QImage> ClipFrames(const WordEntry &entry, QString *why);

// The blank picture: small and plain white.
QImage BlankPicture();
