// The word's text drawn ahead on another thread must paint exactly what QLineEdit paints,
// and wherever it cannot know that (focus, selection, editing, a state it was not drawn
// for), QLineEdit's own paint must run.
#include "dbcontrols.h"
#include "testsupport.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {

QImage shot(QWidget *w) {
  QImage image(w->size(), QImage::Format_RGB32);
  image.fill(QColor(0x30, 0x50, 0x70)); // the panel behind shows through the frame's corners
  w->render(&image);
  return image;
}

QFont font(int pixels, bool bold = true, const char *family = "Arial") {
  QFont f{QString::fromLatin1(family)};
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void colour(QLineEdit *e, QColor base, QColor ink) {
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, base);
  pal.setColor(QPalette::Text, ink);
  e->setPalette(pal);
}

// Two edits set up alike, one drawing ahead; both painted once as they start (the first
// paint is always QLineEdit's own) and then given the text.
struct Twins {
  QWidget window;
  TDBEdit *own = new TDBEdit(&window);
  TDBEdit *ahead = new TDBEdit(&window);

  explicit Twins(const std::function<void(TDBEdit *)> &setUp) {
    ahead->SetLookAhead(true);
    for (TDBEdit *e : {own, ahead}) {
      e->setFocusPolicy(Qt::ClickFocus);
      setUp(e);
      shot(e);
    }
  }
  void set(const std::function<void(TDBEdit *)> &change) {
    for (TDBEdit *e : {own, ahead}) change(e);
  }
};

const QColor Yellow(255, 255, 128);

struct Case {
  const char *name;
  QString text;
  QFont font;
  QSize size;
  Qt::Alignment align;
  QColor base, ink;
  bool drawnAhead; // a text too wide scrolls with the cursor: QLineEdit's own
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Where two looks differ, for the failure's message.
std::string difference(const QImage &a, const QImage &b) {
  if (a.size() != b.size()) return "sizes differ";
  QRect where;
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        where |= QRect(x, y, 1, 1);
        ++n;
      }
  return std::to_string(n) + " pixels differ within " + std::to_string(where.x()) + "," + std::to_string(where.y()) +
         " " + std::to_string(where.width()) + "x" + std::to_string(where.height());
}

void checkText(const Case &c) {
  Twins t([&](TDBEdit *e) {
    e->setFont(c.font);
    e->resize(c.size);
    e->setAlignment(c.align);
    colour(e, c.base, c.ink);
    e->setText(QStringLiteral("X"));
  });
  t.set([&](TDBEdit *e) { e->setText(c.text); });
  const QImage own = shot(t.own);
  const QImage ahead = shot(t.ahead);
  EXPECT_EQ(t.ahead->PaintedAhead(), c.drawnAhead);
  EXPECT_FALSE(t.own->PaintedAhead());
  EXPECT_TRUE(own == ahead) << difference(own, ahead);
  // Painted again (an expose) from the same look.
  EXPECT_TRUE(shot(t.ahead) == own);
  EXPECT_EQ(t.ahead->PaintedAhead(), c.drawnAhead);
}

const Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;
const QSize Word(1280, 217);

std::vector<Case> textCases() {
  return {
      Case{"huge", QStringLiteral("KÄÄRME"), font(187), Word, Left, Yellow, Qt::black, true},
      Case{"dots_and_ring", QStringLiteral("ÅÖÄ öäå"), font(187), Word, Qt::AlignCenter, Yellow, Qt::black, true},
      Case{"fitted_smaller", QStringLiteral("LENTOKONEMEKAANIKKO"), font(96), Word, Left, Yellow, Qt::black, true},
      Case{"ampersand", QStringLiteral("&"), font(187), Word, Qt::AlignCenter, Yellow, Qt::black, true},
      Case{"empty", QString(), font(187), Word, Left, Yellow, Qt::black, true},
      Case{"right_top", QStringLiteral("Öljy"), font(60, false), QSize(500, 120), Qt::AlignRight | Qt::AlignTop,
           Qt::white, QColor(0, 0, 128), true},
      Case{"bottom", QStringLiteral("jäätelö"), font(40), QSize(400, 90), Qt::AlignLeft | Qt::AlignBottom,
           QColor(0, 128, 64), QColor(255, 240, 0), true},
      Case{"small_serif", QStringLiteral("Hei, äiti!"), font(11, false, "Serif"), QSize(120, 21), Left, Qt::white,
           Qt::black, true},
      Case{"too_wide", QStringLiteral("KÄÄRMEENLUMOOJA"), font(187), Word, Qt::AlignCenter, Yellow, Qt::black, false}};
}

class LookAhead : public ::testing::TestWithParam<Case> {};

TEST_P(LookAhead, PaintsWhatQLineEditPaints) { checkText(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Texts, LookAhead, ::testing::ValuesIn(textCases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// States the look cannot know of: each paints QLineEdit's own look.
struct Fallback {
  const char *name;
  std::function<void(TDBEdit *)> change;
};

void PrintTo(const Fallback &f, std::ostream *os) { *os << f.name; }

void checkFallback(const Fallback &f) {
  Twins t([](TDBEdit *e) {
    e->setFont(font(120));
    e->resize(900, 160);
    colour(e, Yellow, Qt::black);
    e->setText(QStringLiteral("KISSA"));
  });
  t.window.show();
  t.set([](TDBEdit *e) { e->setText(QStringLiteral("KOIRA")); });
  const QImage before = shot(t.own);
  ASSERT_TRUE(shot(t.ahead) == before) << difference(before, shot(t.ahead));
  ASSERT_TRUE(t.ahead->PaintedAhead());
  // One at a time, each painted at once: the focus goes from one to the other.
  f.change(t.own);
  const QImage own = shot(t.own);
  f.change(t.ahead);
  const QImage ahead = shot(t.ahead);
  EXPECT_FALSE(t.ahead->PaintedAhead());
  EXPECT_TRUE(ahead == own) << difference(own, ahead);
}

std::vector<Fallback> fallbackCases() {
  return {Fallback{"selection", [](TDBEdit *e) { e->setSelection(1, 3); }},
          Fallback{"editable", [](TDBEdit *e) { e->setReadOnly(false); }},
          Fallback{"placeholder",
                   [](TDBEdit *e) {
                     e->setPlaceholderText(QStringLiteral("sana"));
                     e->clear();
                   }},
          // No event tells of it: the look no longer matches.
          Fallback{"alignment", [](TDBEdit *e) { e->setAlignment(Qt::AlignCenter); }},
          Fallback{"style_sheet", [](TDBEdit *e) { e->setStyleSheet(QStringLiteral("color: red")); }},
          Fallback{"gradient_base",
                   [](TDBEdit *e) {
                     QPalette pal = e->palette();
                     QLinearGradient g(0, 0, 0, 100);
                     g.setColorAt(0, Qt::white);
                     g.setColorAt(1, Qt::blue);
                     pal.setBrush(QPalette::Base, g);
                     e->setPalette(pal);
                   }},
          Fallback{"focus", [](TDBEdit *e) {
                     e->window()->activateWindow();
                     e->setFocus();
                     ASSERT_TRUE(testsupport::waitFor([e] { return e->hasFocus(); }));
                   }}};
}

class LookAheadFallback : public ::testing::TestWithParam<Fallback> {};

TEST_P(LookAheadFallback, PaintsQLineEditsOwnLook) { checkFallback(GetParam()); }

INSTANTIATE_TEST_SUITE_P(States, LookAheadFallback, ::testing::ValuesIn(fallbackCases()),
                         [](const ::testing::TestParamInfo<Fallback> &info) { return std::string(info.param.name); });

// QLineEdit places a click by where its last own paint put the text; a centred word drawn
// ahead moved it.
void checkClicks() {
  Twins t([](TDBEdit *e) {
    e->setFont(font(120));
    e->resize(900, 160);
    e->setAlignment(Qt::AlignCenter);
    e->setText(QStringLiteral("A"));
  });
  t.window.show();
  t.set([](TDBEdit *e) { e->setText(QStringLiteral("KISSA")); });
  shot(t.own);
  shot(t.ahead);
  ASSERT_TRUE(t.ahead->PaintedAhead());
  for (int x : {250, 450, 600}) {
    for (TDBEdit *e : {t.own, t.ahead}) {
      const QPointF at(x, 80);
      QMouseEvent press(QEvent::MouseButtonPress, at, e->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(e, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, e->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(e, &release);
    }
    EXPECT_EQ(t.ahead->cursorPosition(), t.own->cursorPosition()) << "x " << x;
  }
}

TEST(LookAheadMouse, ClickLandsOnTheLetterUnderIt) { checkClicks(); }

// The primer paints on X11, where fonts take the screen's settings: the same cases there.
TEST(LookAheadX11, SameUnderAnXServer) {
  const QString missing = testsupport::missingForXServer(false);
  if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString() << " missing";
  testsupport::runUnderXServer(QStringLiteral("LookAheadX11Child.*"), false);
}

TEST(LookAheadX11Child, AllCases) {
  if (qEnvironmentVariableIsEmpty("TAVRI_X11_CHILD")) GTEST_SKIP() << "runs under its own X server only";
  for (const Case &c : textCases()) {
    SCOPED_TRACE(c.name);
    checkText(c);
  }
  for (const Fallback &f : fallbackCases()) {
    SCOPED_TRACE(f.name);
    checkFallback(f);
  }
  checkClicks();
}

} // namespace
