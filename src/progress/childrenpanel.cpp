/*
 * Lets a grown-up keep the list of children in the results store, and lets a child pick who plays
 * from a grid of tiles. The panel goes to the store for each change and, once that succeeds,
 * rebuilds its list from the store and fires OnChanged, so the list shows what was stored rather
 * than what was typed. The selected row drives the panel: it fills the edit fields and names the
 * child that a change or removal applies to. The chooser works on its own copy of the children and
 * reports a choice through OnChosen. Both get pictures through a loader handed to them, and a null
 * image means there is none.
 */
#include "childrenpanel.h"

#include "ali.h"
#include "application.h"
#include "dib.h"
#include "filenames.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

// Gives a null image for an empty name, an unreadable or oversized file or a failed decoding, so
// callers need just one test. The result fits a 256 by 256 square with its proportions kept: 640
// by 480 becomes 256 by 192, and smaller pictures are enlarged.
QImage LoadContentPicture(const QString &picture) {
  if (picture.isEmpty()) return {};
  const QString path = filenames::ResolveFileName(BmpFileName(picture));
  QFile f(path);
  // The size is asked by name before the file is opened, so a file over 64 MB is turned down
  // without being read into memory.
  if (f.size() > 64 * 1024 * 1024 || !f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  QImage image;
  if (QFileInfo(path).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0) {
    // The decoder below is given the data after the 14-byte BMP file header. The length test keeps
    // the pointer inside the buffer and the remaining size from going negative.
    if (!dib::CheckFile(bytes).isEmpty() || bytes.size() < 14) return {};
    image = dib::Decode(reinterpret_cast<const uchar *>(bytes.constData()) + 14, bytes.size() - 14);
  } else {
    image.loadFromData(bytes);
  }
  if (image.isNull()) return {};
  return image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

namespace {
// The text is read as UTF-8 because the labels contain letters such as ä; an ampersand in it marks
// the Alt shortcut. The object name is what Button() finds the button by.
QPushButton *button(QWidget *parent, const char *text, const char *name) {
  auto *b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
} // namespace

TChildrenPanel::TChildrenPanel(results::TResultsStore &store, QWidget *parent) : QWidget(parent), m_store(store) {
  setAutoFillBackground(true);
  auto *v = new QVBoxLayout(this);
  auto *title = new QLabel(QStringLiteral("Lapset"), this);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPixelSize(20);
  title->setFont(tf);
  v->addWidget(title);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("ListLapset"));
  m_list->setIconSize(QSize(48, 48));
  v->addWidget(m_list, 1);

  auto *form = new QGridLayout;
  auto *nameLabel = new QLabel(QStringLiteral("&Nimi:"), this);
  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("EditNimi"));
  m_name->setMaxLength(40);
  nameLabel->setBuddy(m_name);
  auto *pictureLabel = new QLabel(QStringLiteral("&Kuva:"), this);
  m_picture = new QComboBox(this);
  m_picture->setObjectName(QStringLiteral("ComboBoxKuva"));
  m_picture->setIconSize(QSize(32, 32));
  pictureLabel->setBuddy(m_picture);
  form->addWidget(nameLabel, 0, 0);
  form->addWidget(m_name, 0, 1);
  form->addWidget(pictureLabel, 1, 0);
  form->addWidget(m_picture, 1, 1);
  v->addLayout(form);

  auto *buttons = new QHBoxLayout;
  QPushButton *addB = button(this, "&Lisää", "ButtonLisaa");
  QPushButton *renameB = button(this, "&Muuta", "ButtonMuuta");
  QPushButton *removeB = button(this, "&Poista", "ButtonPoista");
  QPushButton *doneB = button(this, "&Valmis", "ButtonValmis");
  for (QPushButton *b : {addB, renameB, removeB}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(doneB);
  v->addLayout(buttons);

  // Removing asks inside the panel: a window of its own could hide behind a full screen.
  m_ask = new QWidget(this);
  auto *ask = new QHBoxLayout(m_ask);
  ask->setContentsMargins(0, 0, 0, 0);
  m_question = new QLabel(m_ask);
  m_question->setWordWrap(true);
  ask->addWidget(m_question, 1);
  QPushButton *keepB = button(m_ask, "&Säilytä tulokset", "ButtonSailytaTulokset");
  QPushButton *dropB = button(m_ask, "Poista &tulokset", "ButtonPoistaTulokset");
  QPushButton *cancelB = button(m_ask, "Peruuta", "ButtonPeruuta");
  for (QPushButton *b : {keepB, dropB, cancelB}) ask->addWidget(b);
  m_ask->hide();
  v->addWidget(m_ask);
  m_message = new QLabel(this);
  m_message->setWordWrap(true);
  v->addWidget(m_message);

  // The entry for no picture carries an empty string as its data, so add() and rename() can store
  // the current data without a special case. It must stay first, as selectionChanged() falls back
  // to index 0.
  m_picture->addItem(QStringLiteral("(ei kuvaa)"), QString());
  Bind(addB, &QPushButton::clicked, this, [this] { add(); });
  Bind(renameB, &QPushButton::clicked, this, [this] { rename(); });
  Bind(removeB, &QPushButton::clicked, this, [this] { askRemove(); });
  Bind(keepB, &QPushButton::clicked, this, [this] { remove(true); });
  Bind(dropB, &QPushButton::clicked, this, [this] { remove(false); });
  Bind(cancelB, &QPushButton::clicked, this, [this] { m_ask->hide(); });
  Bind(doneB, &QPushButton::clicked, this, [this] {
    m_ask->hide();
    Fire(OnClose);
  });
  // Connected before the first Reload(), so that the row selected there already fills the fields.
  // The handler uses the question, the name and the picture box, which therefore have to exist by
  // now.
  Bind(m_list, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
  Reload();
}

QPushButton *TChildrenPanel::Button(const QString &objectName) const { return findChild<QPushButton *>(objectName); }

// Asks for the widget's own hidden flag instead of isVisible(), which would also be false whenever
// the panel itself is not on screen.
bool TChildrenPanel::Asking() const { return !m_ask->isHidden(); }

// Refills the picture box and keeps the loader for the list's icons. Clearing the box loses its
// choice, and the Reload() at the end selects a row again, which sets the box to that child's
// picture.
void TChildrenPanel::SetPictures(const QStringList &pictures, const PictureLoader &loader) {
  m_loader = loader;
  m_picture->clear();
  m_picture->addItem(QStringLiteral("(ei kuvaa)"), QString());
  for (const QString &p : pictures) {
    const QImage img = loader ? loader(p) : QImage();
    m_picture->addItem(img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img)), p, p);
  }
  Reload();
}

// Rebuilds the rows from the store and selects by position, not by child. Selecting a row runs
// selectionChanged(), so text typed but not stored is replaced by the selected child's name.
void TChildrenPanel::Reload() {
  const int row = m_list->currentRow();
  m_list->clear();
  for (const results::Child &c : m_store.Children()) {
    auto *item = new QListWidgetItem(c.Name, m_list);
    // The id travels with the row, so two children of the same name remain distinct; selected()
    // puts the child together again from these two roles and the row's text.
    item->setData(Qt::UserRole, c.Id);
    item->setData(Qt::UserRole + 1, c.Picture);
    const QImage img = m_loader ? m_loader(c.Picture) : QImage();
    if (!img.isNull()) item->setIcon(QIcon(QPixmap::fromImage(img)));
  }
  // After the last of five children is removed, the old row 4 is clamped to 3, the new last one.
  // With no earlier selection the row is -1 and becomes 0. An empty list is skipped, since the
  // upper bound would then be below the lower.
  if (m_list->count()) m_list->setCurrentRow(std::clamp(row, 0, m_list->count() - 1));
  if (!m_store.Problem().isEmpty()) m_message->setText(m_store.Problem());
}

std::optional<results::Child> TChildrenPanel::selected() const {
  const QListWidgetItem *item = m_list->currentItem();
  if (!item) return std::nullopt;
  return results::Child{item->data(Qt::UserRole).toLongLong(), item->text(), item->data(Qt::UserRole + 1).toString()};
}

void TChildrenPanel::selectionChanged() {
  // The answer buttons act on the row selected when they are pressed. Closing the question on a
  // change of row keeps an answer from removing a child other than the one it named.
  m_ask->hide();
  const auto c = selected();
  // With no row selected the fields keep their text, so a name being typed for the first child is
  // not wiped.
  if (!c) return;
  m_name->setText(c->Name);
  // A picture that is not among those offered gives -1, and the box then shows the entry for no
  // picture.
  const int at = m_picture->findData(c->Picture);
  m_picture->setCurrentIndex(at >= 0 ? at : 0);
}

void TChildrenPanel::add() {
  const QString name = m_name->text().trimmed();
  if (name.isEmpty()) {
    m_message->setText(QStringLiteral("Kirjoita lapsen nimi."));
    return;
  }
  const auto id = m_store.AddChild(name, m_picture->currentData().toString());
  if (!id) {
    // The message about the children takes precedence, then the store's general one, and the fixed
    // text is used when both are empty.
    m_message->setText(!m_store.ChildrenProblem().isEmpty() ? m_store.ChildrenProblem()
                       : m_store.Problem().isEmpty()       ? QStringLiteral("Lasta ei voitu lisätä.")
                                                           : m_store.Problem());
    return;
  }
  // Cleared before Reload(), which may put the store's problem in its place; clearing afterwards
  // would wipe that out.
  m_message->clear();
  Reload();
  // Relies on the store listing a new child last. Reload() alone would go back to the row selected
  // before.
  m_list->setCurrentRow(m_list->count() - 1);
  Fire(OnChanged);
}

void TChildrenPanel::rename() {
  // A copy that keeps the id of the selected child; the name and picture are then overwritten from
  // the fields, and the id tells the store which child to update.
  auto c = selected();
  const QString name = m_name->text().trimmed();
  if (!c) {
    m_message->setText(QStringLiteral("Valitse ensin lapsi luettelosta."));
    return;
  }
  if (name.isEmpty()) {
    m_message->setText(QStringLiteral("Kirjoita lapsen nimi."));
    return;
  }
  c->Name = name;
  c->Picture = m_picture->currentData().toString();
  if (!m_store.UpdateChild(*c)) {
    m_message->setText(m_store.ChildrenProblem().isEmpty() ? QStringLiteral("Muutosta ei voitu tallentaa.")
                                                           : m_store.ChildrenProblem());
    return;
  }
  m_message->clear();
  Reload();
  Fire(OnChanged);
}

void TChildrenPanel::askRemove() {
  const auto c = selected();
  if (!c) {
    m_message->setText(QStringLiteral("Valitse ensin lapsi luettelosta."));
    return;
  }
  m_question->setText(QStringLiteral("Poistetaanko %1? Säilytetäänkö tulokset?").arg(c->Name));
  m_ask->show();
}

// Second half of the removal that askRemove() starts. The child is copied out first, so its name
// is still at hand for the message after the store has dropped it.
void TChildrenPanel::remove(bool keepResults) {
  const auto c = selected();
  m_ask->hide();
  if (!c) return;
  if (!m_store.RemoveChild(c->Id, keepResults)) {
    m_message->setText(m_store.ChildrenProblem().isEmpty() ? QStringLiteral("Lasta ei voitu poistaa.")
                                                           : m_store.ChildrenProblem());
    return;
  }
  // Set before Reload(), so a problem reported by the store replaces the confirmation instead of
  // being hidden by it.
  m_message->setText(keepResults ? QStringLiteral("%1 poistettiin; tulokset säilytettiin.").arg(c->Name)
                                 : QStringLiteral("%1 ja tulokset poistettiin.").arg(c->Name));
  Reload();
  Fire(OnChanged);
}

// ---------------------------------------------------------------------------------------

TChildChooser::TChildChooser(QWidget *parent) : QWidget(parent) {
  // Lets the chooser take the keyboard focus by Tab as well as by a click; without focus the arrow
  // keys would not reach it.
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xFF, 0xF8, 0xE7));
  setPalette(p);
}

void TChildChooser::SetChildren(const std::vector<results::Child> &children, const PictureLoader &loader) {
  m_children = children;
  m_pictures.clear();
  // One image for each child, null ones included, because painting uses the same index for both
  // lists.
  for (const results::Child &c : children) m_pictures.push_back(loader ? loader(c.Picture) : QImage());
  // The position is kept, not the child: with 4 current and three children left it becomes 2. The
  // inner max gives an empty list the valid range 0 to 0.
  m_current = std::clamp(m_current, 0, std::max(0, int(children.size()) - 1));
  update();
}

void TChildChooser::SetCurrent(int index) {
  if (m_children.empty()) return;
  m_current = std::clamp(index, 0, int(m_children.size()) - 1);
  update();
}

int TChildChooser::columns() const {
  const int n = std::max(1, int(m_children.size()));
  // Near-square grid, wider than tall as screens are.
  return std::max(1, int(std::ceil(std::sqrt(n * 1.6))));
}

// Painting and mouse presses both take their tiles from here, so what is drawn is what can be hit.
// Five children in 800 by 600 make 3 columns and 2 rows with a gap of 20; the side is the smaller
// of 240 and 270, and the grid starts at 20, 50. Index 4 is then in column 1 of row 1, at 280,
// 310.
QRect TChildChooser::TileRect(int index) const {
  const int n = std::max(1, int(m_children.size()));
  // A single child would otherwise get two columns, as the root of 1.6 rounds up to 2, and the
  // tile would sit off centre.
  const int cols = std::min(columns(), n);
  const int rows = (n + cols - 1) / cols;
  const int gap = std::max(12, width() / 40);
  const int side = std::max(40, std::min((width() - (cols + 1) * gap) / cols, (height() - (rows + 1) * gap) / rows));
  const int left = (width() - (cols * side + (cols - 1) * gap)) / 2;
  const int top = (height() - (rows * side + (rows - 1) * gap)) / 2;
  return QRect(left + (index % cols) * (side + gap), top + (index / cols) * (side + gap), side, side);
}

void TChildChooser::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int i = 0; i < int(m_children.size()); ++i) {
    const QRect r = TileRect(i);
    const bool current = i == m_current;
    p.setPen(current ? QPen(QColor(0xF5, 0x9E, 0x0B), std::max(4, r.width() / 30)) : QPen(QColor(0xCC, 0xCC, 0xCC), 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 18, 18);
    // The picture leaves the lowest quarter of the tile to the name: a tile of 240 gives it 192 by
    // 160.
    const QRect pic = r.adjusted(r.width() / 10, r.height() / 12, -r.width() / 10, -r.height() / 4);
    if (!m_pictures[i].isNull()) {
      const QSize s = m_pictures[i].size().scaled(pic.size(), Qt::KeepAspectRatio);
      p.drawImage(QRect(pic.center().x() - s.width() / 2, pic.center().y() - s.height() / 2, s.width(), s.height()),
                  m_pictures[i]);
    } else {
      // No picture: the name's first letter, large.
      QFont f(QStringLiteral("Andika"));
      f.setBold(true);
      f.setPixelSize(std::max(10, pic.height() * 7 / 10));
      p.setFont(f);
      p.setPen(QColor(0x1F, 0x5F, 0xA8));
      p.drawText(pic, Qt::AlignCenter, m_children[i].Name.left(1).toUpper());
    }
    QFont f(QStringLiteral("Andika"));
    f.setBold(true);
    f.setPixelSize(std::max(10, r.height() / 9));
    p.setFont(f);
    p.setPen(Qt::black);
    const QRect nameRect(r.left(), r.bottom() - r.height() / 4, r.width(), r.height() / 4 - 6);
    // A name too long for the tile is cut with an ellipsis, measured in the same font it is drawn
    // in.
    p.drawText(nameRect, Qt::AlignCenter,
               QFontMetrics(f).elidedText(m_children[i].Name, Qt::ElideRight, r.width() - 12));
  }
}

void TChildChooser::keyPressEvent(QKeyEvent *e) {
  const int n = int(m_children.size());
  // With nobody to choose, the base class ignores the key and it passes on to the parent widget.
  if (n == 0) return QWidget::keyPressEvent(e);
  const int cols = std::min(columns(), n);
  switch (e->key()) {
  case Qt::Key_Left:
    SetCurrent(m_current - 1);
    break;
  case Qt::Key_Right:
    SetCurrent(m_current + 1);
    break;
  case Qt::Key_Up:
    SetCurrent(m_current - cols);
    break;
  case Qt::Key_Down:
    // Moves only when there is a tile below. With five children in three columns, index 2 stays
    // put, since 5 is past the end and clamping would jump sideways to 4.
    if (m_current + cols < n) SetCurrent(m_current + cols);
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    choose(m_current);
    break;
  default:
    break; // other keys do nothing here, and never reach the drill
  }
  // An accepted key stops here instead of going on to the parent widget.
  e->accept();
}

void TChildChooser::mousePressEvent(QMouseEvent *e) {
  for (int i = 0; i < int(m_children.size()); ++i)
    if (TileRect(i).contains(e->position().toPoint())) {
      SetCurrent(i);
      choose(i);
      // Leaves at once, since whoever handles the choice may replace the children this loop runs
      // over.
      return;
    }
}

void TChildChooser::choose(int index) {
  if (index < 0 || index >= int(m_children.size())) return;
  Fire(OnChosen, m_children[index]);
}
