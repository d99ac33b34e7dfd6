/*
 * Provides the child mode's own widgets: a strip of letter buttons, stars that rise over a panel,
 * a gate with a sum and a menu behind it, and a watcher for a press held in the window's corner.
 * The strip, the gate and the watcher report through callbacks that their owner sets, while the
 * stars only paint. In the gate, Submit alone leads from the sum to the menu. The stars and the
 * gate follow their parent's size through event filters; the watcher filters the whole
 * application.
 */
#include "childwidgets.h"
#include "application.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <cmath>

// ---------------------------------------------------------------------------------------
// The strip of letters.

TLetterStrip::TLetterStrip(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LetterStrip"));
  m_font = font();
}

void TLetterStrip::SetLetters(const QString &letters) {
  // The child screen sets the letters each time it is arranged, so the same letters must not cost
  // a rebuild.
  if (letters == m_letters && !m_buttons.empty()) return;
  for (QPushButton *b : m_buttons) delete b;
  // Buttons and letters are replaced together: m_buttons[i] belongs to m_letters[i], and Button
  // relies on that.
  m_buttons.clear();
  m_letters = letters;
  for (QChar c : letters) {
    auto *b = new QPushButton(QString(c), this);
    b->setObjectName(QStringLiteral("StripLetter_") + c);
    // Keys stay with the window: a tap must not take the focus from it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(m_font);
    const unsigned char key = childmode::StripKey(c);
    Bind(b, &QPushButton::clicked, this, [this, key] {
      if (OnLetter) OnLetter(key);
    });
    // A child widget added to a parent already on the screen stays hidden until it is shown.
    b->show();
    m_buttons.push_back(b);
  }
  arrange();
}

void TLetterStrip::SetLetterFont(const QFont &font) {
  // The pixel size of this font does not last: arrange copies the font and sets a size that suits
  // the cells.
  m_font = font;
  for (QPushButton *b : m_buttons) b->setFont(font);
}

QPushButton *TLetterStrip::Button(QChar letter) const {
  // The strip holds capitals, so a small letter is raised before the search; a letter not on the
  // strip gives null.
  const qsizetype i = m_letters.indexOf(letter.toUpper());
  return i < 0 ? nullptr : m_buttons[size_t(i)];
}

void TLetterStrip::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  arrange();
}

void TLetterStrip::arrange() {
  const int n = int(m_buttons.size());
  // Without letters perRow would be 0 and the division by it would fail.
  if (n == 0 || width() <= 0 || height() <= 0) return;
  // As many rows as keep each letter at least as wide as a child's fingertip.
  const int minWidth = std::max(56, height() / 3);
  // Rows are added until the cells are wide enough; (n + rows - 1) / rows is n / rows rounded up.
  // With 29 letters on a strip of 1024 by 85, one row gives 35 pixels, under the 56 wanted, and
  // two rows of at most 15 give 68.
  int rows = 1;
  while (rows < n && width() / ((n + rows - 1) / rows) < minWidth) ++rows;
  const int perRow = (n + rows - 1) / rows;
  const int cellW = width() / perRow, cellH = height() / rows;
  QFont f = m_font;
  f.setPixelSize(std::max(12, std::min(cellH, cellW) * 6 / 10));
  for (int i = 0; i < n; ++i) {
    const int r = i / perRow, c = i % perRow;
    // The last row is centred when it is short.
    const int inRow = r == rows - 1 ? n - r * perRow : perRow;
    // In the same example the 14 letters of the second row take 952 pixels and start at 36, while
    // the full row starts at 2.
    const int x0 = (width() - inRow * cellW) / 2;
    m_buttons[size_t(i)]->setGeometry(x0 + c * cellW + 2, r * cellH + 2, cellW - 4, cellH - 4);
    m_buttons[size_t(i)]->setFont(f);
  }
}

// ---------------------------------------------------------------------------------------
// The stars.

namespace {

QPainterPath Star(QPointF centre, qreal radius) {
  QPainterPath p;
  // Ten corners 36 degrees apart, outer and inner in turn, starting from the top because y grows
  // downwards.
  for (int i = 0; i < 10; ++i) {
    const qreal r = i % 2 ? radius * 0.45 : radius;
    const qreal a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
    if (i == 0)
      p.moveTo(pt);
    else
      p.lineTo(pt);
  }
  p.closeSubpath();
  return p;
}

} // namespace

TRewardOverlay::TRewardOverlay(QWidget *panel) : QWidget(panel) {
  setObjectName(QStringLiteral("RewardOverlay"));
  // Taps go through the stars to the panel below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
  // The parent's layout does not know the overlay, so eventFilter copies each new size of the
  // panel.
  panel->installEventFilter(this);
  m_timer.setInterval(16);
  Bind(&m_timer, &QTimer::timeout, this, [this] {
    // The time comes from the clock and not from counted ticks, so late ticks do not make the show
    // longer.
    if (m_clock.elapsed() >= DurationMs) {
      m_timer.stop();
      hide();
    } else {
      update();
    }
  });
}

// Called again during a show, it starts the clock from zero and the stars begin anew.
void TRewardOverlay::Play() {
  setGeometry(parentWidget()->rect());
  raise();
  show();
  m_clock.start();
  m_timer.start();
  update();
}

bool TRewardOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void TRewardOverlay::paintEvent(QPaintEvent *) {
  // Progress from 0 to 1; the clamp holds a paint that comes after the end at 1, and a clock never
  // started counts as 0.
  const qreal t = std::clamp(m_clock.isValid() ? m_clock.elapsed() / qreal(DurationMs) : 0.0, 0.0, 1.0);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = width(), h = height(), unit = std::min(w, h);
  // A fixed pattern, so that every praise looks alike: across the panel, at staggered
  // heights, rising and fading.
  constexpr int kStars = 12;
  for (int i = 0; i < kStars; ++i) {
    // 5 and 12 share no factor, so the twelve stars take twelve different columns, from 8 to 92
    // per cent of the width, in a mixed order: 0, 5, 10, 3 and so on.
    const qreal x = w * (0.08 + 0.84 * ((i * 5) % kStars) / (kStars - 1));
    // The factor 7 modulo 4 gives 0, 3, 2, 1 in turn, so the stars start at four heights between
    // 75 and 95 per cent of the panel.
    const qreal start = h * (0.75 + 0.2 * ((i * 7) % 4) / 3.0);
    const qreal y = start - (h * 0.8) * t;
    const qreal r = unit * (0.045 + 0.02 * (i % 3));
    // Fully opaque for the first 70 per cent of the time, then fading evenly: half opaque at t =
    // 0.85.
    p.setOpacity(t < 0.7 ? 1.0 : (1.0 - t) / 0.3);
    p.setPen(QPen(QColor(0xE0, 0x80, 0x00), std::max<qreal>(2, r / 8)));
    p.setBrush(QColor(0xFF, 0xD7, 0x00));
    p.drawPath(Star(QPointF(x, y), r));
  }
}

// ---------------------------------------------------------------------------------------
// The grown-up's gate.

namespace {

QPushButton *BigButton(const QString &caption, QWidget *parent, const QString &name) {
  auto *b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setMinimumHeight(56);
  QFont f = parent->font();
  f.setPixelSize(24);
  b->setFont(f);
  return b;
}

} // namespace

TGrownUpGate::TGrownUpGate(QWidget *window) : QWidget(window) {
  setObjectName(QStringLiteral("GrownUpGate"));
  setAttribute(Qt::WA_StyledBackground);
  // A font of its own, whatever the window's: the grown-ups' texts stay plain and large.
  QFont base(QStringLiteral("DejaVu Sans"));
  base.setPixelSize(18);
  setFont(base);
  hide();
  // Lets the gate go on covering the window when that is resized.
  window->installEventFilter(this);

  m_question = new QWidget(this);
  m_question->setObjectName(QStringLiteral("GateQuestion"));
  m_question->setAutoFillBackground(true);
  auto *q = new QVBoxLayout(m_question);
  auto *title = new QLabel(QStringLiteral("Aikuiselle"), m_question);
  QFont tf = base;
  tf.setPixelSize(28);
  tf.setBold(true);
  title->setFont(tf);
  q->addWidget(title, 0, Qt::AlignHCenter);
  m_questionText = new QLabel(m_question);
  m_questionText->setObjectName(QStringLiteral("GateSum"));
  QFont qf = tf;
  qf.setPixelSize(40);
  m_questionText->setFont(qf);
  auto *row = new QHBoxLayout;
  row->addWidget(m_questionText);
  m_answer = new QLineEdit(m_question);
  m_answer->setObjectName(QStringLiteral("GateAnswer"));
  m_answer->setFont(qf);
  m_answer->setMaxLength(3);
  m_answer->setFixedWidth(120);
  // The digit buttons use insert, which the validator and the length limit check as well, so the
  // pad cannot enter more than three digits either.
  m_answer->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), m_answer));
  // Enter and Escape are caught in eventFilter before the field sees them.
  m_answer->installEventFilter(this);
  row->addWidget(m_answer);
  q->addLayout(row);
  // The number pad, for touch screens.
  auto *pad = new QGridLayout;
  for (int d = 1; d <= 9; ++d) {
    auto *b = BigButton(QString::number(d), m_question, QStringLiteral("GateDigit%1").arg(d));
    Bind(b, &QPushButton::clicked, this, [this, d] { m_answer->insert(QString::number(d)); });
    // Digit 5, for example, lands in row 1, column 1, both counted from 0.
    pad->addWidget(b, (d - 1) / 3, (d - 1) % 3);
  }
  auto *back = BigButton(QStringLiteral("←"), m_question, QStringLiteral("GateErase"));
  connect(back, &QPushButton::clicked, m_answer, &QLineEdit::backspace);
  pad->addWidget(back, 3, 0);
  auto *zero = BigButton(QStringLiteral("0"), m_question, QStringLiteral("GateDigit0"));
  Bind(zero, &QPushButton::clicked, this, [this] { m_answer->insert(QStringLiteral("0")); });
  pad->addWidget(zero, 3, 1);
  auto *ok = BigButton(QStringLiteral("OK"), m_question, QStringLiteral("GateOK"));
  Bind(ok, &QPushButton::clicked, this, [this] { Submit(); });
  pad->addWidget(ok, 3, 2);
  q->addLayout(pad);
  auto *cancel = BigButton(QStringLiteral("Peruuta"), m_question, QStringLiteral("GateCancel"));
  Bind(cancel, &QPushButton::clicked, this, [this] { Close(); });
  q->addWidget(cancel);

  // Shares the gate with m_question; showMenu shows one of the two at a time.
  m_menu = new QWidget(this);
  m_menu->setObjectName(QStringLiteral("GateMenu"));
  m_menu->setAutoFillBackground(true);
  auto *m = new QVBoxLayout(m_menu);
  auto *mt = new QLabel(QStringLiteral("Aikuisen valikko"), m_menu);
  mt->setFont(tf);
  m->addWidget(mt, 0, Qt::AlignHCenter);
  m_notice = new QLabel(m_menu);
  m_notice->setObjectName(QStringLiteral("GateNotice"));
  m_notice->setWordWrap(true);
  m_notice->hide();
  m->addWidget(m_notice);
  // Takes a pointer to the callback member and not its value: the owner sets the callbacks only
  // after this constructor, and the click reads the one then in place.
  const auto item = [&](const QString &caption, const QString &name, std::function<void()> TGrownUpGate::*what) {
    auto *b = BigButton(caption, m_menu, name);
    Bind(b, &QPushButton::clicked, this, [this, what] {
      const auto f = this->*what;
      // Hides without Close, so OnClosed does not run by itself; a callback that goes back to the
      // window has to call it.
      hide();
      if (f) f();
    });
    m->addWidget(b);
  };
  item(QStringLiteral("Optiot"), QStringLiteral("GateOptions"), &TGrownUpGate::OnOptions);
  item(QStringLiteral("Lapset"), QStringLiteral("GateChildren"), &TGrownUpGate::OnChildren);
  item(QStringLiteral("Edistyminen"), QStringLiteral("GateProgress"), &TGrownUpGate::OnProgress);
  item(QStringLiteral("Lopeta lapsitila"), QStringLiteral("GateLeave"), &TGrownUpGate::OnLeaveChildMode);
  item(QStringLiteral("Sulje Tavuri"), QStringLiteral("GateQuit"), &TGrownUpGate::OnCloseProgram);
  auto *resume = BigButton(QStringLiteral("Takaisin lapselle"), m_menu, QStringLiteral("GateBack"));
  Bind(resume, &QPushButton::clicked, this, [this] { Close(); });
  m->addWidget(resume);
}

void TGrownUpGate::Open(const std::function<int(int)> &random) {
  // Passing in the last sum makes each opening ask a different one, so a wrong guess cannot be
  // tried again on the same numbers.
  m_sum = childmode::NewSum(random, m_sum);
  m_questionText->setText(m_sum.Question());
  m_answer->clear();
  // The gate may have been left with its menu showing, so the question is put back before the gate
  // appears.
  showMenu(false);
  place();
  raise();
  show();
  m_answer->setFocus();
}

void TGrownUpGate::Close() {
  // Keeps OnClosed from running for a gate that is already hidden.
  if (!isVisible()) return;
  hide();
  if (OnClosed) OnClosed();
}

bool TGrownUpGate::MenuShown() const { return isVisible() && m_menu->isVisible(); }

void TGrownUpGate::SetNotice(const QString &text) {
  m_notice->setText(text);
  m_notice->setVisible(!text.isEmpty());
}

// One try for each opening: a wrong or empty answer closes the gate.
void TGrownUpGate::Submit() {
  if (childmode::IsAnswer(m_sum, m_answer->text())) {
    showMenu(true);
    // Found by the object name given in the constructor; the two must stay alike.
    if (QWidget *first = m_menu->findChild<QPushButton *>(QStringLiteral("GateOptions"))) first->setFocus();
  } else {
    Close();
  }
}

void TGrownUpGate::showMenu(bool on) {
  m_question->setVisible(!on);
  m_menu->setVisible(on);
  place();
}

// Covers the whole window and centres both panels, the hidden one too, each at its natural size
// but at least 360 pixels wide.
void TGrownUpGate::place() {
  if (QWidget *w = parentWidget()) setGeometry(w->rect());
  for (QWidget *panel : {m_question, m_menu}) {
    panel->adjustSize();
    const QSize s = panel->sizeHint().expandedTo(QSize(360, 0));
    panel->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
  }
}

// Gets Escape when a button of the gate has the focus; in the answer field eventFilter takes it
// first.
void TGrownUpGate::keyPressEvent(QKeyEvent *e) {
  if (e->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool TGrownUpGate::eventFilter(QObject *watched, QEvent *event) {
  // A hidden gate is left alone, since Open places it anyway.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  if (watched == m_answer && event->type() == QEvent::KeyPress) {
    const auto *k = static_cast<QKeyEvent *>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      Submit();
      return true;
    }
    if (k->key() == Qt::Key_Escape) {
      Close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TGrownUpGate::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Partly transparent black, so the child's screen stays dimly in sight behind the panels.
  p.fillRect(rect(), QColor(0, 0, 0, 150));
}

// ---------------------------------------------------------------------------------------
// The corner held.

TCornerHold::TCornerHold(QWidget *window, std::function<void()> held)
    : QObject(window), m_window(window), m_held(std::move(held)) {
  m_timer.setSingleShot(true);
  m_timer.setInterval(HoldMs);
  Bind(&m_timer, &QTimer::timeout, this, [this] {
    if (m_held) m_held();
  });
  // On the application and not on the window, because a press on a button or panel in the corner
  // is delivered to that widget.
  qApp->installEventFilter(this);
}

QRect TCornerHold::CornerOf(const QWidget *window) {
  // 64 pixels on a 1024 by 768 window, and never under 48.
  const int side = std::max(48, std::min(window->width(), window->height()) / 12);
  return QRect(0, 0, side, side);
}

// Starts the timer on a press in the corner and stops it on release or when the pointer leaves. It
// returns false in every case, so the press still does its usual work.
bool TCornerHold::eventFilter(QObject *watched, QEvent *event) {
  if (!m_window) return false;
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::TouchBegin: {
    auto *w = qobject_cast<QWidget *>(watched);
    // Events also pass through objects that are not widgets, and presses in other windows must not
    // count.
    if (!w || w->window() != m_window) break;
    // Mouse and touch events both derive from QPointerEvent, so one path serves both.
    const auto *pe = static_cast<QPointerEvent *>(event);
    if (pe->points().isEmpty()) break;
    // The position is taken through global coordinates, as the watched widget can lie anywhere in
    // the window.
    const QPoint at = m_window->mapFromGlobal(pe->points().first().globalPosition().toPoint());
    if (CornerOf(m_window).contains(at)) m_timer.start();
    break;
  }
  case QEvent::MouseButtonRelease:
  case QEvent::TouchEnd:
  case QEvent::TouchCancel:
    m_timer.stop();
    break;
  case QEvent::MouseMove:
  case QEvent::TouchUpdate: {
    // Moves matter only while a hold is being timed.
    if (!m_timer.isActive()) break;
    const auto *pe = static_cast<QPointerEvent *>(event);
    if (pe->points().isEmpty()) break;
    const QPoint at = m_window->mapFromGlobal(pe->points().first().globalPosition().toPoint());
    // Sliding back into the corner does not resume the hold; it takes a new press.
    if (!CornerOf(m_window).contains(at)) m_timer.stop();
    break;
  }
  default:
    break;
  }
  return false;
}
