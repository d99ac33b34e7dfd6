#pragma once
// What the progress view shows, worked out from a child's results: how each letter of
// the alphabet goes lately, how much was played each day, and which letters are mixed up.
#include "resultsstore.h"

#include <QDate>
#include <QString>
#include <vector>

namespace progress {

// The Finnish alphabet A–Ö, the letters of the tiles.
const QString &Alphabet();

enum class Accuracy { NotTried, MostlyWrong, Mixed, MostlyRight };

// The answers that count for a letter's colour.
constexpr int RecentAnswers = 10;
// Lower than this share right is mostly wrong; this share or more is mostly right.
constexpr double WrongBelow = 0.4;
constexpr double RightFrom = 0.75;

Accuracy Classify(int right, int total);

struct LetterTile {
  QString Letter;
  int Answers = 0; // every quiz answer to the letter
  int RecentRight = 0, RecentTotal = 0;
  Accuracy Kind = Accuracy::NotTried;
};

struct Confusion {
  QString Asked, Answered;
  int Count = 0;
  bool operator==(const Confusion &) const = default;
};

struct Summary {
  std::vector<LetterTile> Tiles;     // one per letter of the alphabet
  QDate FirstDay;                    // of PerDay
  std::vector<int> QuizPerDay;       // quiz answers each day, up to today
  std::vector<int> FreePerDay;       // free drill draws each day
  std::vector<Confusion> Confusions; // most often first
  int QuizAnswers = 0, FreeDraws = 0;
};

constexpr int Days = 28;
constexpr int MostConfusions = 5;

// The answer as a letter of the alphabet in capitals, or empty for other keys.
QString AnswerLetter(const QString &answer);

// Results in the order they were recorded; the days end with today.
Summary Summarize(const std::vector<results::Result> &results, const QDate &today, int days = Days);

} // namespace progress
