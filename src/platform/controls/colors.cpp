#include "colors.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTextEdit>

namespace colors {
namespace {

const char *const kOwnColor = "TColor";
const char *const kParentColor = "TParentColor";

// Text fields and lists have a field colour of their own by default.
bool isField(const QWidget *w) {
  return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
         qobject_cast<const QComboBox *>(w) || qobject_cast<const QTextEdit *>(w) ||
         qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractItemView *>(w);
}

TColor defaultColor(const QWidget *w) { return isField(w) ? clWindow : clBtnFace; }

QColor systemColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
  case 0:
    return pal.color(QPalette::Button); // scroll bar
  case 1:
    return QColor(0, 128, 128); // desktop
  case 2:
    return pal.color(QPalette::Highlight); // active caption
  case 3:
    return QColor(128, 128, 128); // inactive caption
  case 4:
    return pal.color(QPalette::Window); // menu
  case 5:
    return pal.color(QPalette::Base); // window
  case 6:
    return pal.color(QPalette::Shadow); // window frame
  case 7:
    return pal.color(QPalette::WindowText); // menu text
  case 8:
    return pal.color(QPalette::Text); // window text
  case 9:
    return pal.color(QPalette::HighlightedText); // caption text
  case 10:
  case 11:
    return pal.color(QPalette::Button); // borders
  case 12:
    return pal.color(QPalette::Dark); // application workspace
  case 13:
    return pal.color(QPalette::Highlight);
  case 14:
    return pal.color(QPalette::HighlightedText);
  case 15:
    return pal.color(QPalette::Button); // button face
  case 16:
    return pal.color(QPalette::Dark); // button shadow
  case 17:
    return pal.color(QPalette::Disabled, QPalette::Text);
  case 18:
    return pal.color(QPalette::ButtonText);
  case 19:
    return QColor(192, 192, 192); // inactive caption text
  case 20:
    return pal.color(QPalette::Light); // button highlight
  case 21:
    return pal.color(QPalette::Shadow);
  case 22:
    return pal.color(QPalette::Midlight);
  case 23:
    return pal.color(QPalette::ToolTipText);
  case 24:
    return pal.color(QPalette::ToolTipBase);
  case 26:
    return pal.color(QPalette::Link); // hot light
  case 29:
    return pal.color(QPalette::Highlight); // menu highlight
  default:
    return pal.color(QPalette::Window);
  }
}

void paint(QWidget *w, TColor c) {
  if (!ShowsColor(w)) return;
  const QColor qc = ToQColor(c);
  QPalette pal = w->palette();
  if (isField(w)) {
    pal.setColor(QPalette::Base, qc);
    if (qobject_cast<QComboBox *>(w)) pal.setColor(QPalette::Button, qc);
  } else {
    pal.setColor(w->backgroundRole(), qc);
    if (!w->isWindow()) w->setAutoFillBackground(true);
  }
  w->setPalette(pal);
}

// Children that take their parent's colour, and theirs, get c.
void propagate(QWidget *w, TColor c) {
  for (QObject *o : w->children()) {
    QWidget *child = qobject_cast<QWidget *>(o);
    if (!child || child->isWindow() || !ParentColor(child)) continue;
    paint(child, c);
    propagate(child, c);
  }
}

} // namespace

TColor ColorToRGB(TColor c) { return IsSystemColor(c) ? FromQColor(systemColor(c & 0xFF)) : (c & 0xFFFFFF); }

QColor ToQColor(TColor c) {
  const TColor rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor &c) {
  const QColor rgb = c.toRgb();
  return TColor(rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16));
}

bool ParentColor(const QWidget *w) {
  const QVariant v = w->property(kParentColor);
  if (v.isValid()) return v.toBool();
  return !w->isWindow() && !isField(w);
}

TColor GetColor(const QWidget *w) {
  while (w->parentWidget() && !w->isWindow() && ParentColor(w)) w = w->parentWidget();
  const QVariant v = w->property(kOwnColor);
  return v.isValid() ? TColor(v.toInt()) : defaultColor(w);
}

void SetColor(QWidget *w, TColor c) {
  w->setProperty(kParentColor, false);
  w->setProperty(kOwnColor, int(c));
  paint(w, c);
  propagate(w, c);
}

void SetParentColor(QWidget *w, bool on) {
  const TColor now = GetColor(w);
  if (!on) {
    w->setProperty(kParentColor, false);
    w->setProperty(kOwnColor, int(now));
    return;
  }
  w->setProperty(kParentColor, true);
  const TColor c = GetColor(w);
  paint(w, c);
  propagate(w, c);
}

bool ShowsColor(const QWidget *w) {
  if (qobject_cast<const QAbstractButton *>(w) && !qobject_cast<const QCheckBox *>(w) &&
      !qobject_cast<const QRadioButton *>(w))
    return false;
  return !qobject_cast<const QTabBar *>(w) && !w->inherits("TMediaPlayer");
}

} // namespace colors

TColorDialog::TColorDialog(QObject *owner) : QObject(owner) {}
TColorDialog::~TColorDialog() = default;

bool TColorDialog::Execute() {
  QWidget *parentWidget = nullptr;
  for (QObject *o = parent(); o && !parentWidget; o = o->parent()) parentWidget = qobject_cast<QWidget *>(o);
  if (parentWidget) parentWidget = parentWidget->window();

  // Qt keeps custom colours for the whole program and writes them to its own settings
  // when a dialog closes; ours belong to this component only. Touching only those that
  // differ leaves Qt's settings alone unless the user defines custom colours, and then
  // the values put back are the ones Qt had.
  const int n = QColorDialog::customCount();
  QList<QColor> global;
  for (int i = 0; i < n; ++i) global << QColorDialog::customColor(i);
  while (m_customColors.size() < n) m_customColors << QColor(Qt::white);
  for (int i = 0; i < n; ++i)
    if (global[i] != m_customColors[i]) QColorDialog::setCustomColor(i, m_customColors[i]);

  QColorDialog dlg(colors::ToQColor(m_color), parentWidget);
  const bool ok = dlg.exec() == QDialog::Accepted;

  for (int i = 0; i < n; ++i) {
    m_customColors[i] = QColorDialog::customColor(i);
    if (m_customColors[i] != global[i]) QColorDialog::setCustomColor(i, global[i]);
  }
  if (ok) m_color = colors::FromQColor(dlg.selectedColor());
  return ok;
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_colors.cpp"
