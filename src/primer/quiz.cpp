#include "quiz.h"

#include "ali.h"
#include "drill.h"

namespace quiz {

QString CueName(Stage stage) { return stage == After ? QStringLiteral("Hyva") : QStringLiteral("Kysymys"); }

void Quiz::Restart() {
  Answered = true;
  Attempts = 0;
}

Move Quiz::Judge(unsigned char key, const QString &letter) {
  ++Attempts;
  // Esc gives up on the entry.
  if (key == drill::Esc) Attempts = 100;
  // A letter of two characters is never typed right; the entry is asked until it is skipped.
  if (!Answered && drill::CharText(UpCaseFi(key)) == letter) {
    Answered = true;
    return {false, After};
  }
  return {Answered || Attempts > 2, First};
}

void Quiz::Drawn() { Attempts = 0; }

void Quiz::Presented(const Move &move) {
  if (move.Cue == First) Answered = false;
}

} // namespace quiz
