/*
 * Works out what a gesture or a drop would store, without touching a control or the data set. The
 * source control decides which kind of name is carried, the target or gesture decides which fields
 * of the Plan are filled, and the caller carries the plan out.
 */
#include "assignment.h"

namespace assignment {

namespace {

// NoName becomes an empty optional, so the plan says "leave this field alone". An empty string is
// storable and stays a real value.
std::optional<QString> Store(const QString &name) {
  if (!Storable(name)) return std::nullopt;
  return name;
}

void StoreAs(Plan &plan, Kind kind, const QString &name) {
  (kind == Kind::Sound ? plan.sound : plan.picture) = Store(name);
}

} // namespace

bool IsSoundSource(Source source) { return source == Source::SoundList || source == Source::SoundName; }

bool IsPictureSource(Source source) {
  return source == Source::PictureList || source == Source::PictureName || source == Source::Picture;
}

bool Accepts(Target target, Source source) {
  switch (target) {
  case Target::SoundField:
    return IsSoundSource(source);
  case Target::PictureField:
    return IsPictureSource(source);
  case Target::Grid:
    return IsSoundSource(source) || IsPictureSource(source);
  }
  return false;
}

bool Storable(const QString &name) { return name != NoName; }

QString SoundNameOf(Source source, const Names &names) {
  if (source == Source::SoundList) return names.soundSelected;
  if (source == Source::SoundName) return names.soundText;
  return NoName;
}

QString PictureNameOf(Source source, const Names &names) {
  if (source == Source::PictureList) return names.pictureSelected;
  if (source == Source::PictureName || source == Source::Picture) return names.pictureText;
  return NoName;
}

Plan ForGesture(Gesture gesture, Kind kind, const Situation &situation, const QString &name) {
  Plan plan;
  const bool sound = kind == Kind::Sound;
  switch (gesture) {
  // With rowSound "a.wav" and replace off, a double click on "b.wav" stores nothing but still sets
  // preview to "b.wav".
  case Gesture::DoubleClick:
    // A row that has a name keeps it unless the switch lets it go; the sound clicked
    // plays either way.
    if ((sound ? situation.rowSound : situation.rowPicture).isEmpty() || situation.replace) StoreAs(plan, kind, name);
    if (sound) plan.preview = name;
    break;
  case Gesture::Enter:
    // Only a row being edited takes the name; otherwise Enter previews a sound.
    if (situation.state == TDataSetState::dsEdit)
      StoreAs(plan, kind, name);
    else if (sound)
      plan.preview = name;
    break;
  case Gesture::Arrow:
    StoreAs(plan, kind, name);
    break;
  }
  return plan;
}

Plan ForDrop(Target target, Source source, const Names &names) {
  Plan plan;
  if (target == Target::Grid) plan.moveToPointer = true;
  // For the grid both lines run. A drop from SoundList gives sound the selected file, while
  // PictureNameOf returns NoName and picture stays empty.
  if (target != Target::PictureField) plan.sound = Store(SoundNameOf(source, names));
  if (target != Target::SoundField) plan.picture = Store(PictureNameOf(source, names));
  return plan;
}

} // namespace assignment
