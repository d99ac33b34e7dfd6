/*
 * Lets widgets of one window be dragged onto each other over Qt's drag and drop, with the dragged
 * widget named in the MIME data by process id and object name. An event filter on a source turns a
 * left-button pull into a blocking drag; a filter on a target turns the widget back from that
 * data, asks the over handler, and on a drop calls the drop handler. Filters are children of their
 * widget, so they end with it, and a shared table maps targets and their viewports to filters so
 * that acceptance can be queried or a drop simulated without a mouse.
 */
#include "dragdrop.h"
#include "application.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHash>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <unistd.h>

namespace dragdrop {
namespace {

// Process id, newline, UTF-8 object name, such as "4321\nedCode". SourceOf splits at the first
// newline, so a name may itself contain one.
QByteArray Identity(const QWidget *source) {
  return QByteArray::number(qint64(::getpid())) + '\n' + source->objectName().toUtf8();
}

// Found again by its object name among the source's direct children, so no separate table of drag
// sources is needed.
class AutoDragFilter : public QObject {
public:
  static constexpr const char *Name = "autodrag";
  AutoDragFilter(QWidget *source) : QObject(source), m_source(source) { setObjectName(QLatin1String(Name)); }
  static QObject *Of(const QWidget *source) {
    return source->findChild<QObject *>(QLatin1String(Name), Qt::FindDirectChildrenOnly);
  }
  bool eventFilter(QObject *, QEvent *ev) override {
    switch (ev->type()) {
    case QEvent::MouseButtonPress: {
      auto *me = static_cast<QMouseEvent *>(ev);
      m_armed = me->button() == Qt::LeftButton;
      m_start = me->globalPosition().toPoint();
      // Falls through to returning false, so the press still reaches the widget and clicks work as
      // usual.
      break;
    }
    case QEvent::MouseMove: {
      auto *me = static_cast<QMouseEvent *>(ev);
      if (!m_armed || !(me->buttons() & Qt::LeftButton)) break;
      // With a start distance of 10, a move of (5, 4) measures 9 and is let pass, while (6, 4)
      // measures 10 and starts the drag.
      if ((me->globalPosition().toPoint() - m_start).manhattanLength() < QApplication::startDragDistance()) break;
      // Disarm before the drag: BeginDrag blocks until it ends, and the button release may never
      // arrive here.
      m_armed = false;
      BeginDrag(m_source);
      return true;
    }
    case QEvent::MouseButtonRelease:
      m_armed = false;
      break;
    default:
      break;
    }
    return false;
  }

private:
  QWidget *m_source;
  bool m_armed = false;
  QPoint m_start;
};

// One filter serves both the target and, for a scrolling control, its viewport; handlers always
// get positions in the target's coordinates.
class DropFilter : public QObject {
public:
  DropFilter(QWidget *target, DragOverFn over, DragDropFn drop)
      : QObject(target), m_target(target), m_over(std::move(over)), m_drop(std::move(drop)) {}

  bool Accepts(QWidget *source, QPoint pt, TDragState state = TDragState::dsDragMove) const {
    // No source or no over handler means refusal, so a target given only a drop handler takes
    // nothing.
    if (!source || !m_over) return false;
    bool ok = false;
    TApplication::Guard([&] { ok = m_over(m_target, source, pt, state); });
    return ok;
  }
  void Drop(QWidget *source, QPoint pt) const {
    if (m_drop) TApplication::Guard([&] { m_drop(m_target, source, pt); });
  }

  bool eventFilter(QObject *watched, QEvent *ev) override {
    switch (ev->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto *de = static_cast<QDropEvent *>(ev);
      const QPoint pt = PointIn(watched, de->position().toPoint());
      QWidget *source = OverOwnArea(watched, pt) ? SourceOf(de, m_target) : nullptr;
      const TDragState state = ev->type() == QEvent::DragEnter ? TDragState::dsDragEnter : TDragState::dsDragMove;
      // A Drop event asks the over handler once more, as dsDragMove, so the drop handler runs only
      // after acceptance at the final point.
      if (!Accepts(source, pt, state)) {
        // Ignored: the event goes on to the parents, as for a control that takes nothing.
        de->ignore();
        return true;
      }
      de->acceptProposedAction();
      if (ev->type() == QEvent::Drop) Drop(source, pt);
      return true;
    }
    case QEvent::DragLeave:
      return true;
    default:
      return false;
    }
  }

  // A control inside the target is a control of its own, which takes nothing unless it is
  // a target itself; the parts of a scrolling control (cells, headers) are the control.
  bool OverOwnArea(QObject *watched, QPoint pt) const {
    if (watched != m_target || qobject_cast<QAbstractScrollArea *>(m_target)) return true;
    return m_target->childAt(pt) == nullptr;
  }

  QPoint PointIn(QObject *watched, QPoint pos) const {
    auto *w = qobject_cast<QWidget *>(watched);
    // A viewport at (20, 24) inside its target turns (5, 5) into (25, 29).
    return w && w != m_target ? w->mapTo(m_target, pos) : pos;
  }

private:
  QWidget *m_target;
  DragOverFn m_over;
  DragDropFn m_drop;
};

// Each target's filter, and the parts of a scrolling target (viewport) that lead to it.
QHash<const QWidget *, QPointer<DropFilter>> &Targets() {
  static QHash<const QWidget *, QPointer<DropFilter>> targets;
  return targets;
}

// Null both for an unknown widget and for one whose filter has been deleted, since the table holds
// QPointers.
DropFilter *FilterOf(const QWidget *w) {
  const auto it = Targets().constFind(w);
  return it == Targets().constEnd() ? nullptr : it->data();
}

} // namespace

void SetAutoDrag(QWidget *source, bool on) {
  QObject *existing = AutoDragFilter::Of(source);
  if (!on) {
    // Deleting a filter also takes it off every object it was installed on, the viewport included.
    delete existing;
    return;
  }
  if (existing) return;
  auto *filter = new AutoDragFilter(source);
  source->installEventFilter(filter);
  // A list or a grid gets its mouse through its viewport.
  if (auto *area = qobject_cast<QAbstractScrollArea *>(source)) area->viewport()->installEventFilter(filter);
}

bool AutoDrag(const QWidget *source) { return AutoDragFilter::Of(source) != nullptr; }

QMimeData *MakeMimeData(const QWidget *source) {
  auto *data = new QMimeData;
  data->setData(QString::fromLatin1(MimeType), Identity(source));
  return data;
}

// Yields null unless the data came from this process and names a widget in the target's own
// window.
QWidget *SourceOf(const QDropEvent *event, const QWidget *target) {
  const QMimeData *data = event->mimeData();
  if (!data || !target || !data->hasFormat(QString::fromLatin1(MimeType))) return nullptr;
  const QByteArray id = data->data(QString::fromLatin1(MimeType));
  const int nl = id.indexOf('\n');
  if (nl < 0 || id.left(nl).toLongLong() != qint64(::getpid())) return nullptr;
  const QString name = QString::fromUtf8(id.mid(nl + 1));
  if (name.isEmpty()) return nullptr;
  QWidget *window = target->window();
  // Qt knows the source widget during a real drag within the application; it must match both name
  // and window. Otherwise, as with SimulateDrop's events, the name is looked up from the window
  // down.
  if (auto *src = qobject_cast<QWidget *>(event->source())) {
    return src->objectName() == name && src->window() == window ? src : nullptr;
  }
  if (window->objectName() == name) return window;
  return window->findChild<QWidget *>(name);
}

bool BeginDrag(QWidget *source) {
  auto *drag = new QDrag(source);
  drag->setMimeData(MakeMimeData(source));
  // Runs until the drag ends; true means that some target took the copy.
  return drag->exec(Qt::CopyAction, Qt::CopyAction) != Qt::IgnoreAction;
}

void SetDropTarget(QWidget *target, DragOverFn onDragOver, DragDropFn onDragDrop) {
  // The old filter goes first, so that a second call replaces the handlers instead of leaving two
  // filters on the target.
  if (DropFilter *old = FilterOf(target)) delete old;
  auto *filter = new DropFilter(target, std::move(onDragOver), std::move(onDragDrop));
  target->setAcceptDrops(true);
  target->installEventFilter(filter);
  Targets().insert(target, filter);
  if (auto *area = qobject_cast<QAbstractScrollArea *>(target)) {
    area->viewport()->setAcceptDrops(true);
    area->viewport()->installEventFilter(filter);
    Targets().insert(area->viewport(), filter);
  }
  QObject::connect(target, &QObject::destroyed, [target] { Targets().remove(target); });
}

bool WouldAccept(QWidget *target, QWidget *source, QPoint pt) {
  DropFilter *f = FilterOf(target);
  return f && f->Accepts(source, pt);
}

bool SimulateDrop(QWidget *target, QWidget *source, QPoint pt) {
  // The deepest control under the point takes the events first, as in a real drag.
  QWidget *under = target->childAt(pt);
  if (!under) under = target;
  const QPoint local = under == target ? pt : under->mapFrom(target, pt);
  // The event only borrows the MIME data, so it must outlive the sendEvent call.
  std::unique_ptr<QMimeData> data(MakeMimeData(source));
  QDragEnterEvent enter(local, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(under, &enter);
  if (!enter.isAccepted()) return false;
  // Find which control took it: walk up as the application did.
  for (QWidget *w = under; w; w = w->parentWidget()) {
    DropFilter *f = FilterOf(w);
    const QPoint p = w->mapFrom(target->window(), under->mapTo(target->window(), local));
    if (f) {
      const QPoint inTarget = f->PointIn(w, p);
      // The over handler is thus asked a second time, now as dsDragMove, and the drop handler is
      // called directly with no Drop event sent.
      if (f->OverOwnArea(w, inTarget) && f->Accepts(source, inTarget)) {
        f->Drop(source, inTarget);
        return true;
      }
    }
    // A dialog's parent can be another window, where a drag would not climb to.
    if (w->isWindow()) break;
  }
  return false;
}

} // namespace dragdrop
