// The progress view, the list of children and the child's start screen, offscreen.
#include "childrenpanel.h"
#include "exceptions.h"
#include "progressview.h"
#include "testsupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace results;
using testsupport::TempDir;

namespace {

struct Store {
  // Members are destroyed in reverse order, so with tmp first the store is gone before the folder
  // that holds its file.
  TempDir tmp;
  TResultsStore store;
  Store() { EXPECT_TRUE(store.Open(tmp.path(QStringLiteral("tulokset.db")))); }
  void answer(qint64 child, const char *letter, const char *key) {
    const QString l = QString::fromUtf8(letter), k = QString::fromUtf8(key);
    // Whether the answer is right is worked out from the key: "ä" in capitals equals "Ä" and is
    // right, "p" for "B" is wrong. The letter must therefore be given as a capital.
    store.Record(NewResult(child, Mode::Quiz, l, k, k.toUpper() == l, 900));
  }
};

QColor centreOfTileEdge(const QImage &shot, const QRect &tile) {
  // Just inside the top edge, clear of the letter and the rounded corners.
  return shot.pixelColor(tile.center().x(), tile.top() + 3);
}

// The event goes straight to the widget, whatever has the focus, and no release follows.
void key(QWidget *w, int k) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
}

// Only the press is sent, so what is tested must act on the press without waiting for a release.
void tap(QWidget *w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
}

} // namespace

TEST(ProgressView, TilesShowEachLettersColour) {
  Store s;
  const qint64 aino = *s.store.AddChild(QStringLiteral("Aino"), QString());
  // One letter for each colour: B three times wrong, A three times right, Ä once each way, and Ö
  // left without an answer.
  for (int i = 0; i < 3; ++i) s.answer(aino, "B", "p");
  for (int i = 0; i < 3; ++i) s.answer(aino, "A", "a");
  s.answer(aino, "Ä", "a");
  s.answer(aino, "Ä", "ä");
  s.store.Flush();

  TProgressPanel panel(s.store);
  panel.resize(1000, 700);
  panel.Choose(aino);
  panel.show();
  const QImage shot = panel.View()->grab().toImage();
  const auto colourOf = [&](QChar letter) {
    // A letter's place in the alphabet is also the number of its tile, so a change in the order of
    // one must be made in the other.
    return centreOfTileEdge(shot, panel.View()->TileRect(int(progress::Alphabet().indexOf(letter))));
  };
  EXPECT_EQ(colourOf(u'B'), TProgressView::ColourOf(progress::Accuracy::MostlyWrong));
  EXPECT_EQ(colourOf(u'A'), TProgressView::ColourOf(progress::Accuracy::MostlyRight));
  EXPECT_EQ(colourOf(u'Ä'), TProgressView::ColourOf(progress::Accuracy::Mixed));
  EXPECT_EQ(colourOf(u'Ö'), TProgressView::ColourOf(progress::Accuracy::NotTried));
  // Every tile lies inside the view, apart from the others.
  for (int i = 0; i < 29; ++i) {
    EXPECT_TRUE(panel.View()->rect().contains(panel.View()->TileRect(i)));
    // Each tile is compared with the one before it, and the first has none.
    if (i) {
      EXPECT_FALSE(panel.View()->TileRect(i).intersects(panel.View()->TileRect(i - 1)));
    }
  }
  // B was taken for p three times and Ä for a once, so the more frequent confusion has to come
  // first.
  EXPECT_EQ(panel.View()->Summary().Confusions.front().Asked, QStringLiteral("B"));

  // Another child's view is their own.
  const qint64 eero = *s.store.AddChild(QStringLiteral("Eero"), QString());
  // Eero was added after the panel was made, so the panel has to read the children again before he
  // can be chosen.
  panel.Reload();
  panel.Choose(eero);
  EXPECT_EQ(panel.View()->Summary().QuizAnswers, 0);
  panel.Choose(TProgressPanel::AllChildren);
  // Three for B, three for A and two for Ä, all of them Aino's.
  EXPECT_EQ(panel.View()->Summary().QuizAnswers, 8);
}

TEST(ProgressView, ExportsTheChosenChildOrEveryone) {
  Store s;
  const qint64 aino = *s.store.AddChild(QStringLiteral("Aino"), QString());
  const qint64 eero = *s.store.AddChild(QStringLiteral("Eero"), QString());
  s.answer(aino, "A", "a");
  s.answer(eero, "B", "b");
  s.answer(eero, "C", "k");
  TProgressPanel panel(s.store);
  QString asked;
  // No extension here: the export has to add .csv, and the file is read back under that name. The
  // later path has one already and must not get a second.
  QString path = s.tmp.path(QStringLiteral("vienti"));
  // Takes the place of the file dialog. It returns path as it is at the time of the call, so the
  // test steers later exports by changing the variable.
  panel.AskPath = [&](const QString &suggested) {
    asked = suggested;
    return path;
  };
  // A fixed day makes the suggested file name predictable.
  panel.Today = [] { return QDate(2026, 12, 21); };
  panel.Choose(eero);
  panel.ExportButton()->click();
  EXPECT_EQ(asked, QStringLiteral("tulokset-Eero-2026-12-21.csv"));
  // Each line ends in CRLF, so the split leaves an empty piece after the last one: a header and
  // two rows give four.
  const QStringList lines =
      QString::fromUtf8(testsupport::readFile(path + QStringLiteral(".csv"))).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 4); // the header, two rows and the end
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Eero;"))) << lines[1].toStdString();
  // C answered with k is wrong, which the file gives as 0.
  EXPECT_TRUE(lines[2].contains(QStringLiteral(";kysely;C;k;0;"))) << lines[2].toStdString();
  EXPECT_TRUE(panel.Message()->text().contains(QStringLiteral("2 tulosta"))) << panel.Message()->text().toStdString();

  panel.Choose(TProgressPanel::AllChildren);
  path = s.tmp.path(QStringLiteral("kaikki.csv"));
  panel.ExportButton()->click();
  // The header and the three answers of both children, counted by their line ends.
  EXPECT_EQ(QString::fromUtf8(testsupport::readFile(path)).count(QStringLiteral("\r\n")), 4);
  // A cancelled dialog writes nothing.
  path.clear();
  panel.ExportButton()->click();

  // Nothing of a name reaches the file name but letters and digits.
  EXPECT_EQ(TProgressPanel::SuggestedFileName(QStringLiteral("../Äijä /x"), QDate(2026, 1, 2)),
            QStringLiteral("tulokset-___Äijä__x-2026-01-02.csv"));
}

TEST(ChildrenPanel, AddRenameAndRemoveKeepingOrDroppingResults) {
  Store s;
  TChildrenPanel panel(s.store);
  int changes = 0;
  panel.OnChanged = [&] { ++changes; };
  panel.SetPictures({QStringLiteral("kissa"), QStringLiteral("koira")}, [](const QString &) {
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    return img;
  });
  // The two pictures and, at index 0, the choice of none, so a picture's index in the box is one
  // more than in the list given.
  ASSERT_EQ(panel.PictureBox()->count(), 3);

  // A name is needed.
  panel.NameEdit()->setText(QStringLiteral("   "));
  panel.Button(QStringLiteral("ButtonLisaa"))->click();
  EXPECT_EQ(panel.Message()->text(), QStringLiteral("Kirjoita lapsen nimi."));
  EXPECT_TRUE(s.store.Children().empty());

  panel.NameEdit()->setText(QStringLiteral(" Aino "));
  panel.PictureBox()->setCurrentIndex(1);
  panel.Button(QStringLiteral("ButtonLisaa"))->click();
  panel.NameEdit()->setText(QStringLiteral("Eero"));
  panel.PictureBox()->setCurrentIndex(0);
  panel.Button(QStringLiteral("ButtonLisaa"))->click();
  // A copy taken now: the ids in it are still needed below to look for results after the children
  // themselves are gone.
  auto kids = s.store.Children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0].Name, QStringLiteral("Aino"));
  EXPECT_EQ(kids[0].Picture, QStringLiteral("kissa"));
  EXPECT_EQ(kids[1].Picture, QString());
  EXPECT_EQ(panel.List()->count(), 2);
  EXPECT_FALSE(panel.List()->item(0)->icon().isNull());

  // Choosing a child shows their name and picture to change.
  panel.List()->setCurrentRow(0);
  EXPECT_EQ(panel.NameEdit()->text(), QStringLiteral("Aino"));
  EXPECT_EQ(panel.PictureBox()->currentText(), QStringLiteral("kissa"));
  panel.NameEdit()->setText(QStringLiteral("Aino K."));
  panel.PictureBox()->setCurrentIndex(2);
  panel.Button(QStringLiteral("ButtonMuuta"))->click();
  EXPECT_EQ(s.store.Children()[0], (Child{kids[0].Id, QStringLiteral("Aino K."), QStringLiteral("koira")}));

  s.answer(kids[0].Id, "A", "a");
  s.answer(kids[1].Id, "A", "a");
  s.store.Flush();
  // Removing asks; cancelling keeps the child.
  panel.List()->setCurrentRow(0);
  panel.Button(QStringLiteral("ButtonPoista"))->click();
  ASSERT_TRUE(panel.Asking());
  panel.Button(QStringLiteral("ButtonPeruuta"))->click();
  EXPECT_FALSE(panel.Asking());
  EXPECT_EQ(s.store.Children().size(), 2u);

  // Cancelling left the same row chosen, so the button can be pressed again without choosing Aino
  // anew.
  panel.Button(QStringLiteral("ButtonPoista"))->click();
  panel.Button(QStringLiteral("ButtonSailytaTulokset"))->click();
  EXPECT_EQ(s.store.Children().size(), 1u);
  // The child is gone from the list, but their result can still be found by the old id.
  EXPECT_EQ(s.store.ResultsOf(kids[0].Id).size(), 1u);

  // With Aino removed, Eero has moved up to row 0. This time the results go with the child.
  panel.List()->setCurrentRow(0);
  panel.Button(QStringLiteral("ButtonPoista"))->click();
  panel.Button(QStringLiteral("ButtonPoistaTulokset"))->click();
  EXPECT_TRUE(s.store.Children().empty());
  EXPECT_TRUE(s.store.ResultsOf(kids[1].Id).empty());
  EXPECT_EQ(panel.List()->count(), 0);
  // Two added, one changed and two removed. The name of spaces and the cancelled removal changed
  // nothing and must not be reported.
  EXPECT_EQ(changes, 5);
}

TEST(ChildrenPanel, AStoreThatKeepsNothingSaysSo) {
  TempDir tmp;
  testsupport::writeFile(tmp.path(QStringLiteral("tulokset.db")), QByteArray(4096, 'x'));
  TResultsStore store;
  // Opening fails on a file that is no database, yet the store must remain usable enough for the
  // panel to be built on it and to explain why the child cannot be added.
  store.Open(tmp.path(QStringLiteral("tulokset.db")));
  TChildrenPanel panel(store);
  panel.NameEdit()->setText(QStringLiteral("Aino"));
  panel.Button(QStringLiteral("ButtonLisaa"))->click();
  EXPECT_TRUE(panel.Message()->text().startsWith(QStringLiteral("Tuloksia ei tallenneta")))
      << panel.Message()->text().toStdString();
}

TEST(ChildrenPanel, TheServersRefusalIsTheMessage) {
  // A school's pupil machine: the server refuses each change of the list and says why.
  struct Refusing : TChildrenServer {
    std::vector<Child> List() override { return {}; }
    qint64 Add(const QString &, const QString &) override { throw EDatabaseError(QStringLiteral("Ei lisätä.")); }
    void Update(const Child &) override { throw EDatabaseError(QStringLiteral("Ei muuteta.")); }
    void Remove(qint64, bool) override { throw EDatabaseError(QStringLiteral("Ei poisteta.")); }
  };
  Store s;
  // Added before the server is set, since afterwards the same call would be refused.
  const qint64 aino = *s.store.AddChild(QStringLiteral("Aino"), QString());
  s.store.SetSchool(std::make_shared<Refusing>());
  TChildrenPanel panel(s.store);
  panel.Reload();
  panel.NameEdit()->setText(QStringLiteral("Eero"));
  panel.Button(QStringLiteral("ButtonLisaa"))->click();
  EXPECT_EQ(panel.Message()->text(), QStringLiteral("Ei lisätä."));
  panel.List()->setCurrentRow(0);
  panel.NameEdit()->setText(QStringLiteral("Aino K."));
  panel.Button(QStringLiteral("ButtonMuuta"))->click();
  EXPECT_EQ(panel.Message()->text(), QStringLiteral("Ei muuteta."));
  // The first button just asks, so the refusal is expected after the answer is given. The row
  // chosen above still says who is meant.
  panel.Button(QStringLiteral("ButtonPoista"))->click();
  panel.Button(QStringLiteral("ButtonPoistaTulokset"))->click();
  EXPECT_EQ(panel.Message()->text(), QStringLiteral("Ei poisteta."));
  // Neither Eero nor the new name got into the list, and Aino is still there: a change the server
  // refuses must leave no trace in the store.
  EXPECT_EQ(s.store.Children(), (std::vector<Child>{{aino, QStringLiteral("Aino"), QString()}}));
}

TEST(ChildChooser, ArrowsEnterOrATapChooseWhoPlays) {
  TChildChooser chooser;
  chooser.resize(1024, 600);
  chooser.SetChildren({{1, QStringLiteral("Aino"), QString()},
                       {2, QStringLiteral("Eero"), QString()},
                       {3, QStringLiteral("Iida"), QString()}},
                      nullptr);
  chooser.show();
  std::vector<qint64> chosen;
  chooser.OnChosen = [&](const Child &c) { chosen.push_back(c.Id); };
  // The first tile is current at the start, so one step to the right is Eero. Choosing does not
  // move the position back, and the next step goes on from there to Iida.
  key(&chooser, Qt::Key_Right);
  key(&chooser, Qt::Key_Return);
  key(&chooser, Qt::Key_Right);
  key(&chooser, Qt::Key_Right); // stays on the last
  // Key_Return above is the main key and Key_Enter the one on the number pad; both must choose.
  key(&chooser, Qt::Key_Enter);
  key(&chooser, Qt::Key_A); // a letter chooses nobody
  tap(&chooser, chooser.TileRect(0).center());
  // Eero by Return, Iida by Enter and Aino by the tap, which works wherever the arrows have
  // stopped.
  EXPECT_EQ(chosen, (std::vector<qint64>{2, 3, 1}));
  // Tiles are inside the screen and apart.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(chooser.rect().contains(chooser.TileRect(i)));
  EXPECT_FALSE(chooser.TileRect(0).intersects(chooser.TileRect(1)));
}
