/*
 * A line edit that holds its text in the chosen case and passes changes, focus moves and clicks on
 * to handlers. Typed text is converted by the validator and text set through SetText beforehand,
 * both by ApplyCase. The event overrides let QLineEdit finish first, so a handler sees the edit's
 * new state.
 */
#include "edit.h"
#include "application.h"
#include "textcase.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QValidator>

namespace {

// Runs on every edit, typed or set, so the text never holds the other case.
class CaseValidator : public QValidator {
public:
  CaseValidator(TEdit *edit) : QValidator(edit), m_edit(edit) {}
  State validate(QString &input, int &) const override {
    // The case is read on each call, so one validator serves both upper and lower.
    input = TEdit::ApplyCase(input, m_edit->CharCase());
    return Acceptable;
  }

private:
  TEdit *m_edit;
};

} // namespace

bool IsFocusChange(const QFocusEvent *e) {
  return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

TEdit::TEdit(QWidget *parent) : QLineEdit(parent) {
  Bind(this, &QLineEdit::textChanged, this, [this] { Fire(OnChange, this); });
}

QString TEdit::ApplyCase(const QString &text, TEditCharCase c) {
  switch (c) {
  case TEditCharCase::ecUpperCase:
    return textcase::Upper(text);
  case TEditCharCase::ecLowerCase:
    return textcase::Lower(text);
  default:
    return text;
  }
}

void TEdit::SetCharCase(TEditCharCase c) {
  m_charCase = c;
  // Going back to normal leaves the text as it stands, already converted.
  if (c == TEditCharCase::ecNormal) {
    delete validator();
    setValidator(nullptr);
    return;
  }
  if (!validator()) setValidator(new CaseValidator(this));
  setText(ApplyCase(text(), c));
}

// Converted before the comparison with the old text: in upper case, "abc" set over "ABC" fires no
// OnChange.
void TEdit::SetText(const QString &text) { setText(ApplyCase(text, m_charCase)); }

void TEdit::focusInEvent(QFocusEvent *e) {
  QLineEdit::focusInEvent(e);
  if (IsFocusChange(e)) Fire(OnEnter, this);
}

void TEdit::focusOutEvent(QFocusEvent *e) {
  QLineEdit::focusOutEvent(e);
  if (IsFocusChange(e)) Fire(OnExit, this);
}

void TEdit::mouseReleaseEvent(QMouseEvent *e) {
  QLineEdit::mouseReleaseEvent(e);
  // A press dragged off the edit and released outside is no click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Fire(OnClick, this);
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_edit.cpp"
