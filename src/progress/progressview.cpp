/*
 * Paints a summary of results and wraps it in a panel where a child is chosen and the results are
 * exported. Each change of choice ends in refresh, which reads the store, runs Summarize and hands
 * the figures to the view; the view keeps a copy and repaints from it. The layout is worked out
 * anew from the widget's size: the tiles come first, the chart hangs below them and the list
 * beside the chart, so a change to one area moves those after it.
 */
#include "progressview.h"

#include "application.h"
#include "csvexport.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {
constexpr int Columns = 10;
constexpr int Margin = 12;
constexpr int TitleHeight = 34;
const QString DayNames[] = {QStringLiteral("ma"), QStringLiteral("ti"), QStringLiteral("ke"), QStringLiteral("to"),
                            QStringLiteral("pe"), QStringLiteral("la"), QStringLiteral("su")};
} // namespace

TProgressView::TProgressView(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  // paintEvent writes in black whatever the theme, so the background is fixed to white to keep the
  // text readable.
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  setPalette(p);
  setMinimumSize(600, 420);
  // An empty summary still holds a tile for each letter and a zero for each day, so a paint before
  // the first SetSummary has something whole to draw.
  m_summary = progress::Summarize({}, QDate::currentDate());
}

void TProgressView::SetSummary(const progress::Summary &summary, const QString &title) {
  m_summary = summary;
  m_title = title;
  update();
}

QColor TProgressView::ColourOf(progress::Accuracy kind) {
  switch (kind) {
  case progress::Accuracy::MostlyWrong:
    return QColor(0xE0, 0x4F, 0x45);
  case progress::Accuracy::Mixed:
    return QColor(0xF2, 0xC1, 0x4E);
  case progress::Accuracy::MostlyRight:
    return QColor(0x4C, 0xAF, 0x50);
  case progress::Accuracy::NotTried:
    // Leaves the switch for the grey below, which also serves a value outside the enumeration.
    break;
  }
  return QColor(0xDD, 0xDD, 0xDD);
}

QRect TProgressView::tilesArea() const {
  // Takes 45 % of what the title and the margins leave: at 900 by 620 that is 562 * 45 / 100 =
  // 252, from y 46 to 297.
  const int h = (height() - TitleHeight - 2 * Margin) * 45 / 100;
  return QRect(Margin, TitleHeight + Margin, width() - 2 * Margin, h);
}

QRect TProgressView::chartArea() const {
  const QRect t = tilesArea();
  // QRect::bottom() is the last row inside, not the one after it. At 900 by 620 this gives 297 +
  // 12 + 24 = 333, and the chart is 864 * 62 / 100 = 535 wide.
  const int top = t.bottom() + Margin + 24; // the legend
  const int w = (width() - 3 * Margin) * 62 / 100;
  return QRect(Margin, top, w, height() - top - Margin);
}

QRect TProgressView::listArea() const {
  const QRect c = chartArea();
  // Takes the width the chart leaves, less a margin on either side: at 900 wide, 900 - 546 - 24 =
  // 330.
  return QRect(c.right() + Margin, c.top(), width() - c.right() - 2 * Margin, c.height());
}

QRect TProgressView::TileRect(int index) const {
  const QRect a = tilesArea();
  // Rounds up, so 29 letters in 10 columns take 3 rows.
  const int rows = (progress::Alphabet().size() + Columns - 1) / Columns;
  const int gap = 6;
  // The tiles are square and must fit both ways: in an area of 876 by 252 the width allows 82 and
  // the height 80, so the side is 80. The floor of 8 keeps the size positive in a very small
  // widget.
  const int side =
      std::max(8, std::min((a.width() - (Columns - 1) * gap) / Columns, (a.height() - (rows - 1) * gap) / rows));
  // Centres a full row: 12 + (876 - 854) / 2 = 23. The last letter, index 28, then lands in column
  // 8 of row 2, counted from zero, at x 711 and y 218.
  const int left = a.left() + (a.width() - (Columns * side + (Columns - 1) * gap)) / 2;
  return QRect(left + (index % Columns) * (side + gap), a.top() + (index / Columns) * (side + gap), side, side);
}

void TProgressView::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QFont f = font();
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(QRect(Margin, 4, width() - 2 * Margin, TitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             m_title.isEmpty() ? QStringLiteral("Edistyminen") : QStringLiteral("Edistyminen: ") + m_title);

  // Tiles: the letter large, its count of answers small below.
  for (int i = 0; i < int(m_summary.Tiles.size()); ++i) {
    const progress::LetterTile &t = m_summary.Tiles[i];
    // Position and letter agree only because Summarize makes the tiles in the order of Alphabet.
    const QRect r = TileRect(i);
    p.setPen(Qt::NoPen);
    p.setBrush(ColourOf(t.Kind));
    p.drawRoundedRect(r, 6, 6);
    p.setPen(Qt::black);
    QFont lf = font();
    lf.setBold(true);
    lf.setPixelSize(std::max(8, r.height() * 45 / 100));
    p.setFont(lf);
    // The letter is centred in the upper three quarters and the count in the lower third: in a
    // tile of 80, the first 60 rows and those from 53 on.
    p.drawText(r.adjusted(0, 0, 0, -r.height() / 4), Qt::AlignCenter, t.Letter);
    QFont cf = font();
    cf.setPixelSize(std::max(7, r.height() / 6));
    p.setFont(cf);
    p.drawText(r.adjusted(0, r.height() * 2 / 3, 0, 0), Qt::AlignCenter,
               t.Answers ? QString::number(t.Answers) : QStringLiteral("–"));
  }

  // The legend under the tiles.
  QFont small = font();
  small.setPixelSize(13);
  p.setFont(small);
  const struct {
    progress::Accuracy kind;
    const char *text;
  } legend[] = {{progress::Accuracy::NotTried, "ei vielä kokeiltu"},
                {progress::Accuracy::MostlyWrong, "enimmäkseen väärin"},
                {progress::Accuracy::Mixed, "vaihtelevasti"},
                {progress::Accuracy::MostlyRight, "enimmäkseen oikein"}};
  int x = Margin;
  const int ly = tilesArea().bottom() + Margin;
  const QFontMetrics fm(small);
  for (const auto &l : legend) {
    p.setPen(Qt::NoPen);
    p.setBrush(ColourOf(l.kind));
    p.drawRoundedRect(QRect(x, ly, 14, 14), 3, 3);
    p.setPen(Qt::black);
    const QString text = QString::fromUtf8(l.text);
    p.drawText(QPoint(x + 19, ly + 12), text);
    // Moves on by the measured text, so the gaps stay even in whatever font; 19 is the 14 of the
    // colour box and a space of 5.
    x += 19 + fm.horizontalAdvance(text) + 18;
  }
  p.drawText(QPoint(x, ly + 12), QStringLiteral("(luku: vastauksia)"));

  // Answers per day.
  const QRect c = chartArea();
  p.setPen(Qt::black);
  p.drawText(QRect(c.left(), c.top(), c.width(), 18), Qt::AlignLeft, QStringLiteral("Vastauksia päivässä"));
  const QRect plot = c.adjusted(34, 24, -8, -22);
  const int days = int(m_summary.QuizPerDay.size());
  // Starts at 1 so that pointAt does not divide by zero when nothing was played. Both lines share
  // this top, so their heights can be compared.
  int top = 1;
  for (int d = 0; d < days; ++d) top = std::max({top, m_summary.QuizPerDay[d], m_summary.FreePerDay[d]});
  p.setPen(QColor(0xBB, 0xBB, 0xBB));
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());
  p.setPen(Qt::black);
  p.drawText(QRect(c.left(), plot.top() - 8, 30, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(top));
  p.drawText(QRect(c.left(), plot.bottom() - 8, 30, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
  const auto pointAt = [&](int d, int n) {
    // A single day goes in the middle, as days - 1 would be a zero divisor. Otherwise the first
    // day is at the left edge and the last at the right. With a top of 8, a day of 4 answers is
    // halfway up.
    const double px = days > 1 ? plot.left() + double(plot.width()) * d / (days - 1) : plot.center().x();
    return QPointF(px, plot.bottom() - double(plot.height()) * n / top);
  };
  for (int d = 0; d < days; ++d) {
    const QDate day = m_summary.FirstDay.addDays(d);
    const QPointF at = pointAt(d, 0);
    if (d == days - 1) {
      p.setPen(Qt::black);
      // The plot ends 8 pixels short of the chart area, so this right-aligned label, reaching 8
      // past the point, ends at the area's edge.
      p.drawText(QRectF(at.x() - 60, plot.bottom() + 3, 68, 16), Qt::AlignRight, QStringLiteral("tänään"));
    } else if (day.dayOfWeek() == 1 && d < days - 4) {
      // Mondays get a grid line and their date. One close to the end, index 24 to 26 of 28 days,
      // is passed over to leave room for the label of the last day.
      p.setPen(QColor(0xDD, 0xDD, 0xDD));
      p.drawLine(QPointF(at.x(), plot.top()), at);
      p.setPen(Qt::black);
      p.drawText(QRectF(at.x() - 45, plot.bottom() + 3, 90, 16), Qt::AlignCenter,
                 DayNames[day.dayOfWeek() - 1] + QStringLiteral(" %1.%2.").arg(day.day()).arg(day.month()));
    }
  }
  // Indexes the values by the number of quiz days, so both vectors must be equally long, as
  // Summarize makes them.
  const auto line = [&](const std::vector<int> &values, const QColor &colour, qreal width) {
    QPainterPath path;
    for (int d = 0; d < days; ++d) {
      const QPointF pt = pointAt(d, values[d]);
      if (d == 0)
        path.moveTo(pt);
      else
        path.lineTo(pt);
    }
    p.setPen(QPen(colour, width));
    // A brush left set would fill the shape the path encloses; the second call would meet the dot
    // colour of the first.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // Days played stand out as dots.
    p.setBrush(colour);
    for (int d = 0; d < days; ++d)
      if (values[d] > 0) p.drawEllipse(pointAt(d, values[d]), width + 1.5, width + 1.5);
  };
  if (days > 0) {
    // Free practice is drawn first, so the quiz line lies on top where the two meet.
    line(m_summary.FreePerDay, QColor(0x9E, 0xC5, 0xE8), 2);
    line(m_summary.QuizPerDay, QColor(0x1F, 0x5F, 0xA8), 3);
  }
  p.setPen(QColor(0x1F, 0x5F, 0xA8));
  p.drawText(QRect(c.left() + 150, c.top(), 120, 18), Qt::AlignLeft, QStringLiteral("— kysely"));
  p.setPen(QColor(0x6E, 0x9E, 0xC8));
  p.drawText(QRect(c.left() + 230, c.top(), 200, 18), Qt::AlignLeft, QStringLiteral("— vapaa harjoittelu"));

  // The letters most often mixed up.
  const QRect l = listArea();
  p.setPen(Qt::black);
  p.drawText(QRect(l.left(), l.top(), l.width(), 18), Qt::AlignLeft, QStringLiteral("Useimmin sekoitetut"));
  QFont lf = font();
  lf.setPixelSize(16);
  p.setFont(lf);
  int y = l.top() + 26;
  if (m_summary.Confusions.empty()) p.drawText(QPoint(l.left(), y + 14), QStringLiteral("ei sekaannuksia"));
  for (const progress::Confusion &cf : m_summary.Confusions) {
    p.drawText(QPoint(l.left(), y + 14),
               QStringLiteral("%1 → %2   %3 kertaa").arg(cf.Asked, cf.Answered).arg(cf.Count));
    y += 24;
  }
  p.setFont(small);
  p.drawText(QRect(l.left(), l.bottom() - 40, l.width(), 40), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
             QStringLiteral("Kysytty → vastattu. Kaikkiaan %1 vastausta kyselyssä, %2 vapaassa harjoittelussa.")
                 .arg(m_summary.QuizAnswers)
                 .arg(m_summary.FreeDraws));
}

// ---------------------------------------------------------------------------------------

TProgressPanel::TProgressPanel(results::TResultsStore &store, QWidget *parent) : QWidget(parent), m_store(store) {
  setAutoFillBackground(true);
  auto *v = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  auto *label = new QLabel(QStringLiteral("&Lapsi:"), this);
  m_child = new QComboBox(this);
  m_child->setObjectName(QStringLiteral("ComboBoxLapsi"));
  label->setBuddy(m_child);
  m_export = new QPushButton(QStringLiteral("&Vie CSV"), this);
  m_export->setObjectName(QStringLiteral("ButtonVieCSV"));
  m_close = new QPushButton(QStringLiteral("&Sulje"), this);
  m_close->setObjectName(QStringLiteral("ButtonSulje"));
  top->addWidget(label);
  top->addWidget(m_child, 1);
  top->addWidget(m_export);
  top->addWidget(m_close);
  v->addLayout(top);
  m_view = new TProgressView(this);
  v->addWidget(m_view, 1);
  m_message = new QLabel(this);
  m_message->setWordWrap(true);
  v->addWidget(m_message);
  // Must be set before the Reload below, because refresh calls it.
  Today = [] { return QDate::currentDate(); };
  AskPath = [this](const QString &suggested) {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Vie CSV"), QDir::current().filePath(suggested),
                                        QStringLiteral("CSV-tiedostot (*.csv)"), nullptr,
                                        QFileDialog::DontUseNativeDialog);
  };
  Bind(m_child, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
  Bind(m_export, &QPushButton::clicked, this, [this] { exportClicked(); });
  Bind(m_close, &QPushButton::clicked, this, [this] { Fire(OnClose); });
  Reload();
}

void TProgressPanel::Reload() {
  // The first child at first; later the one chosen, while still listed.
  const qint64 was = m_child->count() ? Chosen() : std::numeric_limits<qint64>::min();
  // Clearing and filling change the index, which would run refresh on a half-filled box; with the
  // signals held back it runs once, at the end.
  const QSignalBlocker block(m_child);
  m_child->clear();
  for (const results::Child &c : m_store.Children()) m_child->addItem(c.Name, c.Id);
  m_child->addItem(QStringLiteral("Nimetön"), results::Anonymous);
  m_child->addItem(QStringLiteral("Kaikki lapset"), AllChildren);
  const int at = m_child->findData(was);
  m_child->setCurrentIndex(at >= 0 ? at : 0);
  refresh();
}

void TProgressPanel::Choose(qint64 child) {
  const int at = m_child->findData(child);
  if (at >= 0) m_child->setCurrentIndex(at);
  // Covers a child who is already chosen, where the index stays and no signal comes. An id that is
  // not listed leaves the choice as it was.
  refresh();
}

qint64 TProgressPanel::Chosen() const { return m_child->currentData().toLongLong(); }

void TProgressPanel::refresh() {
  const qint64 c = Chosen();
  // AllChildren is this panel's own mark and is turned into no id at all for the store. ExportTo
  // does the same, so the file follows the choice on the screen.
  const auto rs = m_store.ResultsOf(c == AllChildren ? std::nullopt : std::optional<qint64>(c));
  m_view->SetSummary(progress::Summarize(rs, Today()), m_child->currentText());
  // This also replaces the message of an earlier export.
  m_message->setText(m_store.Problem());
}

QString TProgressPanel::SuggestedFileName(const QString &childName, const QDate &day) {
  QString safe;
  // Goes by UTF-16 units: "A/B c" becomes "A_B_c", and a character that takes a surrogate pair
  // becomes two underscores.
  for (QChar ch : childName) safe += ch.isLetterOrNumber() ? ch : QLatin1Char('_');
  if (safe.isEmpty()) safe = QStringLiteral("lapsi");
  return QStringLiteral("tulokset-%1-%2.csv").arg(safe.left(40), day.toString(QStringLiteral("yyyy-MM-dd")));
}

bool TProgressPanel::ExportTo(const QString &path) {
  m_store.Flush();
  const qint64 c = Chosen();
  std::map<qint64, QString> names;
  // Holds all listed children, whoever is chosen; for an id missing here ResultsCsv writes the
  // number instead.
  for (const results::Child &ch : m_store.Children()) names[ch.Id] = ch.Name;
  const auto rs = m_store.ResultsOf(c == AllChildren ? std::nullopt : std::optional<qint64>(c));
  QString error;
  if (!progress::WriteCsv(path, progress::ResultsCsv(rs, names), &error)) {
    m_message->setText(error);
    return false;
  }
  m_message->setText(
      QStringLiteral("%1 tulosta viety tiedostoon %2.").arg(rs.size()).arg(QDir::toNativeSeparators(path)));
  return true;
}

void TProgressPanel::exportClicked() {
  const QString name = Chosen() == AllChildren ? QStringLiteral("kaikki") : m_child->currentText();
  QString path = AskPath ? AskPath(SuggestedFileName(name, Today())) : QString();
  if (path.isEmpty()) return;
  // "tulos.txt" becomes "tulos.txt.csv", while "tulos.CSV" stays as it is.
  if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
  // The returned value is not needed here, as ExportTo shows the outcome itself.
  ExportTo(path);
}
