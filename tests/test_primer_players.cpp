// Who plays in the child mode: the start screen of the children, the corner button back
// to it, and the grown-ups' "Lapset" and "Edistyminen" over the child's screen.
#include "test_primer_fixture.h"

#include "childrenpanel.h"
#include "childwidgets.h"
#include "cp1252.h"
#include "keypreview.h"
#include "progressview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

using namespace primertest;
using testsupport::takeErrors;

namespace {

// Sends the key straight to the widget, whether or not it has the focus, and returns when it has
// been handled.
void press(QWidget *w, int k) {
  QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

// Two entries with different letters: whichever is drawn, the other letter is a wrong answer that
// is known beforehand.
QVector<Row> rows() { return {{"K", 1, "kissa", "kissa", "kissa"}, {"A", 1, "auto", "auto", "auto"}}; }

} // namespace

class Players : public Primer {
protected:
  // The children listed before the primer starts.
  void start(const QStringList &children, bool childMode = true) {
    makeContent(rows());
    // The store lives only in this block, so it is closed before the form opens the same file. The
    // ids are kept in the order of the names, and ids[1] is the second child.
    if (!children.isEmpty()) {
      results::TResultsStore store;
      ASSERT_TRUE(store.Open(path("tulokset.db")));
      for (const QString &c : children) ids.push_back(*store.AddChild(c, QStringLiteral("kissa")));
    }
    // Without child mode the settings file is empty, and everything takes its default.
    writeFile(path("tavri.ini"), childMode ? "[Options]\r\nLapsitila=1\r\n" : "");
    makeForm();
    form->show();
    ASSERT_TRUE(testsupport::waitFor([&] { return form->isVisible(); }));
  }
  // Answers the gate as a grown-up would, with the value of the sum it is showing. The sum must be
  // read after the gate is opened.
  void openMenu() {
    form->OpenGrownUpGate();
    form->GrownUpGate->Answer()->setText(QString::number(form->GrownUpGate->CurrentSum().Value()));
    form->GrownUpGate->Submit();
    ASSERT_TRUE(form->GrownUpGate->MenuShown());
  }
  void menu(const char *name) {
    openMenu();
    form->GrownUpGate->findChild<QPushButton *>(QString::fromLatin1(name))->click();
  }
  // The quiz switch comes first: changing it loads a whole profile of switches, which could turn
  // the sounds on again if they had been cleared before it. Closing the player ends what may be
  // sounding already.
  void quizWithoutSounds() {
    form->SetChecked(form->CheckBoxValilyontiArpoo, true);
    for (QCheckBox *c : {form->CheckBoxKysymys, form->CheckBoxHyva, form->CheckBoxAani, form->CheckBoxAani2})
      c->setChecked(false);
    form->MediaPlayerWav->Close();
  }
  std::vector<qint64> ids;
};

TEST_F(Players, OneChildOrNoneIsNeverAsked) {
  struct Case {
    QStringList children;
    bool childMode;
    bool first; // the first child plays, else anonymous
  };
  // No children gives the anonymous player, a single child plays without being asked, and two
  // children without child mode leave the player anonymous too.
  const Case cases[] = {{{}, true, false}, {{"Aino"}, true, true}, {{"Aino", "Eero"}, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.children.join(',').toStdString() + (c.childMode ? " child mode" : ""));
    // start() adds to both the ids and the database, so a case would otherwise inherit the
    // children of the one before.
    ids.clear();
    QFile::remove(path("tulokset.db"));
    start(c.children, c.childMode);
    EXPECT_FALSE(form->ChildChooser->isVisible());
    EXPECT_FALSE(form->ButtonVaihdaLapsi->isVisible());
    EXPECT_EQ(form->Records.Child(), c.first ? ids.front() : results::Anonymous);
    closeAndDestroy();
  }
}

TEST_F(Players, TheSecondChildChosenOnTheStartScreenPlaysAndGoesBackByTheCorner) {
  start({"Aino", "Eero"});
  ASSERT_TRUE(form->ChildChooser->isVisible());
  EXPECT_EQ(form->ChildChooser->geometry(), form->rect());
  // Keys choose here; they draw nothing.
  key('k');
  // The first tile is the current one at the start, so one step to the right reaches the second
  // child and Return takes it.
  press(form->ChildChooser, Qt::Key_Right);
  press(form->ChildChooser, Qt::Key_Return);
  EXPECT_FALSE(form->ChildChooser->isVisible());
  EXPECT_EQ(form->Records.Child(), ids[1]);
  EXPECT_TRUE(form->KeyPreview->KeyPreview());
  ASSERT_TRUE(form->ButtonVaihdaLapsi->isVisible());
  EXPECT_FALSE(form->ButtonVaihdaLapsi->icon().isNull());

  quizWithoutSounds();
  // Space draws a question. The answer is then picked to be the wrong one of the two letters, so
  // that the stored result has a known value.
  key(' ');
  const QString letter = form->QueryTavuriKirjain->AsString();
  key(letter == "K" ? 'a' : 'k');
  // Flushed so that the answer just given is in the store when it is read back.
  form->Records.Store().Flush();
  const auto kept = form->Records.Store().ResultsOf(ids[1]);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Right, std::optional<bool>(false));

  form->ButtonVaihdaLapsi->click();
  EXPECT_TRUE(form->ChildChooser->isVisible());
  // While the children are on view, the form must not take keys ahead of them, or choosing a child
  // would also work the drill.
  EXPECT_FALSE(form->KeyPreview->KeyPreview());
  // The first child is taken by touch this time. The press alone chooses; no release is sent.
  const QPoint at = form->ChildChooser->TileRect(0).center();
  QMouseEvent tap(QEvent::MouseButtonPress, at, form->ChildChooser->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(form->ChildChooser, &tap);
  EXPECT_EQ(form->Records.Child(), ids[0]);
  EXPECT_FALSE(form->ChildChooser->isVisible());
  EXPECT_TRUE(takeErrors().isEmpty());
}

// Follows one evening of use in a single form: children are added, one of them plays, the progress
// is looked at, and that child is removed. Each part relies on the state left by the one before.
TEST_F(Players, TheGrownUpsMenuListsChildrenAndShowsProgress) {
  start({});
  menu("GateChildren");
  ASSERT_TRUE(form->ChildrenPanel->isVisible());
  EXPECT_FALSE(form->KeyPreview->KeyPreview()) << "names are typed, not drawn";
  // The content's pictures to choose from.
  EXPECT_EQ(form->ChildrenPanel->PictureBox()->count(), 3);
  for (const char *name : {"Aino", "Eero"}) {
    form->ChildrenPanel->NameEdit()->setText(QString::fromLatin1(name));
    form->ChildrenPanel->Button(QStringLiteral("ButtonLisaa"))->click();
  }
  form->ChildrenPanel->Button(QStringLiteral("ButtonValmis"))->click();
  // Two children now: the start screen asks who plays.
  EXPECT_FALSE(form->ChildrenPanel->isVisible());
  ASSERT_TRUE(form->ChildChooser->isVisible());
  // Return with no step before it takes the first tile, the child that was added first.
  press(form->ChildChooser, Qt::Key_Return);
  const qint64 aino = form->Records.Child();
  EXPECT_NE(aino, results::Anonymous);

  quizWithoutSounds();
  for (int i = 0; i < 2; ++i) {
    // Both answers are wrong, so the question is marked as answered by hand and each round starts
    // with a new draw.
    form->Quiz.Answered = true;
    key(' ');
    const QString letter = form->QueryTavuriKirjain->AsString();
    key(letter == "K" ? 'a' : 'k');
  }
  EXPECT_TRUE(form->ButtonVaihdaLapsi->isVisible());
  menu("GateProgress");
  ASSERT_TRUE(form->ProgressPanel->isVisible());
  EXPECT_FALSE(form->ButtonVaihdaLapsi->isVisible()) << "the child's corner is no part of the grown-ups' panel";
  EXPECT_EQ(form->ProgressPanel->Chosen(), aino);
  // The two wrong answers above count as quiz answers, and they belong to the child shown.
  EXPECT_EQ(form->ProgressPanel->View()->Summary().QuizAnswers, 2);
  form->ProgressPanel->findChild<QPushButton *>(QStringLiteral("ButtonSulje"))->click();
  EXPECT_FALSE(form->ProgressPanel->isVisible());
  EXPECT_TRUE(form->KeyPreview->KeyPreview());

  // Removing the child playing sends the others back to the start screen... or, with one
  // left, that child plays.
  menu("GateChildren");
  // Row 0 is the child now playing. Removing it must not leave the form recording under an id that
  // is no longer listed.
  form->ChildrenPanel->List()->setCurrentRow(0);
  form->ChildrenPanel->Button(QStringLiteral("ButtonPoista"))->click();
  form->ChildrenPanel->Button(QStringLiteral("ButtonSailytaTulokset"))->click();
  form->ChildrenPanel->Button(QStringLiteral("ButtonValmis"))->click();
  EXPECT_FALSE(form->ChildChooser->isVisible());
  EXPECT_NE(form->Records.Child(), aino);
  // With one child left there is nobody to change to, so the corner button goes as well.
  EXPECT_FALSE(form->ButtonVaihdaLapsi->isVisible());
}

TEST_F(Players, TheMenuSaysWhenResultsAreNotKept) {
  // Bytes that are no database, written before the start. With an empty list of children start()
  // does not open the store itself, so the form is the first to meet the damaged file.
  writeFile(path("tulokset.db"), QByteArray(4096, 'x'));
  start({});
  openMenu();
  auto *notice = form->GrownUpGate->findChild<QLabel *>(QStringLiteral("GateNotice"));
  ASSERT_NE(notice, nullptr);
  // isVisibleTo asks about the label within the gate, whatever the state of the windows around it.
  EXPECT_TRUE(notice->isVisibleTo(form->GrownUpGate));
  EXPECT_TRUE(notice->text().contains(QStringLiteral("vioittunut"))) << notice->text().toStdString();
}
