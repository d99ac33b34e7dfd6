#pragma once
// The child mode's own controls: the strip of letters a finger plays, the stars that
// praise a right answer, and the grown-up's gate with its menu.
#include "childmode.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// A row of large letter buttons along one edge; a tap gives the letter's key.
class TLetterStrip : public QWidget {
public:
  explicit TLetterStrip(QWidget *parent);
  void SetLetters(const QString &letters);
  QString Letters() const { return m_letters; }
  void SetLetterFont(const QFont &font);
  // The button of a letter, for tests and for the window's colours.
  QPushButton *Button(QChar letter) const;

  std::function<void(unsigned char key)> OnLetter;

protected:
  void resizeEvent(QResizeEvent *e) override;

private:
  void arrange();
  QString m_letters;
  std::vector<QPushButton *> m_buttons;
  QFont m_font;
};

// Stars that rise over a panel for about a second; they take no clicks.
class TRewardOverlay : public QWidget {
public:
  explicit TRewardOverlay(QWidget *panel);
  void Play();
  bool Playing() const { return m_timer.isActive(); }
  static constexpr int DurationMs = 1100;

protected:
  void paintEvent(QPaintEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QTimer m_timer;
  QElapsedTimer m_clock;
};

// Covers the window with a question a small child cannot answer; the right answer
// opens the grown-up's menu. Esc, "Peruuta" or a wrong answer return to the child.
class TGrownUpGate : public QWidget {
public:
  explicit TGrownUpGate(QWidget *window);
  // A fresh sum each time it opens.
  void Open(const std::function<int(int)> &random);
  void Close();
  bool IsOpen() const { return isVisible(); }
  bool MenuShown() const;
  // A line of the menu that says something the grown-up should know (results not kept…).
  void SetNotice(const QString &text);

  std::function<void()> OnOptions;        // "Optiot"
  std::function<void()> OnChildren;       // "Lapset"
  std::function<void()> OnProgress;       // "Edistyminen"
  std::function<void()> OnLeaveChildMode; // "Lopeta lapsitila"
  std::function<void()> OnCloseProgram;   // "Sulje Tavuri"
  std::function<void()> OnClosed;         // back to the child's screen

  // Exposed for tests and the number pad.
  QLineEdit *Answer() const { return m_answer; }
  const childmode::Sum &CurrentSum() const { return m_sum; }
  void Submit();

protected:
  void keyPressEvent(QKeyEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void showMenu(bool on);
  void place();
  childmode::Sum m_sum;
  QWidget *m_question;
  QWidget *m_menu;
  QLabel *m_questionText;
  QLabel *m_notice;
  QLineEdit *m_answer;
};

// Watches a corner of a window for a press held there for two seconds.
class TCornerHold : public QObject {
public:
  TCornerHold(QWidget *window, std::function<void()> held);
  static constexpr int HoldMs = 2000;
  // The corner's side as a share of the window's shorter side.
  static QRect CornerOf(const QWidget *window);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPointer<QWidget> m_window;
  std::function<void()> m_held;
  QTimer m_timer;
};
