// The primer's child mode: the whole screen is the child's, every input is answered
// kindly, and only a grown-up who can add two numbers gets out.
#include "tavuri.h"

#include "application.h"
#include "childmode.h"
#include "childwidgets.h"
#include "ali.h"
#include "database.h"
#include "dbcontrols.h"
#include "mediaplayer.h"
#include "maskedit.h"
#include "edit.h"
#include "keyboardgrab.h"
#include "keypreview.h"
#include "notebook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QShortcut>

namespace {

// Andika tells capital I, small l and the digit 1 apart, and draws a and g as children
// learn to write them.
const QString ChildFontFamily = QStringLiteral("Andika");

// The design's screen height: the child screen scales from it.
constexpr int DesignScreenHeight = 768;

} // namespace

void TFormTavuri::BuildChildControls() {
  LetterStrip = new TLetterStrip(this);
  LetterStrip->hide();
  LetterStrip->OnLetter = [this](unsigned char key) {
    unsigned char k = key;
    FormKeyPress(LetterStrip, k);
  };
  Reward = new TRewardOverlay(PanelImage);
  GrownUpGate = new TGrownUpGate(this);
  GrownUpGate->OnClosed = [this] {
    KeyPreview->SetKeyPreview(TabbedNotebookOhjaimet->PageIndex() != 1);
    setFocus();
  };
  GrownUpGate->OnOptions = [this] {
    GrownUpGate->OnClosed();
    PanelOhjaimet->setGeometry(0, 0, std::min(width(), 342), std::min(height(), 177));
    PanelOhjaimet->show();
    PanelOhjaimet->raise();
    ButtonOptiotClick(this);
  };
  GrownUpGate->OnLeaveChildMode = [this] {
    GrownUpGate->OnClosed();
    SetChecked(CheckBoxLapsitila, false);
  };
  GrownUpGate->OnCloseProgram = [this] { CloseProgram(); };
  m_grownUpKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q), this);
  m_grownUpKey->setContext(Qt::ApplicationShortcut);
  m_grownUpKey->setEnabled(false);
  Bind(m_grownUpKey, &QShortcut::activated, this, [this] { OpenGrownUpGate(); });
  new TCornerHold(this, [this] {
    if (m_childMode) OpenGrownUpGate();
  });
  m_keyboardGrab = new TKeyboardGrab(this);
  // A tap on the word says it again in child mode.
  DBEditSana->installEventFilter(this);
  BuildProgressControls();
}

void TFormTavuri::OpenGrownUpGate() {
  if (!m_childMode || GrownUpGate->IsOpen()) return;
  // The answer is typed into the gate, not drawn as letters.
  KeyPreview->SetKeyPreview(false);
  GrownUpGate->SetNotice(GrownUpNotice());
  GrownUpGate->Open(Random);
}

void TFormTavuri::CloseProgram() {
  m_closeAllowed = true;
  close();
  m_closeAllowed = false;
}

void TFormTavuri::CheckBoxLapsitilaClick(QObject *) {
  if (CheckBoxLapsitila->isChecked()) {
    m_childModeUsed = true;
    EnterChildMode();
  } else {
    LeaveChildMode();
  }
}

void TFormTavuri::EnterChildMode() {
  if (m_childMode) return;
  m_childMode = true;
  m_altF4->setEnabled(false);
  m_grownUpKey->setEnabled(true);
  LetterStrip->SetLetters(childmode::StripLetters(EditArvottavat->Text()));
  QFont strip(ChildFontFamily);
  strip.setBold(true);
  LetterStrip->SetLetterFont(strip);
  LetterStrip->show();
  ButtonOptiot->hide();
  PanelOhjaimet->hide();
  DBEditSana->setAlignment(Qt::AlignCenter);
  TabbedNotebookOhjaimet->SetPageIndex(0);
  KeyPreview->SetKeyPreview(true);
  // Full screen: no title bar, no border buttons, above the panels and docks.
  setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | Qt::WindowFullScreen);
  ArrangeControls();
  m_keyboardGrab->Grab();
  setFocus();
  ChoosePlayer();
}

void TFormTavuri::LeaveChildMode() {
  if (!m_childMode) return;
  m_childMode = false;
  m_keyboardGrab->Release();
  m_altF4->setEnabled(true);
  m_grownUpKey->setEnabled(false);
  GrownUpGate->hide();
  HideProgressControls();
  LetterStrip->hide();
  ButtonOptiot->show();
  PanelOhjaimet->show();
  DBEditSana->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  TabbedNotebookOhjaimet->setVisible(CheckBoxTietokanta->isChecked());
  ArrangeLetterButtons(false);
  DBEditSana->resize(DBEditSana->width(), m_panelSanaHeight);
  setWindowState((windowState() & ~Qt::WindowFullScreen) | Qt::WindowMaximized);
  ArrangeControls();
  FitWord();
}

int TFormTavuri::ChildScale(int pixels) const { return std::max(1, pixels * height() / DesignScreenHeight); }

QFont TFormTavuri::WordFont() const {
  if (!m_childMode) return m_wordFont;
  QFont f(ChildFontFamily);
  f.setBold(true);
  f.setPixelSize(ChildScale(QFontInfo(m_wordFont).pixelSize()));
  return f;
}

void TFormTavuri::ArrangeChildScreen() {
  const int w = width(), h = height();
  // The grown-up may have changed the letters that may be drawn.
  LetterStrip->SetLetters(childmode::StripLetters(EditArvottavat->Text()));
  const int stripH = std::clamp(h / 9, 56, 240);
  const int sanaH = std::min(QFontMetrics(WordFont()).height() + 8, h / 3);
  const int topH = std::max(0, h - stripH - sanaH);
  LetterStrip->setGeometry(0, h - stripH, w, stripH);
  PanelSana->setGeometry(0, topH, w, sanaH);
  DBEditSana->setGeometry(0, 0, w, sanaH);
  PanelMuut->setGeometry(0, 0, w, topH);
  // The picture takes what a 4:3 picture fills at the panel's height, the letters the
  // rest: both grow with the screen.
  const int leftW = std::clamp(w - topH * 4 / 3, w / 4, w / 2);
  PanelTiedot->setGeometry(0, 0, leftW, topH);
  PanelOhjaimet->hide();
  PanelNappulat->setGeometry(0, 0, leftW, topH);
  PanelImage->setGeometry(leftW, 0, std::max(0, w - leftW), topH);
  ArrangeLetterButtons(true);
  FitWord();
  ArrangeProgressControls();
}

void TFormTavuri::ArrangeLetterButtons(bool child) {
  if (!child) {
    // The design's two buttons, as the window was laid out.
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(147);
    f.setBold(true);
    ButtonIsona->setGeometry(8, 8, 161, 177);
    ButtonPienena->setGeometry(8 + 161 + 4, 8, 161, 177);
    for (QPushButton *b : {ButtonIsona, ButtonPienena}) b->setFont(f);
    return;
  }
  const int w = PanelNappulat->width(), h = PanelNappulat->height();
  const int gap = std::max(4, w / 40);
  // Side by side or one above the other, whichever gives the larger letters.
  const auto glyph = [](int bw, int bh) { return std::min(bh * 9 / 10, bw * 11 / 10); };
  const int sideW = (w - 3 * gap) / 2, sideH = h - 2 * gap;
  const int stackW = w - 2 * gap, stackH = (h - 3 * gap) / 2;
  const bool stacked = glyph(stackW, stackH) > glyph(sideW, sideH);
  const int bw = stacked ? stackW : sideW;
  const int bh = stacked ? stackH : sideH;
  ButtonIsona->setGeometry(gap, gap, bw, bh);
  if (stacked)
    ButtonPienena->setGeometry(gap, 2 * gap + bh, bw, bh);
  else
    ButtonPienena->setGeometry(2 * gap + bw, gap, bw, bh);
  QFont f(ChildFontFamily);
  f.setBold(true);
  f.setPixelSize(std::max(12, glyph(bw, bh)));
  for (QPushButton *b : {ButtonIsona, ButtonPienena}) b->setFont(f);
}

void TFormTavuri::SayAgain() {
  if (MediaPlayerWav->Mode() == TMPModes::mpPlaying &&
      drill::KeyBlocked(MaskEditEsto->Text(), TimeOfDay(), LastDrawTime))
    return;
  LastDrawTime = TimeOfDay();
  MediaPlayerWav->Close();
  PlayWav(FieldText(QueryTavuriAani), MediaPlayerWav);
}

bool TFormTavuri::DrawOrKeep(unsigned char Key) {
  const auto cond = drill::LetterCondition(Key, EditArvottavat->Text());
  if (!cond) return false;
  const QStringList before = QueryTavuri->SQL();
  const bool wasOpen = QueryTavuri->Active();
  const int row = QueryTavuri->RecNo();
  if (DrawRow(Key, *cond)) {
    PrepareFirstView();
    return true;
  }
  // Rare (a letter the content lacks): its one statement is paid again to put the entry
  // back, on the row it was, so that the usual key runs the statement once.
  QueryTavuri->Close();
  QueryTavuri->SQL() = before;
  if (wasOpen) {
    OpenOnContent(QueryTavuri);
    if (row > 1) QueryTavuri->MoveBy(row - 1);
  }
  return false;
}
