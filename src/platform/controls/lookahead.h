#pragma once
// Looks drawn ahead: what a widget is about to paint, drawn into an image on one thread
// that stays, while the GUI thread goes on with the rest of its work. Text drawn into an
// image is safe off the GUI thread; styles and widgets are not, so the drawing gets plain
// values only.
#include <QFont>
#include <QImage>
#include <functional>
#include <future>

class QThreadPool;

namespace lookahead {

// A pool of threads that stay for the life of the program (their fonts loaded once, the
// memory they free used again), named for what they do.
QThreadPool *StayingPool(const char *name, int threads);

// Runs draw on the looks thread. Whatever happens there, the future gets an answer: a
// null image when the drawing failed or threw.
std::shared_future<QImage> Start(std::function<QImage()> draw);

// A copy of the font that shares nothing with the original, so that the two threads never
// fill the same font's lazily made parts.
QFont Detached(const QFont &font);

} // namespace lookahead
