#pragma once
// The quiz's rules that need no window: what a key does to the state over the entry on
// screen, and which cue and stage follow it.
#include <QString>
#include <cstdint>

namespace quiz {

// The stage presented when a key's cue has ended (or at once, without the cue).
enum Stage : std::int32_t {
  First = 1, // after the question: the entry is asked again, or a new one
  After = 2, // after the praise: the answer
};

// What one counted key asks of the window, in this order: draw a new entry (with a
// blank) if Draw, then the cue of Stage when its switch is on, then Stage.
struct Move {
  bool Draw;
  Stage Cue;
};

// The sound file name (without ".\" and ".wav") of a stage's cue.
QString CueName(Stage stage);

// Waiting (Answered) or asking with some keys counted (Attempts). A key played into a
// sound is ignored by the window and never reaches here.
class Quiz {
public:
  bool Answered = false;
  std::int32_t Attempts = 0;

  // A profile was loaded: the next key draws.
  void Restart();

  // Counts a key and judges it against the letter of the entry on screen. A right answer
  // is taken at once; the rest of the state changes as the window reports its steps,
  // so that a draw that fails leaves the key counted and the next key draws again.
  Move Judge(unsigned char key, const QString &letter);
  // The move's draw has been made.
  void Drawn();
  // The move's cue or stage has been presented.
  void Presented(const Move &move);
};

} // namespace quiz
