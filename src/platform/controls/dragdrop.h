#pragma once
// Dragging one control onto another inside a window. The drag carries a MIME type of our
// own that names the source control; each target decides by the source whether it takes
// it (DragOver) and what a drop does (DragDrop). Points are in the target's coordinates.
#include <QPoint>
#include <QString>
#include <functional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace dragdrop {

inline constexpr const char *MimeType = "application/x-tavuri-control";

// Automatic drag: a left press and a move past the drag distance starts a drag of the
// control. The press itself still reaches the control (a list still selects).
void SetAutoDrag(QWidget *source, bool on = true);
bool AutoDrag(const QWidget *source);

// Starts a drag of the source; returns when it ends, true when a target took it.
bool BeginDrag(QWidget *source);

// What a drag of this source carries; and the source a drag event came from (a control of
// this process in the target's window), or nullptr for anything else.
QMimeData *MakeMimeData(const QWidget *source);
QWidget *SourceOf(const QDropEvent *event, const QWidget *target);

// Where a drag is over a target: it came in, it moves, or (for a real drag) it leaves.
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using DragOverFn = std::function<bool(QWidget *sender, QWidget *source, QPoint pt, TDragState state)>;
using DragDropFn = std::function<void(QWidget *sender, QWidget *source, QPoint pt)>;

// Makes the control a drop target. It takes drops on its own area, not on the controls
// inside it (a label or an edit in a group box refuses, as every control that is no
// target does); a control that scrolls (a grid, a list) takes them on its whole area,
// cells, headers and editor included. The point is in the target's own coordinates.
void SetDropTarget(QWidget *target, DragOverFn onDragOver, DragDropFn onDragDrop);

// Asks the target's handlers as a drag over it would (no event is sent); for tests and
// for callers that move a drag themselves.
bool WouldAccept(QWidget *target, QWidget *source, QPoint pt);

// Sends the target the events of a drag from source that ends at pt; returns whether the
// drop was accepted. Used by tests, where the platform has no drag of its own.
bool SimulateDrop(QWidget *target, QWidget *source, QPoint pt);

} // namespace dragdrop
