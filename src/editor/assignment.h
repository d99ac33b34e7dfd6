#pragma once
// Which name a gesture of the editor stores in the current row, and where: a double
// click or Enter on a file list, an arrow button, or a drop on a name field or the list
// of entries. The window tells which controls these are and carries out the plan.
#include "database.h"

#include <QString>
#include <optional>

namespace assignment {

enum class Kind { Sound, Picture };

// The controls a name can come from.
enum class Source {
  Other,       // carries no name
  SoundList,   // the sound file list: its selected file
  SoundName,   // the sound name field beside the player: its text
  PictureList, // the picture file list: its selected file
  PictureName, // the picture name field: its text
  Picture      // the picture shown: the picture name field's text
};

// Where a name can be dropped.
enum class Target {
  SoundField,   // the row's sound field (and the filter group beside it)
  PictureField, // the row's picture field
  Grid          // the list of entries (and the group of the selected row): both kinds
};

bool IsSoundSource(Source source);
bool IsPictureSource(Source source);
bool Accepts(Target target, Source source);

// What a source gives for a kind it does not carry; storing it does nothing.
inline const QString NoName = QStringLiteral("*");
bool Storable(const QString &name);

// The names the sources carry at the moment.
struct Names {
  QString soundSelected, soundText;
  QString pictureSelected, pictureText;
};
QString SoundNameOf(Source source, const Names &names);
QString PictureNameOf(Source source, const Names &names);

enum class Gesture {
  DoubleClick, // on a file list
  Enter,       // in a file list
  Arrow        // the arrow button beside the name field
};

// The list and its current row as a gesture finds them.
struct Situation {
  TDataSetState state = TDataSetState::dsBrowse;
  bool replace = false; // the switch that lets a double click replace a stored name
  QString rowSound, rowPicture;
};

// What a gesture does, in this order: the row under the pointer becomes current, the
// sound name is stored in the row (which starts an edit and previews that sound), the
// picture name is stored, and then a sound is previewed without storing it.
struct Plan {
  bool moveToPointer = false;
  std::optional<QString> sound;
  std::optional<QString> picture;
  std::optional<QString> preview;
};

// name: the file selected in the list, or for the arrow the name field's text.
Plan ForGesture(Gesture gesture, Kind kind, const Situation &situation, const QString &name);
// A drop that the target accepts; names are read before the row moves.
Plan ForDrop(Target target, Source source, const Names &names);

} // namespace assignment
