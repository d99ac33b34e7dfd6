// Who plays in the child mode: the start screen of the children's pictures, the corner
// button back to it, and the grown-ups' list of children and picture of progress.
#include "tavuri.h"

#include "application.h"
#include "childrenpanel.h"
#include "childwidgets.h"
#include "database.h"
#include "keypreview.h"
#include "notebook.h"
#include "progressview.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// A round picture of the child, or the first letter of the name.
QIcon ChildIcon(const results::Child &child, const QImage &picture, int side) {
  QPixmap pm(side, side);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath round;
  round.addEllipse(QRectF(1, 1, side - 2, side - 2));
  p.fillPath(round, Qt::white);
  p.setClipPath(round);
  if (!picture.isNull()) {
    // Scaled to cover the whole square, then centred: with side 80 a 200 by 100 picture becomes
    // 160 by 80, is drawn from x = -40, and the round clip cuts off the rest.
    const QImage img = picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((side - img.width()) / 2, (side - img.height()) / 2), img);
  } else {
    QFont f(QStringLiteral("Andika"));
    f.setBold(true);
    f.setPixelSize(side * 6 / 10);
    p.setFont(f);
    p.setPen(QColor(0x1F, 0x5F, 0xA8));
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, child.Name.left(1).toUpper());
  }
  // The ring reaches the very edge of the pixmap, one pixel outside the clip, so the clip has to
  // go first or the ring would be shaved.
  p.setClipping(false);
  p.setPen(QPen(QColor(0xF5, 0x9E, 0x0B), 3));
  p.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
  p.end();
  return QIcon(pm);
}

} // namespace

// Needs GrownUpGate with its first OnClosed already set, because that handler is wrapped here;
// BuildChildControls therefore calls this last.
void TFormTavuri::BuildProgressControls() {
  ChildChooser = new TChildChooser(this);
  ChildChooser->setObjectName(QStringLiteral("ChildChooser"));
  ChildChooser->hide();
  ChildChooser->OnChosen = [this](const results::Child &c) { ChildChosen(c); };

  ChildrenPanel = new TChildrenPanel(Records.Store(), this);
  ChildrenPanel->setObjectName(QStringLiteral("PanelLapset"));
  ChildrenPanel->hide();
  ChildrenPanel->OnClose = [this] { CloseGrownUpPanel(ChildrenPanel); };

  ProgressPanel = new TProgressPanel(Records.Store(), this);
  ProgressPanel->setObjectName(QStringLiteral("PanelEdistyminen"));
  ProgressPanel->hide();
  ProgressPanel->OnClose = [this] { CloseGrownUpPanel(ProgressPanel); };

  ButtonVaihdaLapsi = new QPushButton(this);
  ButtonVaihdaLapsi->setObjectName(QStringLiteral("ButtonVaihdaLapsi"));
  ButtonVaihdaLapsi->setFocusPolicy(Qt::NoFocus);
  ButtonVaihdaLapsi->setFlat(true);
  ButtonVaihdaLapsi->setToolTip(QStringLiteral("Kuka pelaa?"));
  ButtonVaihdaLapsi->hide();
  Bind(ButtonVaihdaLapsi, &QPushButton::clicked, this, [this] { ShowChildChooser(); });

  // Closing the gate goes back to whichever screen the child was on.
  const auto closed = GrownUpGate->OnClosed;
  // The earlier handler runs first, as it may turn key preview on and give the focus to the form.
  // When the chooser is showing, both are then taken back for it.
  GrownUpGate->OnClosed = [this, closed] {
    if (closed) closed();
    if (ChildChooser->isVisible()) {
      KeyPreview->SetKeyPreview(false);
      ChildChooser->setFocus();
    }
  };
  GrownUpGate->OnChildren = [this] {
    ChildrenPanel->SetPictures(ContentPictures(), [this](const QString &p) { return ChildPicture(p); });
    ShowGrownUpPanel(ChildrenPanel);
  };
  GrownUpGate->OnProgress = [this] {
    // The flush comes before Reload because the panel is built on this same store.
    Records.Store().Flush();
    ProgressPanel->Reload();
    ProgressPanel->Choose(Records.Child());
    ShowGrownUpPanel(ProgressPanel);
  };
}

// Keeps each picture by its name. A picture that loads as null is kept too, so it is not tried
// again until CloseGrownUpPanel empties the cache.
QImage TFormTavuri::ChildPicture(const QString &picture) {
  if (picture.isEmpty()) return {};
  const auto it = m_childPictures.constFind(picture);
  if (it != m_childPictures.constEnd()) return *it;
  const QImage img = LoadContentPicture(picture);
  m_childPictures.insert(picture, img);
  return img;
}

QStringList TFormTavuri::ContentPictures() const {
  QStringList out;
  try {
    TQuery q;
    q.Connection = Connection;
    q.SQL() << QStringLiteral("select distinct Kuva from Tavri where Kuva > '' order by Kuva");
    q.Open();
    // Names already added stay in the list if a later row throws.
    for (int i = 0; i < q.RecordCount(); ++i) out << TDataSet::DisplayText(q.ValueAt(i, 0));
  } catch (...) {
    // Content without pictures offers none; the list of children works all the same.
  }
  return out;
}

// Settles who plays, in this order: the child given by StartingChild, the anonymous player outside
// the child mode, the chooser when the current player is anonymous or no longer listed, and
// otherwise the current child. ShowChildChooser calls back here when fewer than two children are
// listed, so StartingChild must give a child then, or the two could call each other without end.
void TFormTavuri::ChoosePlayer() {
  const std::vector<results::Child> children = Records.Store().Children();
  const auto starting = playrecord::StartingChild(children);
  const bool stillListed =
      std::any_of(children.begin(), children.end(), [&](const results::Child &c) { return c.Id == Records.Child(); });
  if (starting) {
    Records.SetChild(starting->Id);
  } else if (!m_childMode) {
    // Outside the child mode the grown-up plays: kept apart from every child.
    Records.SetChild(results::Anonymous);
  } else if (!stillListed || Records.Child() == results::Anonymous) {
    ShowChildChooser();
    // The button is not updated on this path: the chooser hides it, and ChildChosen brings it
    // back.
    return;
  }
  UpdateChildButton();
}

void TFormTavuri::ShowChildChooser() {
  if (!m_childMode) return;
  ChildChooser->SetChildren(Records.Store().Children(), [this](const QString &p) { return ChildPicture(p); });
  if (ChildChooser->Children().size() < 2) {
    ChoosePlayer();
    return;
  }
  ChildChooser->setGeometry(rect());
  ChildChooser->show();
  ChildChooser->raise();
  // An open gate stays on top; its OnClosed hands the keys to the chooser later.
  if (GrownUpGate->IsOpen()) GrownUpGate->raise();
  // With key preview off the keys go to the chooser, which takes the focus, and not to the form's
  // letter drawing.
  KeyPreview->SetKeyPreview(false);
  ChildChooser->setFocus();
  ButtonVaihdaLapsi->hide();
}

void TFormTavuri::ChildChosen(const results::Child &child) {
  Records.SetChild(child.Id);
  // Hidden before UpdateChildButton runs, which keeps the button away as long as the chooser is
  // visible.
  ChildChooser->hide();
  KeyPreview->SetKeyPreview(true);
  setFocus();
  UpdateChildButton();
}

// The button is there only when there is someone to change to: in the child mode, with at least
// two children, and with the chooser closed.
void TFormTavuri::UpdateChildButton() {
  const std::vector<results::Child> children = Records.Store().Children();
  const bool show = m_childMode && children.size() >= 2 && !ChildChooser->isVisible();
  ButtonVaihdaLapsi->setVisible(show);
  if (!show) return;
  for (const results::Child &c : children)
    if (c.Id == Records.Child()) {
      // The button gets its size first, since the icon is painted at exactly its width.
      ArrangeProgressControls();
      ButtonVaihdaLapsi->setIcon(ChildIcon(c, ChildPicture(c.Picture), ButtonVaihdaLapsi->width()));
      ButtonVaihdaLapsi->setIconSize(ButtonVaihdaLapsi->size());
    }
  ButtonVaihdaLapsi->raise();
}

void TFormTavuri::ShowGrownUpPanel(QWidget *panel) {
  // The gate's menu button has already hidden the gate, so its Close would return at once; the
  // handler is called directly instead. It may turn key preview on, which is why that is turned
  // off only further down.
  GrownUpGate->OnClosed();
  ArrangeProgressControls();
  ButtonVaihdaLapsi->hide();
  panel->show();
  panel->raise();
  // Names are typed into the panel, not drawn as letters.
  KeyPreview->SetKeyPreview(false);
  panel->setFocus();
}

void TFormTavuri::CloseGrownUpPanel(QWidget *panel) {
  panel->hide();
  // Page 1 of the notebook keeps key preview off, as it does when the gate closes.
  KeyPreview->SetKeyPreview(TabbedNotebookOhjaimet->PageIndex() != 1);
  setFocus();
  // Emptied so that pictures are loaded anew after the grown-up's visit.
  m_childPictures.clear();
  // The list may have changed: the child playing may be gone, or a second one added.
  ChoosePlayer();
  if (ChildChooser->isVisible()) {
    KeyPreview->SetKeyPreview(false);
    ChildChooser->setFocus();
  }
}

void TFormTavuri::HideProgressControls() {
  for (QWidget *w : std::initializer_list<QWidget *>{ChildChooser, ChildrenPanel, ProgressPanel, ButtonVaihdaLapsi})
    w->hide();
  // LeaveChildMode clears m_childMode before it calls this, so the choice falls on the starting
  // child or the anonymous player and the chooser cannot open again.
  ChoosePlayer();
}

void TFormTavuri::ArrangeProgressControls() {
  // A twelfth of the shorter side, from 48 to 160 pixels: 64 on a 1024 by 768 window.
  const int side = std::clamp(std::min(width(), height()) / 12, 48, 160);
  ButtonVaihdaLapsi->setGeometry(width() - side - 8, 8, side, side);
  ChildChooser->setGeometry(rect());
  // At 1024 by 768 this is 896 by 672 and the children's list becomes 600 by 520. In a small
  // window the inner area limits the list, whatever its minimum.
  const QRect inner = rect().adjusted(width() / 16, height() / 16, -width() / 16, -height() / 16);
  // The grown-ups' list grows with the screen, for a finger as much as for a mouse.
  const QSize list(std::min(inner.width(), std::max(600, width() / 2)),
                   std::min(inner.height(), std::max(520, height() * 2 / 3)));
  ChildrenPanel->setGeometry(QRect(inner.center() - QPoint(list.width() / 2, list.height() / 2), list));
  QFont f = font();
  f.setPixelSize(std::clamp(height() / 40, 13, 28));
  ChildrenPanel->setFont(f);
  ProgressPanel->setGeometry(inner);
}
