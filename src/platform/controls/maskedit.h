#pragma once
// The masked edit of the forms. An edit mask reads "<mask>;<keep literals 0/1>;<blank>":
//   0 required digit, 9 optional digit, # optional digit or sign,
//   L/l required/optional letter, A/a required/optional letter or digit,
//   C/c required/optional character of any kind,
//   > the following characters in capitals, < in small letters, <> neither,
//   \ takes the next character as a literal; any other character is a literal.
// The blank character (default '_') shows an empty position. Editing overwrites position
// by position, as users of masked edits expect.
//
// Use Text()/SetText() for the value: Text() has one character per mask position, with
// empty positions as blanks ("14" in "999" reads "14 "). A text set from code is kept as
// given, without validation. With an empty mask the control is a plain edit.
#include <QLineEdit>
#include <QVector>
#include <functional>

class TEditMask {
public:
  enum Kind : unsigned char { Literal, Digit, DigitOrSign, Letter, AlphaNum, AnyChar };
  enum Case : unsigned char { AsTyped, Upper, Lower };
  struct Position {
    Kind kind = AnyChar;
    bool required = false;
    Case charCase = AsTyped;
    QChar literal;
  };

  TEditMask() = default;
  explicit TEditMask(const QString &editMask);

  const QString &Source() const { return m_source; }
  bool IsEmpty() const { return m_positions.isEmpty(); }
  int Size() const { return int(m_positions.size()); }
  const Position &At(int i) const { return m_positions[i]; }
  bool KeepLiterals() const { return m_keepLiterals; }
  QChar Blank() const { return m_blank; }

  // The character to store when ch is typed at position i (case applied); a null QChar
  // when the position does not take it.
  QChar Accept(int i, QChar ch) const;
  // Index of the first required position that is empty in the edit text, or -1.
  int FirstMissing(const QString &editText) const;

private:
  QString m_source;
  QVector<Position> m_positions;
  bool m_keepLiterals = true;
  QChar m_blank = QLatin1Char('_');
};

class TMaskEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TMaskEdit(QWidget *parent = nullptr);
  explicit TMaskEdit(const QString &editMask, QWidget *parent = nullptr);

  // Keeps the present text.
  void SetEditMask(const QString &editMask);
  QString EditMask() const { return m_mask.Source(); }
  const TEditMask &Mask() const { return m_mask; }

  QString Text() const;
  // Fires OnChange when Text() changes; setting the text it reads changes nothing.
  void SetText(const QString &text);
  // The text as shown, with the blank character in empty positions.
  QString EditText() const { return QLineEdit::text(); }
  int MaxLength() const { return m_mask.IsEmpty() ? QLineEdit::maxLength() : m_mask.Size(); }

  // The user changed the text since it was last set from code or abandoned with Esc.
  bool Modified() const { return m_modified; }
  // Esc: back to the text from before editing.
  void Reset();

  int Tag = 0;
  // Handlers as the form binds them; each gets this control as Sender.
  std::function<void(QObject *Sender)> OnChange;
  std::function<void(QObject *Sender)> OnEnter;
  std::function<void(QObject *Sender)> OnExit;
  std::function<void(QObject *Sender)> OnClick;

  static QString InvalidInputMessage(); // "Invalid input value.  Use escape key ..."

signals:
  void Changed();

protected:
  void keyPressEvent(QKeyEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void contextMenuEvent(QContextMenuEvent *e) override;
  void inputMethodEvent(QInputMethodEvent *e) override;

private:
  QString positions() const; // Text() cut or padded to the mask's size
  QString render(const QString &text) const;
  void display(const QString &text, int cursor = -1);
  void userEdit(const QString &newPositions, int cursor);
  void typeText(const QString &text);
  void clearRange(int from, int to); // positions [from, to)
  int nextInput(int pos) const;
  void notifyIfChanged(const QString &before);
  void onLineTextChanged(const QString &shown);

  TEditMask m_mask;
  QString m_text;    // as set or edited; Text() derives from it
  QString m_oldText; // for Esc
  bool m_modified = false;
  bool m_internal = false;
  bool m_reenter = false;
  bool m_inUserEvent = false;
};
