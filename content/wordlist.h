#pragma once
// The sample content's word list: one entry of the table a line, with what its media are made of.
#include <QList>
#include <QString>
#include <QStringList>

struct WordEntry {
  int line = 0;        // in the list file, for messages
  QString letter;      // Kirjain: the capital letter
  int level = 0;       // Nro
  QString word;        // Sana
  QString picture;     // emoji code points ("U+1F431 U+FE0F") or a drawn picture's name
  QString clip;        // empty, or the kind of video made of the picture
  QString speech;      // what is spoken; the word when the list gives nothing
  QString soundName;   // Ääni as stored
  QString pictureName; // Kuva as stored

  bool isEmoji() const { return picture.startsWith(QLatin1String("U+")); }
  bool isName() const { return !word.isEmpty() && word.at(0).isUpper(); }
  QString emojiText() const;   // the code points as text (emoji entries only)
  QString soundFile() const;   // "wav/..." relative to the content folder
  QString pictureFile() const; // "bmp/..."; a clip's .avi or a picture's .bmp
};

// The 29 letters of the Finnish alphabet in order, A to Ö.
const QStringList &FinnishLetters();

// The drawn pictures the tool knows, and the kinds of clip it makes.
const QStringList &DrawnPictures();
const QStringList &ClipKinds();

// The word in lower case with å, ä and ö turned into a and o, as file names are kept ASCII.
QString AsciiName(const QString &word);

// Reads and checks a list; every problem found goes into errors as "file:line: text".
QList<WordEntry> ReadWordList(const QString &path, QStringList &errors);
