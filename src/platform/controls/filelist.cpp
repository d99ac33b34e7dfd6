/*
 * Lists the files that a mask finds and lets a filter box switch that mask. The first show reads
 * the files; after that a new mask reads them at once. Row changes by keyboard and left presses on
 * an entry meet in UserSelected, while changes from code are muted by m_quiet. The filter box
 * hands its mask to the bound list before it fires its own notice.
 */
#include "filelist.h"
#include "application.h"
#include "filenames.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSet>
#include <algorithm>

TFileListBox::TFileListBox(QWidget *parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // During a mouse press this stays silent, because mousePressEvent reports the click itself;
  // otherwise one press would fire OnClick twice.
  Bind(this, &QListWidget::currentRowChanged, this, [this] {
    if (!m_quiet && !m_inMouse) UserSelected();
  });
}

void TFileListBox::SetMask(const QString &mask) {
  if (mask == m_mask) return;
  m_mask = mask;
  if (m_read) ReadFileNames();
}

QStringList TFileListBox::MatchFiles(const QString &mask) {
  QStringList names;
  QSet<QString> seen;
  for (QString pattern : mask.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    pattern = pattern.trimmed();
    const int sep = pattern.lastIndexOf(QLatin1Char('\\'));
    // The folder keeps its backslash: "wav\*.wav" splits into "wav\" and "*.wav".
    const QString folder = sep < 0 ? QString() : pattern.left(sep + 1);
    QString wildcard = pattern.mid(sep + 1);
    if (wildcard.isEmpty()) continue;
    // "*.*" also meant names without a dot.
    if (wildcard == QLatin1String("*.*")) wildcard = QStringLiteral("*");
    const QString dirName = folder.isEmpty() ? QStringLiteral(".") : filenames::ResolveFileName(folder);
    const QDir dir(dirName);
    if (!dir.exists()) continue;
    // Name filters of QDir ignore case unless asked not to.
    const QStringList found = dir.entryList({wildcard}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : found) {
      // A name found by two patterns, or in two folders, is listed once.
      if (seen.contains(name)) continue;
      seen.insert(name);
      names << name;
    }
  }
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    // Names that differ only in case are ordered by exact comparison, so the order is fixed.
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

void TFileListBox::ReadFileNames() {
  m_read = true;
  const QStringList names = MatchFiles(m_mask);
  m_quiet = true;
  setUpdatesEnabled(false);
  clear();
  addItems(names);
  setCurrentRow(-1);
  clearSelection();
  setUpdatesEnabled(true);
  m_quiet = false;
  // Reset along with the list, so choosing row 0 next counts as a change.
  m_lastSel = -1;
  Fire(OnChange, this);
}

int TFileListBox::ItemIndex() const {
  const QListWidgetItem *item = currentItem();
  // The current item may be unselected, so both are checked.
  return item && item->isSelected() ? row(item) : -1;
}

// Leaves m_lastSel alone: if the last notice was for row 2 and code sets 5, a user's return to 2
// fires OnClick but no OnChange.
void TFileListBox::SetItemIndex(int index) {
  m_quiet = true;
  if (index < 0 || index >= count()) {
    setCurrentRow(-1);
    clearSelection();
  } else {
    setCurrentRow(index);
  }
  m_quiet = false;
}

QString TFileListBox::SelectedName() const {
  const int i = ItemIndex();
  return i < 0 ? QString() : item(i)->text();
}

void TFileListBox::UserSelected() {
  Fire(OnClick, this);
  CheckChange();
}

void TFileListBox::CheckChange() {
  const int now = ItemIndex();
  if (now == m_lastSel) return;
  // Stored before the handler runs, so a nested check finds nothing new.
  m_lastSel = now;
  Fire(OnChange, this);
}

void TFileListBox::showEvent(QShowEvent *e) {
  QListWidget::showEvent(e);
  if (!m_read) ReadFileNames();
}

void TFileListBox::keyPressEvent(QKeyEvent *e) {
  const QString text = e->text();
  if (OnKeyPress && text.size() == 1) {
    // The handler gets the key by reference; only a null written there is acted on.
    QChar key = text.at(0);
    Fire(OnKeyPress, this, key);
    if (key.isNull()) {
      e->accept();
      return;
    }
  }
  QListWidget::keyPressEvent(e);
}

void TFileListBox::mousePressEvent(QMouseEvent *e) {
  // A press beside the entries keeps the selection, as list boxes did.
  if (!indexAt(e->position().toPoint()).isValid()) {
    e->accept();
    return;
  }
  m_inMouse = true;
  QListWidget::mousePressEvent(e);
  m_inMouse = false;
  // Pressing the row already selected still fires OnClick; CheckChange then holds back OnChange.
  if (e->button() == Qt::LeftButton) UserSelected();
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton) {
    QListWidget::mouseDoubleClickEvent(e);
    return;
  }
  e->accept();
  Fire(OnDblClick, this);
}

TFilterComboBox::TFilterComboBox(QWidget *parent) : QComboBox(parent) {
  setEditable(false);
  setFocusPolicy(Qt::ClickFocus);
  Bind(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

void TFilterComboBox::SetFilter(const QString &filter) {
  m_filter = filter;
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList captions;
  m_masks.clear();
  // A last caption without a mask is dropped: "A|*.a|B" gives one entry.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    captions << parts[i];
    m_masks << parts[i + 1];
  }
  blockSignals(true);
  clear();
  addItems(captions);
  setCurrentIndex(captions.isEmpty() ? -1 : 0);
  blockSignals(false);
  // An empty filter leaves the list's mask unchanged.
  if (m_list && !m_masks.isEmpty()) m_list->SetMask(m_masks.first());
}

QString TFilterComboBox::Mask() const {
  const int i = currentIndex();
  return i >= 0 && i < m_masks.size() ? m_masks[i] : QStringLiteral("*.*");
}

void TFilterComboBox::SetFileList(TFileListBox *list) {
  // The list is not owned: it must outlive this box or be unbound with nullptr.
  m_list = list;
  if (m_list) m_list->SetMask(Mask());
}

void TFilterComboBox::Chosen(int) {
  // Set first, so a list already read shows the new files when OnChange runs.
  if (m_list) m_list->SetMask(Mask());
  Fire(OnChange, this);
}
