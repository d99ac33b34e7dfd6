// Drag and drop between the controls of one window.
#include "dragdrop.h"
#include "exceptions.h"
#include "testsupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window with a sound source, a picture source and targets that take one kind or both.
struct Window {
  // Declared first because the controls below take its address as their parent; the window then
  // owns and deletes them.
  QWidget w;
  QListWidget *sounds = new QListWidget(&w);
  QLineEdit *picture = new QLineEdit(&w);
  QLineEdit *stranger = new QLineEdit(&w);
  QLineEdit *soundTarget = new QLineEdit(&w);
  QGroupBox *box = new QGroupBox(&w);
  // A child of the box with no drop handler of its own, so it can show what happens when a drag is
  // over a control inside a target.
  QLineEdit *inBox = new QLineEdit(box);
  QTableWidget *grid = new QTableWidget(5, 2, &w);
  // One entry for each drop that reached a handler, in order, written as target<-source@x,y.
  QStringList drops;

  Window() {
    // The names do more than label the records: a drag's data carries the source's object name,
    // and the target's window is searched for it.
    sounds->setObjectName("Sounds");
    picture->setObjectName("Picture");
    stranger->setObjectName("Stranger");
    soundTarget->setObjectName("SoundTarget");
    box->setObjectName("Box");
    grid->setObjectName("Grid");
    w.resize(600, 400);
    sounds->setGeometry(0, 0, 100, 100);
    picture->setGeometry(0, 110, 100, 20);
    stranger->setGeometry(0, 140, 100, 20);
    soundTarget->setGeometry(120, 0, 100, 20);
    box->setGeometry(120, 40, 200, 100);
    // In the box's coordinates this covers x 10 to 89 and y 20 to 39. The point (5,5) therefore
    // hits the box itself, and (15,25) hits this edit.
    inBox->setGeometry(10, 20, 80, 20);
    grid->setGeometry(340, 0, 250, 300);
    auto isSound = [this](QWidget *s) { return s == sounds; };
    auto isAny = [this](QWidget *s) { return s == sounds || s == picture; };
    // The two names go in with one call, and the numbers then fill %3 and %4 in turn.
    auto record = [this](QWidget *t, QWidget *s, QPoint p) {
      drops << QStringLiteral("%1<-%2@%3,%4").arg(t->objectName(), s->objectName()).arg(p.x()).arg(p.y());
    };
    // The first handler decides whether a source is taken, the second receives the drop. The
    // deciding ones here look at the source alone and ignore point and state.
    dragdrop::SetDropTarget(
        soundTarget, [=](QWidget *, QWidget *s, QPoint, dragdrop::TDragState) { return isSound(s); }, record);
    dragdrop::SetDropTarget(
        box, [=](QWidget *, QWidget *s, QPoint, dragdrop::TDragState) { return isAny(s); }, record);
    dragdrop::SetDropTarget(
        grid, [=](QWidget *, QWidget *s, QPoint, dragdrop::TDragState) { return isAny(s); }, record);
    w.show();
  }
};

// Runs pairs of target and source through a simulated drop. The last case has a target that was
// never registered, which must refuse even the sound list.
TEST(DragDrop, TargetsTakeOnlyTheirSources) {
  Window win;
  struct Case {
    QWidget *target;
    QWidget *source;
    bool accepted;
  } cases[] = {
      {win.soundTarget, win.sounds, true},    {win.soundTarget, win.picture, false},
      {win.soundTarget, win.stranger, false}, {win.box, win.sounds, true},
      {win.box, win.picture, true},           {win.box, win.stranger, false},
      {win.grid, win.picture, true},          {win.grid, win.stranger, false},
      {win.stranger, win.sounds, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target->objectName().toStdString() + " <- " + c.source->objectName().toStdString());
    EXPECT_EQ(dragdrop::SimulateDrop(c.target, c.source, QPoint(5, 5)), c.accepted);
  }
  // Four of the nine cases are accepted, so exactly four records show that a refused drop never
  // reaches the drop handler.
  EXPECT_EQ(win.drops.size(), 4);
  EXPECT_EQ(win.drops.first(), QStringLiteral("SoundTarget<-Sounds@5,5"));
}

TEST(DragDrop, PointsAreInTheTargetsCoordinates) {
  Window win;
  // Over the grid's cells (its viewport) and over its header the grid itself takes it.
  const int header = win.grid->horizontalHeader()->height();
  // The cells belong to the viewport, a child of the grid, yet the recorded point must count from
  // the grid's own corner, header included.
  ASSERT_TRUE(dragdrop::SimulateDrop(win.grid, win.sounds, QPoint(40, header + 30)));
  ASSERT_TRUE(dragdrop::SimulateDrop(win.grid, win.sounds, QPoint(40, 3)));
  // On the group box itself it takes it; on the edit inside it the edit refuses.
  ASSERT_TRUE(dragdrop::SimulateDrop(win.box, win.picture, QPoint(150, 60)));
  // Refused by the edit, and not passed on to the box around it, although the box would take a
  // picture.
  EXPECT_FALSE(dragdrop::SimulateDrop(win.box, win.picture, QPoint(15, 25)));
  EXPECT_EQ(win.drops, (QStringList{QStringLiteral("Grid<-Sounds@40,%1").arg(header + 30), "Grid<-Sounds@40,3",
                                    "Box<-Picture@150,60"}));
}

TEST(DragDrop, ForeignDragsAreRefused) {
  Window win;
  auto refused = [&](QMimeData *data) {
    // The event does not take over the data, so it is freed here once the event has been handled.
    std::unique_ptr<QMimeData> owner(data);
    QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(win.soundTarget, &e);
    return !e.isAccepted();
  };
  // Another process naming the same control, a name not in the window, and plain text.
  auto *other = new QMimeData;
  // The data is a process id, a line break and the object name. Here only the process id is wrong,
  // in the next case only the name.
  other->setData(dragdrop::MimeType, "1\nSounds");
  EXPECT_TRUE(refused(other));
  auto *missing = new QMimeData;
  missing->setData(dragdrop::MimeType, QByteArray::number(qint64(getpid())) + "\nNobody");
  EXPECT_TRUE(refused(missing));
  auto *text = new QMimeData;
  text->setText("Sounds");
  EXPECT_TRUE(refused(text));
  // Our own drag of the sound list is taken.
  EXPECT_FALSE(refused(dragdrop::MakeMimeData(win.sounds)));
  // Only enter events were sent, so even the accepted drag leaves no drop behind.
  EXPECT_TRUE(win.drops.isEmpty());
}

TEST(DragDrop, HandlerErrorsAreShownAndRefuse) {
  Window win;
  dragdrop::SetDropTarget(
      win.stranger, [](QWidget *, QWidget *, QPoint, dragdrop::TDragState) -> bool { throw Exception("ei käy"); },
      nullptr);
  // Empties the list of errors first, so that the check below sees only what the handler threw.
  testsupport::takeErrors();
  EXPECT_FALSE(dragdrop::WouldAccept(win.stranger, win.sounds, QPoint()));
  EXPECT_EQ(testsupport::takeErrors(), QStringList{QString::fromUtf8("ei käy")});
}

TEST(DragDrop, AutoDragIsPerControl) {
  Window win;
  EXPECT_FALSE(dragdrop::AutoDrag(win.sounds));
  dragdrop::SetAutoDrag(win.sounds);
  // Switched on twice and off once, it must end up off: the setting is a flag and does not count
  // calls.
  dragdrop::SetAutoDrag(win.sounds);
  EXPECT_TRUE(dragdrop::AutoDrag(win.sounds));
  dragdrop::SetAutoDrag(win.sounds, false);
  EXPECT_FALSE(dragdrop::AutoDrag(win.sounds));
}

} // namespace
