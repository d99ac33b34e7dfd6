#include "dbcontrols.h"
#include "application.h"
#include "lookahead.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <optional>

// ---------------------------------------------------------------------------------------

namespace dbcontrols {

namespace {
ConfirmHandler &confirmHandler() {
  static ConfirmHandler handler;
  return handler;
}
} // namespace

void SetConfirmHandler(ConfirmHandler handler) { confirmHandler() = std::move(handler); }

bool Confirm(QWidget *parent, const QString &question) {
  if (confirmHandler()) return confirmHandler()(parent, question);
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question, QMessageBox::NoButton,
                  parent);
  QPushButton *yes = box.addButton(QStringLiteral("Kyllä"), QMessageBox::YesRole);
  QPushButton *no = box.addButton(QStringLiteral("Ei"), QMessageBox::NoRole);
  // Enter alone never deletes.
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

QString DeletePrompt() { return QStringLiteral("Poistetaanko tämä rivi?"); }

} // namespace dbcontrols

namespace {

bool isEditing(const TDataSet *ds) {
  return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}

// An edit that the data source would start if it started edits by itself.
bool refusedForAutoEdit(const TDataSource *source) {
  const TDataSet *ds = source ? source->DataSet() : nullptr;
  return ds && ds->Active() && ds->CanModify() && !isEditing(ds) && !source->AutoEdit;
}

// Keys that change a line edit's text (as opposed to moving, selecting or copying).
bool changesText(const QKeyEvent *e) {
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
      e->matches(QKeySequence::Redo) || e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace) ||
      e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteStartOfWord) ||
      e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  const QString t = e->text();
  return !t.isEmpty() && t.front().isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// BackSpace or Delete alone: in a cell not yet open they clear it.
bool isClearingKey(const QKeyEvent *e) {
  return (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) &&
         (e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier);
}

// Keeps typing within a length: a change that makes the text longer than the limit is
// undone (a longer value that was read stays, and may be shortened).
void limitLength(QLineEdit *edit, const QString &before, int limit) {
  const QString now = edit->text();
  if (limit <= 0 || now.size() <= limit || now.size() <= before.size()) return;
  const int cursor = edit->cursorPosition() - int(now.size() - before.size());
  edit->setText(before);
  edit->setCursorPosition(qMax(0, cursor));
  QApplication::beep();
}

// What the panel of a line edit is drawn for.
struct PanelKey {
  QSize size;
  QStyle::State state;
  QPalette palette;
  int lineWidth = 0;
  const QStyle *style = nullptr;
  bool operator==(const PanelKey &o) const {
    return size == o.size && state == o.state && lineWidth == o.lineWidth && style == o.style && palette == o.palette;
  }
};

// What QLineEdit draws inside its frame, as plain values the looks thread may use.
struct LineText {
  QString text;
  QFont font;
  QColor ink;
  QRect room;          // inside the frame, the text margins taken off
  Qt::Alignment align; // visual
  PanelKey panel;
  QImage under; // the room as the panel leaves it
  bool operator==(const LineText &o) const {
    return text == o.text && font == o.font && ink == o.ink && room == o.room && align == o.align && panel == o.panel;
  }
};

// QLineEdit's margins between its room and the line.
constexpr int LineVerticalMargin = 1;
constexpr int LineHorizontalMargin = 2;

// The room as QLineEdit paints it when the text fits: the text placed as its paint places
// it, over what its panel leaves there. A text that does not fit scrolls with the
// cursor, which only QLineEdit knows: a null image.
QImage drawLineText(const LineText &l) {
  QString shown = l.text;
  // Drawn as spaces, not as boxes.
  for (QChar &c : shown)
    if ((c.unicode() < 0x20 && c.unicode() != 0x09) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
        c == QChar::ObjectReplacementCharacter)
      c = QChar(0x20);
  const QFontMetrics fm(l.font);
  const int lineHeight = qMax(fm.boundingRect(l.text).height(), fm.height());
  const QRect &r = l.room;
  int top;
  switch (l.align & Qt::AlignVertical_Mask) {
  case Qt::AlignBottom:
    top = r.y() + r.height() - lineHeight - LineVerticalMargin;
    break;
  case Qt::AlignTop:
    top = r.y() + LineVerticalMargin;
    break;
  default:
    top = r.y() + (r.height() - lineHeight + 1) / 2;
    break;
  }
  const QRect lineRect(r.x() + LineHorizontalMargin, top, r.width() - 2 * LineHorizontalMargin, lineHeight);

  QTextLayout layout(shown, l.font);
  QTextOption option = layout.textOption();
  option.setTextDirection(Qt::LeftToRight);
  option.setFlags(QTextOption::IncludeTrailingSpaces);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();

  const int widthUsed = qRound(line.naturalTextWidth()) + 1;
  if (widthUsed > lineRect.width()) return QImage();
  int scroll = 0;
  switch (l.align & ~(Qt::AlignAbsolute | Qt::AlignVertical_Mask)) {
  case Qt::AlignRight:
    scroll = widthUsed - lineRect.width() + 1;
    break;
  case Qt::AlignHCenter:
    scroll = (widthUsed - lineRect.width()) / 2;
    break;
  default:
    break;
  }
  const QPoint at = lineRect.topLeft() - QPoint(scroll, int(line.ascent() - fm.ascent()));

  QImage image = l.under;
  if (image.size() != r.size()) return QImage();
  QPainter p(&image);
  p.translate(-r.topLeft());
  p.setClipRect(r);
  p.setPen(l.ink);
  layout.draw(&p, at, {}, r);
  return image;
}

} // namespace

// ---------------------------------------------------------------------------------------
// TDBEdit

struct TDBEdit::Look {
  bool painted = false; // nothing is drawn ahead before the first paint: start-up stays as it was
  std::optional<LineText> wanted;
  // The room as the panel left it, made again only when what the panel is drawn for changes.
  PanelKey panel;
  QImage under;
  std::shared_future<QImage> ahead;
  QImage image;
  // A look asked for after it and not yet begun is not drawn.
  std::shared_ptr<std::atomic<int>> latest = std::make_shared<std::atomic<int>>(0);
  // The looks thread uses fonts: none of its drawing may outlive the window (and with it
  // the application object) that asked for it.
  ~Look() {
    ++*latest;
    if (ahead.valid()) ahead.wait();
  }
};

TDBEdit::TDBEdit(QWidget *parent) : QLineEdit(parent) {
  Bind(this, &QLineEdit::textEdited, this, [this](const QString &text) { textWasEdited(text); });
  Bind(this, &QLineEdit::textChanged, this, [this] { prepareLook(); });
  updateReadOnly();
}

TDBEdit::~TDBEdit() {
  if (m_source) m_source->Links.Remove(m_link);
}

void TDBEdit::SetLookAhead(bool on) {
  if (on == LookAhead()) return;
  m_look = on ? std::make_unique<Look>() : nullptr;
  m_paintedAhead = false;
  m_scrollBehind = false;
  update();
}

bool TDBEdit::showsOnly() const {
  return isReadOnly() && !hasFocus() && !hasSelectedText() && echoMode() == QLineEdit::Normal &&
         inputMask().isEmpty() && (!text().isEmpty() || placeholderText().isEmpty()) && !isClearButtonEnabled() &&
         actions().isEmpty() && layoutDirection() == Qt::LeftToRight && devicePixelRatioF() == 1 &&
         !style()->inherits("QStyleSheetStyle");
}

namespace {
// Without the room's background, which the panel draws: only when the panel fills the room
// with a solid base is that background the same under every text.
std::optional<LineText> lineTextOf(const QLineEdit *edit, const QStyleOptionFrame &panel) {
  const QBrush &base = panel.palette.base();
  if (base.style() != Qt::SolidPattern || base.color().alpha() != 255) return std::nullopt;
  const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit);
  return LineText{edit->text(),
                  edit->font(),
                  edit->palette().text().color(),
                  room.marginsRemoved(edit->textMargins()),
                  QStyle::visualAlignment(edit->layoutDirection(), edit->alignment()),
                  PanelKey{panel.rect.size(), panel.state, panel.palette, panel.lineWidth, edit->style()},
                  QImage()};
}
} // namespace

void TDBEdit::prepareLook() {
  if (!m_look || !m_look->painted || m_showing || !showsOnly()) return;
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  std::optional<LineText> now = lineTextOf(this, panel);
  if (!now || (m_look->wanted && *m_look->wanted == *now)) return;
  if (m_look->under.isNull() || !(m_look->panel == now->panel)) {
    QImage drawn(size(), QImage::Format_RGB32);
    drawn.fill(panel.palette.base().color());
    {
      QPainter p(&drawn);
      style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    }
    m_look->under = drawn.copy(now->room);
    m_look->panel = now->panel;
  }
  now->under = m_look->under;
  m_look->wanted = now;
  m_look->image = QImage();
  LineText job = *now;
  job.font = lookahead::Detached(now->font);
  job.panel = PanelKey(); // the GUI thread's palette stays there
  const int mine = ++*m_look->latest;
  m_look->ahead = lookahead::Start([job = std::move(job), mine, latest = m_look->latest] {
    return latest->load() == mine ? drawLineText(job) : QImage();
  });
}

bool TDBEdit::paintAhead(QPaintEvent *) {
  if (!m_look->wanted || !showsOnly()) return false;
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const std::optional<LineText> now = lineTextOf(this, panel);
  if (!now || !(*now == *m_look->wanted)) return false;
  if (m_look->ahead.valid()) {
    m_look->image = m_look->ahead.get();
    m_look->ahead = {};
  }
  if (m_look->image.isNull() || m_look->image.size() != now->room.size()) return false;
  QPainter p(this);
  // The image holds the whole room: the panel is drawn around it only.
  p.setClipRegion(QRegion(rect()).subtracted(QRegion(now->room)));
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
  p.setClipping(false);
  p.drawImage(now->room.topLeft(), m_look->image);
  return true;
}

void TDBEdit::paintEvent(QPaintEvent *e) {
  m_paintedAhead = m_look && !m_ownPaint && paintAhead(e);
  if (m_paintedAhead) {
    m_scrollBehind = true;
    return;
  }
  QLineEdit::paintEvent(e);
  m_scrollBehind = false;
  if (m_look) m_look->painted = true;
}

void TDBEdit::catchUpScroll() {
  if (!m_scrollBehind) return;
  // QLineEdit works out where its text starts while it paints, and places the cursor by it:
  // a paint of its own that lands nowhere.
  QImage scratch(1, 1, QImage::Format_RGB32);
  m_ownPaint = true;
  render(&scratch, QPoint(), QRegion(0, 0, 1, 1), {});
  m_ownPaint = false;
}

void TDBEdit::changeEvent(QEvent *e) {
  QLineEdit::changeEvent(e);
  switch (e->type()) {
  case QEvent::FontChange:
  case QEvent::PaletteChange:
  case QEvent::StyleChange:
  case QEvent::EnabledChange:
  case QEvent::ActivationChange:
  case QEvent::LayoutDirectionChange:
    prepareLook();
    break;
  default:
    break;
  }
}

void TDBEdit::resizeEvent(QResizeEvent *e) {
  QLineEdit::resizeEvent(e);
  prepareLook();
}

void TDBEdit::mousePressEvent(QMouseEvent *e) {
  catchUpScroll();
  QLineEdit::mousePressEvent(e);
}

void TDBEdit::mouseMoveEvent(QMouseEvent *e) {
  catchUpScroll();
  QLineEdit::mouseMoveEvent(e);
}

void TDBEdit::mouseDoubleClickEvent(QMouseEvent *e) {
  catchUpScroll();
  QLineEdit::mouseDoubleClickEvent(e);
}

void TDBEdit::SetDataSource(TDataSource *source) {
  if (m_source == source) return;
  if (m_source) m_source->Links.Remove(m_link);
  m_source = source;
  if (source) m_link = source->Links.Add([this](TDataEvent e, TField *f) { linkEvent(e, f); });
  resolveField();
  showField();
  updateReadOnly();
}

void TDBEdit::SetDataField(const QString &name) {
  m_fieldName = name;
  resolveField();
  showField();
  updateReadOnly();
}

void TDBEdit::SetReadOnly(bool on) {
  m_readOnly = on;
  updateReadOnly();
}

void TDBEdit::SetCharCase(TEditCharCase c) {
  m_charCase = c;
  if (m_modified) {
    const int cursor = cursorPosition();
    setText(TEdit::ApplyCase(text(), c));
    setCursorPosition(cursor);
    m_lastText = text();
  } else {
    showField();
  }
}

int TDBEdit::MaxLength() const {
  return m_field && m_field->DataType() == TFieldType::ftWideString ? m_field->Size() : 0;
}

void TDBEdit::resolveField() {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  m_field = ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
}

void TDBEdit::showField() {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  QString t;
  if (m_field && ds && ds->Active()) t = m_field->AsString();
  t = TEdit::ApplyCase(t, m_charCase);
  m_lastText = t;
  m_modified = false;
  // Those told of the new text may change the font or colours for it: the look is asked
  // for once they are done.
  m_showing = true;
  if (text() != t) setText(t);
  m_showing = false;
  setModified(false);
  // A value that arrives while the user is here is selected, so that typing replaces it.
  if (hasFocus())
    selectAll();
  else
    setCursorPosition(0);
  prepareLook();
}

void TDBEdit::updateReadOnly() {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  QLineEdit::setReadOnly(m_readOnly || !m_field || !ds || !ds->Active() || !ds->CanModify());
}

void TDBEdit::linkEvent(TDataEvent event, TField *field) {
  switch (event) {
  case TDataEvent::deOpened:
  case TDataEvent::deClosed:
    resolveField();
    showField();
    updateReadOnly();
    break;
  case TDataEvent::deStateChange:
    updateReadOnly();
    break;
  case TDataEvent::deRecordChange:
    if (!m_quiet) showField();
    break;
  case TDataEvent::deFieldChange:
    if (field == m_field && !m_quiet) showField();
    break;
  case TDataEvent::deUpdateRecord:
    UpdateRecord();
    break;
  }
}

bool TDBEdit::ensureEditing() {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  if (!ds || !m_field || m_readOnly) return false;
  if (isEditing(ds)) return true;
  if (!m_source->AutoEdit) {
    if (refusedForAutoEdit(m_source)) Fire(OnEditRefused, this);
    return false;
  }
  bool ok = false;
  m_quiet = true;
  TApplication::Guard([&] { ok = m_source->TryAutoEdit(); });
  m_quiet = false;
  return ok;
}

void TDBEdit::textWasEdited(const QString &typed) {
  if (!ensureEditing()) {
    setText(m_lastText);
    return;
  }
  const QString cased = TEdit::ApplyCase(typed, m_charCase);
  if (cased != typed) {
    const int cursor = cursorPosition();
    setText(cased);
    setCursorPosition(cursor);
  }
  limitLength(this, m_lastText, MaxLength());
  m_lastText = text();
  m_modified = true;
}

void TDBEdit::UpdateRecord() {
  if (!m_modified || !m_field) return;
  m_field->SetAsString(text());
  m_modified = false;
}

void TDBEdit::Reset() { showField(); }

void TDBEdit::keyPressEvent(QKeyEvent *e) {
  if (e->key() == Qt::Key_Escape && m_modified) {
    Reset();
    selectAll();
    e->accept();
    return;
  }
  if (!isReadOnly() && changesText(e) && !ensureEditing()) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TDBEdit::focusInEvent(QFocusEvent *e) {
  catchUpScroll();
  QLineEdit::focusInEvent(e);
  if (IsFocusChange(e)) Fire(OnEnter, this);
}

void TDBEdit::focusOutEvent(QFocusEvent *e) {
  QLineEdit::focusOutEvent(e);
  if (!IsFocusChange(e)) return;
  if (m_modified && !TApplication::Guard([&] { UpdateRecord(); })) {
    // The text is no value of the field: stay here so that it can be put right.
    selectAll();
    QTimer::singleShot(0, this, Guarded([this] { setFocus(Qt::OtherFocusReason); }));
    return;
  }
  Fire(OnExit, this);
}

// ---------------------------------------------------------------------------------------
// TDBGrid: model and cell editor

class TDBGridModel : public QAbstractTableModel {
public:
  explicit TDBGridModel(TDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

  // Follows the data set's rows. A reset makes the view forget and measure everything
  // again (and a reread or a draw tells it twice, once for the rows and once for the
  // data source): only a change of the columns resets; otherwise the rows that came or
  // went are told and the rest repainted. A closed data set keeps its columns, rowless,
  // until the event loop comes back, so that a close and reopen on the same columns
  // (a new filter, a draw) is never a reset.
  void sync() {
    TDataSet *ds = m_grid->dataSet();
    const bool active = ds && ds->Active();
    if (ds && !active) {
      setRows(0);
      m_fields.clear();
      if (!m_names.isEmpty() && !m_collapsePending) {
        m_collapsePending = true;
        QTimer::singleShot(0, this, Guarded([this] {
          m_collapsePending = false;
          TDataSet *now = m_grid->dataSet();
          if (!now || !now->Active()) resetTo({}, 0);
        }));
      }
      return;
    }
    const QVector<TField *> fields = active ? ds->Fields() : QVector<TField *>();
    const int rows = active ? ds->RecordCount() : 0;
    bool same = fields.size() == m_names.size() && fields.size() == m_types.size();
    for (qsizetype i = 0; same && i < fields.size(); ++i)
      same = fields[i]->FieldName() == m_names[i] && fields[i]->DataType() == m_types[i];
    if (!same) {
      resetTo(fields, rows);
      return;
    }
    // A reset closed an open cell editor: its row may hold other values now.
    if (m_grid->m_editor) m_grid->closeEditor(m_grid->m_editor, QAbstractItemDelegate::NoHint);
    m_fields = fields;
    setRows(rows);
    if (m_indicator >= m_rows) m_indicator = -1;
    if (m_rows && !m_fields.isEmpty()) emit dataChanged(index(0, 0), index(m_rows - 1, int(m_fields.size()) - 1));
  }

  void rowEvent(TRowEvent e, int row) {
    switch (e) {
    case TRowEvent::reReset:
      sync();
      break;
    case TRowEvent::reInserted:
      beginInsertRows({}, row, row);
      ++m_rows;
      endInsertRows();
      break;
    case TRowEvent::reRemoved:
      if (m_indicator >= row) m_indicator = -1;
      beginRemoveRows({}, row, row);
      --m_rows;
      endRemoveRows();
      break;
    case TRowEvent::reChanged:
      if (row >= 0 && row < m_rows && !m_fields.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_fields.size()) - 1));
      break;
    }
  }

  // The row marked in the indicator column, and the mark for the data set's state.
  void setIndicator(int row) {
    const int old = m_indicator;
    m_indicator = row;
    if (old >= 0 && old < m_rows) emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_rows) emit headerDataChanged(Qt::Vertical, row, row);
  }

  const QVector<TField *> &fields() const { return m_fields; }
  // Kept apart from the fields, which may be gone with their data set.
  const QStringList &names() const { return m_names; }

  int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
  int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_names.size()); }

  QVariant data(const QModelIndex &index, int role) const override {
    TDataSet *ds = m_grid->dataSet();
    if (!ds || !index.isValid() || index.column() >= m_fields.size()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return TDataSet::DisplayText(ds->ValueAt(index.row(), index.column()));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          Qt::AlignVCenter |
          (m_fields[index.column()]->DataType() == TFieldType::ftFloat ? Qt::AlignRight : Qt::AlignLeft));
    default:
      return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < m_names.size() ? m_names[section] : QVariant();
    if (section != m_indicator) return QString();
    TDataSet *ds = m_grid->dataSet();
    if (!ds) return QString();
    switch (ds->State()) {
    case TDataSetState::dsEdit:
      return QStringLiteral("I");
    case TDataSetState::dsInsert:
      return QStringLiteral("*");
    default:
      return QStringLiteral("\u25B6");
    }
  }

  Qt::ItemFlags flags(const QModelIndex &index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_grid->editingAllowed()) f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex &index, const QVariant &value, int role) override {
    TDataSet *ds = m_grid->dataSet();
    if (role != Qt::EditRole || !ds || !isEditing(ds) || index.row() != ds->RecNo() - 1 ||
        index.column() >= m_fields.size())
      return false;
    TField *field = m_fields[index.column()];
    return TApplication::Guard([&] { field->SetAsString(value.toString()); });
  }

private:
  void resetTo(const QVector<TField *> &fields, int rows) {
    beginResetModel();
    m_rows = rows;
    m_fields = fields;
    m_names.clear();
    m_types.clear();
    for (TField *f : std::as_const(m_fields)) {
      m_names << f->FieldName();
      m_types << f->DataType();
    }
    m_indicator = -1;
    endResetModel();
  }

  void setRows(int rows) {
    if (rows < m_rows) {
      if (m_indicator >= rows) m_indicator = -1;
      beginRemoveRows({}, rows, m_rows - 1);
      m_rows = rows;
      endRemoveRows();
    } else if (rows > m_rows) {
      beginInsertRows({}, m_rows, rows - 1);
      m_rows = rows;
      endInsertRows();
    }
  }

  TDBGrid *m_grid;
  int m_rows = 0;
  QVector<TField *> m_fields;
  QStringList m_names;
  QVector<TFieldType> m_types;
  int m_indicator = -1;
  bool m_collapsePending = false;
};

class TDBGridDelegate : public QStyledItemDelegate {
public:
  explicit TDBGridDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    const auto &fields = static_cast<const TDBGridModel *>(index.model())->fields();
    TField *field = index.column() < fields.size() ? fields[index.column()] : nullptr;
    const int limit = field && field->DataType() == TFieldType::ftWideString ? field->Size() : 0;
    Bind(edit, &QLineEdit::textEdited, edit, [edit, limit] {
      limitLength(edit, edit->property("before").toString(), limit);
      edit->setProperty("before", edit->text());
    });
    m_grid->m_editor = edit;
    return edit;
  }

  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    auto *edit = static_cast<QLineEdit *>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    edit->setText(text);
    edit->setProperty("before", text);
    edit->setProperty("original", text);
  }

  // Only what was changed is written, so that passing through a new row leaves it untouched.
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    auto *edit = static_cast<QLineEdit *>(editor);
    if (edit->text() == edit->property("original").toString()) return;
    if (model->setData(index, edit->text(), Qt::EditRole)) edit->setProperty("original", edit->text());
  }

private:
  TDBGrid *m_grid;
};

// The indicator column: every row as high as the font, the column as wide as its mark.
// Qt would measure each row's mark with the font on every change of the rows or the
// mark (hundreds of rows on every draw) to learn what is fixed anyway.
class TDBGridIndicator : public QHeaderView {
public:
  using QHeaderView::QHeaderView;

protected:
  QSize sectionSizeFromContents(int) const override { return QSize(width(), defaultSectionSize()); }
};

// ---------------------------------------------------------------------------------------
// TDBGrid

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent), m_model(new TDBGridModel(this)), m_delegate(new TDBGridDelegate(this)) {
  setVerticalHeader(new TDBGridIndicator(Qt::Vertical, this));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setMinimumSectionSize(fontMetrics().height());
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 10);
  verticalHeader()->setHighlightSections(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setModel(m_model);
  setItemDelegate(m_delegate);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setWordWrap(false);
  setAutoScroll(false);
  m_options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete |
              dgCancelOnExit;
  applyOptions();
  // Leaving the grid (and its cell editor) for another control.
  Bind(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
    const bool wasIn = old && (old == this || isAncestorOf(old));
    const bool isIn = now && (now == this || isAncestorOf(now));
    if (wasIn && !isIn) gridExit();
  });
}

TDBGrid::~TDBGrid() {
  if (m_source) m_source->Links.Remove(m_link);
  if (m_rowSet) m_rowSet->RowListeners.Remove(m_rowLink);
}

TDataSet *TDBGrid::dataSet() const { return m_source ? m_source->DataSet() : nullptr; }

void TDBGrid::SetDataSource(TDataSource *source) {
  if (m_source == source) return;
  if (m_source) m_source->Links.Remove(m_link);
  m_source = source;
  if (source) m_link = source->Links.Add([this](TDataEvent e, TField *f) { linkEvent(e, f); });
  linkEvent(TDataEvent::deOpened, nullptr);
}

void TDBGrid::followRows() {
  TDataSet *ds = dataSet();
  if (ds == m_rowSet) return;
  if (m_rowSet) m_rowSet->RowListeners.Remove(m_rowLink);
  m_rowSet = ds;
  // The view moves its current cell when rows come and go; the data set has moved already.
  if (ds)
    m_rowLink = ds->RowListeners.Add([this](TRowEvent e, int row) {
      const bool was = m_syncing;
      m_syncing = true;
      m_model->rowEvent(e, row);
      m_syncing = was;
    });
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  m_options = options;
  applyOptions();
}

void TDBGrid::SetReadOnly(bool on) {
  m_readOnly = on;
  applyOptions();
}

bool TDBGrid::editingAllowed() const { return !m_readOnly && (m_options & dgEditing) && !(m_options & dgRowSelect); }

void TDBGrid::applyOptions() {
  horizontalHeader()->setVisible(m_options & dgTitles);
  verticalHeader()->setVisible(m_options & dgIndicator);
  setShowGrid(m_options & (dgColLines | dgRowLines));
  setSelectionBehavior((m_options & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setTabKeyNavigation(m_options & dgTabs);
  horizontalHeader()->setSectionResizeMode((m_options & dgColumnResize) ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
  setEditTriggers(editingAllowed() ? (QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked)
                                   : QAbstractItemView::NoEditTriggers);
}

void TDBGrid::linkEvent(TDataEvent event, TField *) {
  switch (event) {
  case TDataEvent::deOpened:
  case TDataEvent::deClosed: {
    followRows();
    const QStringList oldNames = m_model->names();
    m_model->sync();
    // Default widths from the declared sizes; a user's widths stay while the fields do.
    if (m_model->names() != oldNames) {
      const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
      for (int i = 0; i < m_model->fields().size(); ++i) {
        TField *f = m_model->fields()[i];
        const int chars = f->DataType() == TFieldType::ftWideString && f->Size() > 0 ? f->Size() : 10;
        const int title = horizontalHeader()->fontMetrics().horizontalAdvance(f->FieldName());
        setColumnWidth(i, qMax(chars * digit, title) + 10);
      }
    }
    // A closed data set has no columns to be in (the model keeps them for a moment only):
    // the next opening starts in the first.
    if (!dataSet() || !dataSet()->Active() || m_selectedColumn >= m_model->columnCount()) m_selectedColumn = 0;
    syncFromDataSet();
    break;
  }
  case TDataEvent::deStateChange:
  case TDataEvent::deRecordChange:
    syncFromDataSet();
    break;
  case TDataEvent::deFieldChange:
    break;
  case TDataEvent::deUpdateRecord:
    commitEditor();
    break;
  }
}

void TDBGrid::syncFromDataSet() {
  TDataSet *ds = dataSet();
  m_syncing = true;
  if (!ds || !ds->Active() || ds->RecordCount() == 0 || m_model->columnCount() == 0) {
    m_model->setIndicator(-1);
    if (currentIndex().isValid()) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
  } else {
    const int row = ds->RecNo() - 1;
    const QModelIndex idx = m_model->index(row, qBound(0, m_selectedColumn, m_model->columnCount() - 1));
    if (currentIndex() != idx || !selectionModel()->isSelected(idx)) {
      QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
      if (m_options & dgRowSelect) flags |= QItemSelectionModel::Rows;
      selectionModel()->setCurrentIndex(idx, flags);
    }
    m_model->setIndicator(row);
    scrollTo(idx);
  }
  m_syncing = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  QTableView::currentChanged(current, previous); // writes an open cell edit
  if (m_syncing || !current.isValid()) return;
  TDataSet *ds = dataSet();
  if (!ds || !ds->Active()) return;
  if (current.column() != m_selectedColumn) {
    Fire(OnColExit, this);
    m_selectedColumn = current.column();
    Fire(OnColEnter, this);
  }
  if (current.row() != ds->RecNo() - 1) {
    if (!TApplication::Guard([&] { ds->SetRecNo(current.row() + 1); })) {
      // The row could not be left (its post failed): show where the data set stands.
      syncFromDataSet();
      QTimer::singleShot(0, this, Guarded([this] { syncFromDataSet(); }));
    }
  }
}

bool TDBGrid::CanEditModify() {
  TDataSet *ds = dataSet();
  if (!editingAllowed() || !ds || !ds->Active() || !ds->CanModify() || !m_source) return false;
  if (m_selectedColumn < 0 || m_selectedColumn >= m_model->columnCount()) return false;
  if (isEditing(ds)) return true;
  if (!m_source->AutoEdit) return false;
  bool ok = false;
  TApplication::Guard([&] { ok = m_source->TryAutoEdit(); });
  return ok;
}

bool TDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
  const bool opens = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
  if (opens && index.isValid()) {
    if (trigger == QAbstractItemView::AnyKeyPressed && event) {
      const auto *k = static_cast<QKeyEvent *>(event);
      const QString t = k->text();
      if (!isClearingKey(k) && (t.isEmpty() || !t.front().isPrint())) return false;
    }
    TDataSet *ds = dataSet();
    if (!ds || !ds->Active() || index.row() != ds->RecNo() - 1) return false;
    if (!CanEditModify()) {
      const bool typed = trigger == QAbstractItemView::AnyKeyPressed || trigger == QAbstractItemView::EditKeyPressed;
      if (typed && editingAllowed() && refusedForAutoEdit(m_source)) Fire(OnEditRefused, this);
      return false;
    }
  }
  return QTableView::edit(index, trigger, event);
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  auto *edit = qobject_cast<QLineEdit *>(editor);
  const bool typed = edit && edit->isModified();
  if (editor == m_editor) m_editor = nullptr;
  QTableView::closeEditor(editor, hint);
  // Esc in an untouched cell cancels the row, as Esc outside the cell does.
  if (hint == QAbstractItemDelegate::RevertModelCache && !typed) {
    TDataSet *ds = dataSet();
    if (isEditing(ds)) TApplication::Guard([&] { ds->Cancel(); });
  }
}

void TDBGrid::commitEditor() {
  if (m_editor) commitData(m_editor);
}

void TDBGrid::keyPressEvent(QKeyEvent *e) {
  TDataSet *ds = dataSet();
  if (ds && ds->Active()) {
    const bool plain = e->modifiers() == Qt::NoModifier || e->modifiers() == Qt::KeypadModifier;
    const bool writable = editingAllowed() && ds->CanModify();
    switch (e->key()) {
    case Qt::Key_Escape:
      if (isEditing(ds)) {
        TApplication::Guard([&] { ds->Cancel(); });
        e->accept();
        return;
      }
      break;
    case Qt::Key_Insert:
      if (plain && writable) {
        TApplication::Guard([&] { ds->Insert(); });
        e->accept();
        return;
      }
      break;
    case Qt::Key_Delete:
      if ((e->modifiers() & Qt::ControlModifier) && writable && !ds->IsEmpty()) {
        if (!(m_options & dgConfirmDelete) || dbcontrols::Confirm(this, dbcontrols::DeletePrompt()))
          TApplication::Guard([&] { ds->Delete(); });
        e->accept();
        return;
      }
      [[fallthrough]];
    case Qt::Key_Backspace:
      // The cell opens with its text selected and the key clears it, as a typed
      // character replaces it.
      if (isClearingKey(e) && state() != EditingState && edit(currentIndex(), AnyKeyPressed, e)) {
        e->accept();
        return;
      }
      break;
    case Qt::Key_Down:
      // Down from the last row begins a new one, unless that row is an untouched new one.
      if (plain && writable && ds->RecNo() == ds->RecordCount() &&
          !(ds->State() == TDataSetState::dsInsert && !ds->Modified())) {
        TApplication::Guard([&] { ds->Append(); });
        e->accept();
        return;
      }
      break;
    default:
      break;
    }
  }
  QTableView::keyPressEvent(e);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *e) {
  QTableView::mouseDoubleClickEvent(e);
  Fire(OnDblClick, this);
}

bool TDBGrid::event(QEvent *e) {
  // Mouse events sent to the grid itself (not to its cells): a press at its edge.
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
      e->type() == QEvent::MouseButtonDblClick) {
    auto *me = static_cast<QMouseEvent *>(e);
    if (me->button() == Qt::LeftButton) {
      if (e->type() == QEvent::MouseButtonPress) ClickAtLeftEdge(int(me->position().y()));
      e->accept();
      return true;
    }
  }
  if (e->type() == QEvent::FontChange) {
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setMinimumSectionSize(fontMetrics().height());
  }
  return QTableView::event(e);
}

void TDBGrid::ClickAtLeftEdge(int y) {
  setFocus(Qt::MouseFocusReason);
  if (m_editor) {
    QWidget *editor = m_editor;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  TDataSet *ds = dataSet();
  if (!ds || !ds->Active()) return;
  const int top = viewport()->geometry().top();
  if (y < top) return; // the title row
  const int row = rowAt(y - top);
  if (row < 0 || row == ds->RecNo() - 1) return;
  if (!TApplication::Guard([&] { ds->SetRecNo(row + 1); })) syncFromDataSet();
}

void TDBGrid::SetSelectedIndex(int column) {
  if (column == m_selectedColumn || column < 0 || column >= m_model->columnCount()) return;
  commitEditor();
  Fire(OnColExit, this);
  m_selectedColumn = column;
  const QModelIndex cur = currentIndex();
  if (cur.isValid()) {
    m_syncing = true;
    setCurrentIndex(m_model->index(cur.row(), column));
    m_syncing = false;
  }
  Fire(OnColEnter, this);
}

TField *TDBGrid::SelectedField() const {
  const auto &fields = m_model->fields();
  return m_selectedColumn >= 0 && m_selectedColumn < fields.size() ? fields[m_selectedColumn] : nullptr;
}

void TDBGrid::gridExit() {
  TDataSet *ds = dataSet();
  if (!ds || !ds->Active()) return;
  if ((m_options & dgCancelOnExit) && ds->State() == TDataSetState::dsInsert && !ds->Modified())
    TApplication::Guard([&] { ds->Cancel(); });
}

void TDBGrid::SetDragHandlers(dragdrop::DragOverFn over, dragdrop::DragDropFn drop) {
  m_dragOver = std::move(over);
  m_dragDrop = std::move(drop);
  dragdrop::SetDropTarget(
      this,
      [this](QWidget *, QWidget *source, QPoint pt, dragdrop::TDragState state) { return DragOver(source, pt, state); },
      [this](QWidget *, QWidget *source, QPoint pt) { DragDrop(source, pt); });
}

bool TDBGrid::DragOver(QWidget *source, QPoint pos, dragdrop::TDragState state) {
  bool accept = false;
  if (m_dragOver) TApplication::Guard([&] { accept = m_dragOver(this, source, pos, state); });
  return accept;
}

void TDBGrid::DragDrop(QWidget *source, QPoint pos) { Fire(m_dragDrop, this, source, pos); }

// ---------------------------------------------------------------------------------------
// TDBNavigator

TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent) {
  static const struct {
    const char *name;
    const char16_t *glyph;
    const char16_t *hint;
  } buttons[] = {
      {"nbFirst", u"|\u25C0", u"Ensimmäinen"},
      {"nbPrior", u"\u25C0", u"Edellinen"},
      {"nbNext", u"\u25B6", u"Seuraava"},
      {"nbLast", u"\u25B6|", u"Viimeinen"},
      {"nbInsert", u"+", u"Lisää"},
      {"nbDelete", u"\u2212", u"Poista"},
      {"nbEdit", u"\u25B2", u"Muokkaa"},
      {"nbPost", u"\u2714", u"Tallenna"},
      {"nbCancel", u"\u2716", u"Peruuta"},
      {"nbRefresh", u"\u21BB", u"Päivitä"},
  };
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) {
    auto *b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(buttons[i].name));
    b->setText(QString::fromUtf16(buttons[i].glyph));
    b->setToolTip(QString::fromUtf16(buttons[i].hint));
    // The buttons take no focus, so that typed text stays where it is until the post.
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(b);
    Bind(b, &QToolButton::clicked, this, [this, i] { BtnClick(TNavigateBtn(i)); });
    m_buttons[i] = b;
  }
  updateButtons();
}

TDBNavigator::~TDBNavigator() {
  if (m_source) m_source->Links.Remove(m_link);
}

void TDBNavigator::SetDataSource(TDataSource *source) {
  if (m_source == source) return;
  if (m_source) m_source->Links.Remove(m_link);
  m_source = source;
  if (source) m_link = source->Links.Add([this](TDataEvent, TField *) { updateButtons(); });
  updateButtons();
}

void TDBNavigator::updateButtons() {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  const bool active = ds && ds->Active();
  const int count = active ? ds->RecordCount() : 0;
  const int rec = active ? ds->RecNo() : 0;
  const bool editing = isEditing(ds);
  const bool canModify = active && ds->CanModify();
  const bool enabled[10] = {
      active && rec > 1,      active && rec > 1,     active && rec < count, active && rec < count, canModify,
      canModify && count > 0, canModify && !editing, canModify && editing,  canModify && editing,  active};
  for (int i = 0; i < 10; ++i) m_buttons[i]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn b) {
  TDataSet *ds = m_source ? m_source->DataSet() : nullptr;
  if (!ds) return;
  TApplication::Guard([&] {
    switch (b) {
    case TNavigateBtn::nbFirst:
      ds->First();
      break;
    case TNavigateBtn::nbPrior:
      ds->Prior();
      break;
    case TNavigateBtn::nbNext:
      ds->Next();
      break;
    case TNavigateBtn::nbLast:
      ds->Last();
      break;
    case TNavigateBtn::nbInsert:
      ds->Insert();
      break;
    case TNavigateBtn::nbDelete:
      if (!ConfirmDelete || dbcontrols::Confirm(this, dbcontrols::DeletePrompt())) ds->Delete();
      break;
    case TNavigateBtn::nbEdit:
      ds->Edit();
      break;
    case TNavigateBtn::nbPost:
      ds->Post();
      break;
    case TNavigateBtn::nbCancel:
      ds->Cancel();
      break;
    case TNavigateBtn::nbRefresh:
      ds->Refresh();
      break;
    }
  });
  updateButtons();
  Fire(OnClick, this, b);
}

// Kept in this object so that linking the controls needs no other unit.
#include "moc_dbcontrols.cpp"
