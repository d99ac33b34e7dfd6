/*
 * Parses an edit mask into positions and runs a line edit that overwrites those positions in place
 * of inserting text. The value lives in m_text; toEdit() spreads it over the mask, fromEdit()
 * gathers it again, and render() puts the blank character where a position is empty. Keys, pastes
 * and clears on a masked control build a new position string for userEdit(), which stores it,
 * redraws it and reports a change of Text(). With an empty mask the value stays in the line edit.
 * m_internal and m_inUserEvent tell onLineTextChanged() who altered the shown text.
 */
#include "maskedit.h"
#include "application.h"
#include "cp1252.h"
#include "edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

// ---- the mask ----

TEditMask::TEditMask(const QString &editMask) : m_source(editMask) {
  // Fields are separated by ';' that is not escaped: mask, keep literals, blank.
  QStringList fields;
  QString cur;
  // An escape pair is copied whole, backslash included, because the loop over the mask below has
  // to see it again. After two separators a ';' is ordinary text, so "99;1;;" has ';' as its
  // blank.
  for (qsizetype i = 0; i < editMask.size(); ++i) {
    const QChar c = editMask[i];
    if (c == QLatin1Char('\\') && i + 1 < editMask.size()) {
      cur += c;
      cur += editMask[++i];
    } else if (c == QLatin1Char(';') && fields.size() < 2) {
      fields << cur;
      cur.clear();
    } else {
      cur += c;
    }
  }
  fields << cur;
  if (fields.size() > 1 && !fields[1].isEmpty()) m_keepLiterals = fields[1][0] != QLatin1Char('0');
  if (fields.size() > 2 && !fields[2].isEmpty()) m_blank = fields[2][0];

  const QString &m = fields[0];
  Case charCase = AsTyped;
  for (qsizetype i = 0; i < m.size(); ++i) {
    const QChar c = m[i];
    Position p;
    // A position takes the case in force where it stands; the case markers change it for later
    // ones and, through continue, add no position themselves. In ">L<l" the first letter is Upper,
    // the second Lower.
    p.charCase = charCase;
    switch (c.unicode()) {
    case '>':
      if (i + 1 < m.size() && m[i + 1] == QLatin1Char('<')) {
        charCase = AsTyped;
        ++i;
      } else
        charCase = Upper;
      continue;
    case '<':
      if (i + 1 < m.size() && m[i + 1] == QLatin1Char('>')) {
        charCase = AsTyped;
        ++i;
      } else
        charCase = Lower;
      continue;
    case '!':
      continue;
    case '\\':
      p.kind = Literal;
      p.literal = i + 1 < m.size() ? m[++i] : c;
      break;
    case '0':
      p.kind = Digit;
      p.required = true;
      break;
    case '9':
      p.kind = Digit;
      break;
    case '#':
      p.kind = DigitOrSign;
      break;
    case 'L':
      p.kind = Letter;
      p.required = true;
      break;
    case 'l':
      p.kind = Letter;
      break;
    case 'A':
      p.kind = AlphaNum;
      p.required = true;
      break;
    case 'a':
      p.kind = AlphaNum;
      break;
    case 'C':
      p.kind = AnyChar;
      p.required = true;
      break;
    case 'c':
      p.kind = AnyChar;
      break;
    default:
      p.kind = Literal;
      p.literal = c;
      break;
    }
    m_positions.append(p);
  }
}

// Callers may pass the index that nextInput() returns at the end of the mask: Size() is out of
// range and gives a null QChar. The case is applied before the kind is checked, so the character
// tested is the one stored.
QChar TEditMask::Accept(int i, QChar ch) const {
  if (i < 0 || i >= Size()) return {};
  const Position &p = m_positions[i];
  if (p.kind == Literal || !cp1252::fromUnicode(ch) || ch.unicode() < 0x20 || ch.unicode() == 0x7F) return {};
  if (p.charCase != AsTyped)
    ch =
        TEdit::ApplyCase(QString(ch), p.charCase == Upper ? TEditCharCase::ecUpperCase : TEditCharCase::ecLowerCase)[0];
  if (ch == QLatin1Char(' ')) return p.required ? QChar() : ch; // an optional position left empty
  const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
  switch (p.kind) {
  case Digit:
    return digit ? ch : QChar();
  case DigitOrSign:
    return digit || ch == QLatin1Char('+') || ch == QLatin1Char('-') ? ch : QChar();
  case Letter:
    return ch.isLetter() ? ch : QChar();
  case AlphaNum:
    return ch.isLetter() || digit ? ch : QChar();
  default:
    return ch;
  }
}

int TEditMask::FirstMissing(const QString &editText) const {
  for (int i = 0; i < Size(); ++i)
    if (m_positions[i].required && (i >= editText.size() || editText[i] == QLatin1Char(' '))) return i;
  return -1;
}

// ---- the control ----

namespace {

// Sets a flag for a scope and restores the earlier value, not false, so that scopes can nest: a
// menu action runs inside contextMenuEvent(), which needs m_inUserEvent to stay set afterwards.
struct Flag {
  bool &f, old;
  explicit Flag(bool &flag) : f(flag), old(flag) { f = true; }
  ~Flag() { f = old; }
};

} // namespace

TMaskEdit::TMaskEdit(QWidget *parent) : TMaskEdit(QString(), parent) {}

TMaskEdit::TMaskEdit(const QString &editMask, QWidget *parent) : QLineEdit(parent), m_mask(editMask) {
  // Dropped text would be inserted, not typed into positions; drops go to the parent.
  setAcceptDrops(false);
  Bind(this, &QLineEdit::textChanged, this, [this](const QString &text) { onLineTextChanged(text); });
  display(m_text);
}

QString TMaskEdit::InvalidInputMessage() {
  return QStringLiteral("Invalid input value.  Use escape key to abandon changes");
}

void TMaskEdit::SetEditMask(const QString &editMask) {
  // Read under the old mask, since the same m_text can give another Text() under the new one: "14"
  // reads "14 " with "999" and "14  " with "9999".
  const QString before = Text();
  m_mask = TEditMask(editMask);
  display(m_text);
  notifyIfChanged(before);
}

namespace {

// The edit text (one character per position, literals in place, ' ' when empty) of a
// text in Text() form.
QString toEdit(const TEditMask &m, const QString &text) {
  QString out(m.Size(), QLatin1Char(' '));
  // k counts characters of the text, i positions of the mask. Without kept literals k stands still
  // at a literal: mask "99/99;0" with "1234" gives "12/34". With them the text has its own
  // character there, which is passed over in favour of the mask's.
  qsizetype k = 0;
  for (int i = 0; i < m.Size(); ++i) {
    const bool literal = m.At(i).kind == TEditMask::Literal;
    if (literal) out[i] = m.At(i).literal;
    if (literal && !m.KeepLiterals()) continue;
    if (k < text.size()) {
      if (!literal) out[i] = text[k];
      ++k;
    }
  }
  return out;
}

QString fromEdit(const TEditMask &m, const QString &edit) {
  if (m.KeepLiterals()) return edit;
  QString out;
  for (int i = 0; i < m.Size(); ++i)
    if (m.At(i).kind != TEditMask::Literal) out += edit[i];
  return out;
}

// The length of a text that fills the mask in Text() form: for "99/99" it is 5 with the literals
// and 4 without.
int textSize(const TEditMask &m) {
  if (m.KeepLiterals()) return m.Size();
  int n = 0;
  for (int i = 0; i < m.Size(); ++i) n += m.At(i).kind != TEditMask::Literal;
  return n;
}

} // namespace

QString TMaskEdit::positions() const { return toEdit(m_mask, m_text.left(textSize(m_mask))); }

QString TMaskEdit::Text() const {
  if (m_mask.IsEmpty()) return QLineEdit::text();
  // A text that does not fit is kept as given, so that its use shows what it is.
  if (m_text.size() > textSize(m_mask)) return m_text;
  return fromEdit(m_mask, positions());
}

QString TMaskEdit::render(const QString &text) const {
  if (m_mask.IsEmpty()) return text;
  if (text.size() > textSize(m_mask)) return text;
  QString shown = toEdit(m_mask, text);
  for (int i = 0; i < shown.size(); ++i)
    if (m_mask.At(i).kind != TEditMask::Literal && shown[i] == QLatin1Char(' ')) shown[i] = m_mask.Blank();
  return shown;
}

void TMaskEdit::display(const QString &text, int cursor) {
  // setText() emits textChanged, and without the flag onLineTextChanged() would take this redraw
  // for an edit.
  Flag internal(m_internal);
  const QString shown = render(text);
  if (QLineEdit::text() != shown) QLineEdit::setText(shown);
  if (cursor >= 0) setCursorPosition(cursor);
}

void TMaskEdit::notifyIfChanged(const QString &before) {
  if (Text() == before) return;
  emit Changed();
  Fire(OnChange, this);
}

void TMaskEdit::SetText(const QString &text) {
  if (m_mask.IsEmpty()) {
    m_modified = false;
    QLineEdit::setText(text); // textChanged fires OnChange
    m_oldText = text;
    return;
  }
  const QString before = Text();
  m_text = text;
  // Text set from code becomes what Esc goes back to.
  m_oldText = text;
  m_modified = false;
  display(m_text);
  notifyIfChanged(before);
}

void TMaskEdit::Reset() {
  if (!m_modified || isReadOnly()) return;
  const QString before = Text();
  m_text = m_oldText;
  m_modified = false;
  display(m_text);
  selectAll();
  notifyIfChanged(before);
}

// The path by which a user's edit reaches m_text. newPositions must hold one character for each
// mask position, literals included, since fromEdit() indexes it by position. m_modified is set
// even if the text comes out the same.
void TMaskEdit::userEdit(const QString &newPositions, int cursor) {
  if (isReadOnly()) return;
  const QString before = Text();
  m_text = fromEdit(m_mask, newPositions);
  m_modified = true;
  display(m_text, qBound(0, cursor, m_mask.Size()));
  notifyIfChanged(before);
}

int TMaskEdit::nextInput(int pos) const {
  while (pos < m_mask.Size() && m_mask.At(pos).kind == TEditMask::Literal) ++pos;
  return pos;
}

// Blanks positions without closing the gap, so nothing to the right moves: clearing [0, 1) of
// "12/34" gives " 2/34". The cursor goes to from.
void TMaskEdit::clearRange(int from, int to) {
  QString edit = positions();
  for (int i = qMax(0, from); i < qMin(to, m_mask.Size()); ++i)
    if (m_mask.At(i).kind != TEditMask::Literal) edit[i] = QLatin1Char(' ');
  userEdit(edit, from);
}

// Typing starts at the selection, whose input positions are blanked, but only once the first
// character is known to fit. Later characters are taken until one is refused, and those before it
// stay: "12a" at the start of "99/99" gives "12/" and two empty positions, with the cursor at 3.
void TMaskEdit::typeText(const QString &text) {
  if (text.isEmpty() || isReadOnly()) return;
  QString edit = positions();
  int pos = hasSelectedText() ? selectionStart() : cursorPosition();
  const int selEnd = hasSelectedText() ? selectionStart() + selectedText().size() : pos;
  pos = qMin(pos, m_mask.Size());
  // A character the position does not take changes nothing at all.
  const int first = nextInput(pos);
  if (m_mask.Accept(first, text[0]).isNull()) {
    QApplication::beep();
    return;
  }
  for (int i = pos; i < qMin(selEnd, m_mask.Size()); ++i)
    if (m_mask.At(i).kind != TEditMask::Literal) edit[i] = QLatin1Char(' ');
  for (QChar ch : text) {
    pos = nextInput(pos);
    const QChar accepted = m_mask.Accept(pos, ch);
    if (accepted.isNull()) {
      QApplication::beep();
      break;
    }
    edit[pos++] = accepted;
  }
  userEdit(edit, nextInput(pos));
}

void TMaskEdit::keyPressEvent(QKeyEvent *e) {
  if (m_mask.IsEmpty()) {
    QLineEdit::keyPressEvent(e);
    return;
  }
  Flag user(m_inUserEvent);
  const int key = e->key();
  // Esc is swallowed only when there is an edit to abandon; otherwise it is ignored, so that a
  // parent widget can have it.
  if (key == Qt::Key_Escape) {
    if (m_modified) {
      Reset();
      e->accept();
    } else {
      e->ignore();
    }
    return;
  }
  if (key == Qt::Key_Backspace) {
    if (hasSelectedText()) {
      clearRange(selectionStart(), selectionStart() + int(selectedText().size()));
    } else {
      // Finds the nearest input position to the left, past literals: with the cursor at 3 in
      // "12/34", the '/' at 2 is skipped and the '2' at 1 is cleared.
      int p = qMin(cursorPosition(), m_mask.Size()) - 1;
      while (p >= 0 && m_mask.At(p).kind == TEditMask::Literal) --p;
      if (p >= 0) clearRange(p, p + 1);
    }
    e->accept();
    return;
  }
  // Shift+Delete is left for the Cut test below, which takes it where the platform binds it to
  // Cut.
  if (key == Qt::Key_Delete && !(e->modifiers() & Qt::ShiftModifier)) {
    if (hasSelectedText()) {
      clearRange(selectionStart(), selectionStart() + int(selectedText().size()));
    } else {
      const int p = nextInput(cursorPosition());
      if (p < m_mask.Size()) {
        clearRange(p, p + 1);
        setCursorPosition(cursorPosition() == p + 1 ? p : cursorPosition());
      }
    }
    e->accept();
    return;
  }
  if (e == QKeySequence::Paste) {
    QString t = QGuiApplication::clipboard()->text();
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char('\n'));
    typeText(t);
    e->accept();
    return;
  }
  if (e == QKeySequence::Cut) {
    if (hasSelectedText()) {
      copy();
      clearRange(selectionStart(), selectionStart() + int(selectedText().size()));
    }
    e->accept();
    return;
  }
  // Insertion-style editing keys would shift the positions.
  if (e == QKeySequence::Undo || e == QKeySequence::Redo || e == QKeySequence::DeleteStartOfWord ||
      e == QKeySequence::DeleteEndOfWord || e == QKeySequence::DeleteEndOfLine ||
      e == QKeySequence::DeleteCompleteLine) {
    e->accept();
    return;
  }
  const QString t = e->text();
  // Control characters and Ctrl or Meta combinations are not typing; they go on to the line edit,
  // which handles moving, selecting and copying.
  const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!t.isEmpty() && !command && t[0].unicode() >= 0x20 && t[0].unicode() != 0x7F) {
    typeText(t);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TMaskEdit::inputMethodEvent(QInputMethodEvent *e) {
  if (m_mask.IsEmpty()) {
    QLineEdit::inputMethodEvent(e);
    return;
  }
  Flag user(m_inUserEvent);
  // Only committed text is typed; text still being composed is not shown, and an event without a
  // commit changes nothing.
  typeText(e->commitString());
  e->accept();
}

void TMaskEdit::contextMenuEvent(QContextMenuEvent *e) {
  if (m_mask.IsEmpty()) {
    QLineEdit::contextMenuEvent(e);
    return;
  }
  Flag user(m_inUserEvent);
  // The standard menu, with its editing actions typed into positions.
  QMenu *menu = createStandardContextMenu();
  for (QAction *a : menu->actions()) {
    const QString name = a->objectName();
    if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
      a->setEnabled(false);
    } else if (name == QLatin1String("edit-paste") || name == QLatin1String("edit-cut") ||
               name == QLatin1String("edit-delete")) {
      // The menu's own connections must go first, or the line edit would insert or delete text
      // itself besides the handler bound here.
      QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
      Bind(a, &QAction::triggered, this, [this, name] {
        Flag u(m_inUserEvent);
        if (name == QLatin1String("edit-paste")) {
          QString t = QGuiApplication::clipboard()->text();
          t.remove(QLatin1Char('\r'));
          t.remove(QLatin1Char('\n'));
          typeText(t);
          return;
        }
        if (!hasSelectedText()) return;
        if (name == QLatin1String("edit-cut")) copy();
        clearRange(selectionStart(), selectionStart() + int(selectedText().size()));
      });
    }
  }
  menu->exec(e->globalPos());
  delete menu;
}

// Someone changed the shown text past Text()/SetText(): a line-edit call from code, or
// an editing path of the line edit that the methods above do not cover.
void TMaskEdit::onLineTextChanged(const QString &shown) {
  if (m_internal) return;
  if (m_mask.IsEmpty()) {
    if (!m_inUserEvent) {
      m_modified = false;
      m_oldText = shown;
    } else {
      m_modified = true;
    }
    emit Changed();
    Fire(OnChange, this);
    return;
  }
  if (!m_inUserEvent) {
    SetText(shown);
    return;
  }
  QString edit = positions();
  for (int i = 0; i < m_mask.Size(); ++i) {
    if (m_mask.At(i).kind == TEditMask::Literal) continue;
    const QChar ch = i < shown.size() ? shown[i] : QLatin1Char(' ');
    // The blank character means an empty position. It is tested before Accept(), because a
    // position for any character would take '_' as typed text.
    const QChar accepted = ch == m_mask.Blank() ? QChar() : m_mask.Accept(i, ch);
    edit[i] = accepted.isNull() ? QLatin1Char(' ') : accepted;
  }
  userEdit(edit, cursorPosition());
}

void TMaskEdit::mouseReleaseEvent(QMouseEvent *e) {
  Flag user(m_inUserEvent);
  if (!m_mask.IsEmpty() && e->button() == Qt::MiddleButton) {
    // The selection paste of X11, typed into positions.
    const QString t = QGuiApplication::clipboard()->text(QClipboard::Selection);
    if (!t.isEmpty() && !isReadOnly()) {
      setCursorPosition(cursorPositionAt(e->position().toPoint()));
      typeText(QString(t).remove(QLatin1Char('\r')).remove(QLatin1Char('\n')));
    }
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) Fire(OnClick, this);
}

void TMaskEdit::focusInEvent(QFocusEvent *e) {
  QLineEdit::focusInEvent(e);
  if (!IsFocusChange(e)) return;
  if (m_reenter) { // taken back after a refused exit: still the same edit
    // m_oldText is left alone, so Esc still returns to the text from before the refused exit, and
    // OnEnter is not fired again.
    m_reenter = false;
    return;
  }
  m_oldText = m_text;
  if (m_mask.IsEmpty()) m_oldText = QLineEdit::text();
  Fire(OnEnter, this);
}

void TMaskEdit::focusOutEvent(QFocusEvent *e) {
  QLineEdit::focusOutEvent(e);
  if (!IsFocusChange(e)) return;
  // Only text the user changed is checked; text set from code may be incomplete and the control
  // can still be left.
  const int missing = m_mask.IsEmpty() || !m_modified ? -1 : m_mask.FirstMissing(positions());
  if (missing < 0) {
    Fire(OnExit, this);
    return;
  }
  // The focus change is under way; take the focus back once it is done.
  QTimer::singleShot(0, this, Guarded([this, missing] {
                       // Set before setFocus(), whose focus event reads it; cleared again if the
                       // focus did not come, so that the next real entry is not taken for a
                       // return.
                       m_reenter = true;
                       setFocus(Qt::OtherFocusReason);
                       if (!hasFocus()) m_reenter = false;
                       setCursorPosition(missing);
                       QApplication::beep();
                       TApplication::ShowException(InvalidInputMessage());
                     }));
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_maskedit.cpp"
