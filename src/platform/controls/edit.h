#pragma once
// The plain edit of the forms: a line edit with the text-case setting and the handlers
// that the forms bind. Setting the same text from code fires nothing.
#include <QLineEdit>
#include <functional>

class QFocusEvent;

// Focus that moves between controls, not a window or a popup coming and going: what
// the enter and exit handlers of the controls answer to.
bool IsFocusChange(const QFocusEvent *e);

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

class TEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TEdit(QWidget *parent = nullptr);

  // Upper or lower case applies to what is typed and to text set from code.
  void SetCharCase(TEditCharCase c);
  TEditCharCase CharCase() const { return m_charCase; }

  QString Text() const { return QLineEdit::text(); }
  void SetText(const QString &text);

  int Tag = 0;
  std::function<void(QObject *Sender)> OnChange;
  std::function<void(QObject *Sender)> OnEnter;
  std::function<void(QObject *Sender)> OnExit;
  std::function<void(QObject *Sender)> OnClick;

  // The text in the given case by the code page's rule (textcase.h).
  static QString ApplyCase(const QString &text, TEditCharCase c);

protected:
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;

private:
  TEditCharCase m_charCase = TEditCharCase::ecNormal;
};
