/*
 * Plays a video file through a GStreamer playbin and delivers its pictures as QImage copies. Open
 * builds the pipeline paused; pictures come in through the appsink callbacks and TakePicture, bus
 * messages through busSync, which can run on GStreamer's threads. Both queue their results to the
 * object's own thread, where deliverFrame and handle call OnFrame, OnEnd and OnError. m_generation
 * goes up when a clip is opened or closed, so calls queued for an earlier clip are recognised and
 * ignored.
 */
#include "gstclip.h"
#include "exceptions.h"

#include <QFileInfo>
#include <QUrl>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstring>

namespace {

enum News { newsEnd, newsError, newsLoaded };

// Initialises once per process; the outcome is kept, so after a failure later calls throw the same
// text without trying again.
void initGStreamer() {
  static bool ok = false;
  static QString why;
  static std::once_flag once;
  std::call_once(once, [] {
    GError *error = nullptr;
    ok = gst_init_check(nullptr, nullptr, &error);
    if (!ok) why = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    if (error) g_error_free(error);
  });
  if (!ok) throw EMCIDeviceError(QStringLiteral("The digital video device could not be started: %1").arg(why));
}

// Hands over pictures that arrive in playback; onPreroll covers the one shown while paused, such
// as after opening or seeking.
GstFlowReturn onSample(GstAppSink *sink, gpointer self) {
  return GstFlowReturn(TGstClip::TakePicture(GST_ELEMENT(sink), self, false));
}

GstFlowReturn onPreroll(GstAppSink *sink, gpointer self) {
  return GstFlowReturn(TGstClip::TakePicture(GST_ELEMENT(sink), self, true));
}

} // namespace

TGstClip::TGstClip(QObject *parent) : QObject(parent) {}

TGstClip::~TGstClip() { Close(); }

void TGstClip::Open(const QString &path) {
  Close();
  initGStreamer();
  GstElement *playbin = gst_element_factory_make("playbin", nullptr);
  GstElement *appsink = gst_element_factory_make("appsink", nullptr);
  if (!playbin || !appsink) {
    if (playbin) gst_object_unref(playbin);
    if (appsink) gst_object_unref(appsink);
    throw EMCIDeviceError(
        QStringLiteral("The digital video device is missing: GStreamer's playbin or appsink could not be made."));
  }
  ++m_generation;
  m_ended = false;
  m_duration = -1;

  // Square pixels in the byte order of QImage::Format_RGB32; only the newest picture kept.
  GstCaps *caps = gst_caps_from_string("video/x-raw,format=BGRx,pixel-aspect-ratio=1/1");
  g_object_set(appsink, "caps", caps, "max-buffers", 1, "drop", TRUE, "sync", TRUE, nullptr);
  gst_caps_unref(caps);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  callbacks.new_preroll = onPreroll;
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);

  const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
  g_object_set(playbin, "uri", uri.constData(), "video-sink", appsink, nullptr);
  GstBus *bus = gst_element_get_bus(playbin);
  // Set before the state change below, or early messages would miss busSync.
  gst_bus_set_sync_handler(bus, GstBusSyncHandler(&TGstClip::busSync), this, nullptr);
  gst_object_unref(bus);

  m_pipeline = playbin;
  // Loads and shows the first picture in the background.
  gst_element_set_state(playbin, GST_STATE_PAUSED);
}

void TGstClip::Play() {
  if (!m_pipeline) return;
  // At the end there is nothing left to play, so start over; Seek also clears m_ended.
  if (m_ended) Seek(0);
  gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void TGstClip::Pause() {
  if (m_pipeline) gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
}

// Negative times become 0, and milliseconds become GStreamer's nanoseconds: 1500 gives 1500000000.
// The flush drops data already queued from the old position.
void TGstClip::Seek(qint64 ms) {
  if (!m_pipeline) return;
  m_ended = false;
  gst_element_seek_simple(m_pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          gint64(std::max<qint64>(0, ms)) * GST_MSECOND);
}

void TGstClip::Close() {
  if (!m_pipeline) return;
  // The new number turns calls still queued for this clip into no-ops, for example news posted at
  // 3 once the count is 4.
  ++m_generation;
  GstElement *pipeline = m_pipeline;
  m_pipeline = nullptr;
  // Returns once the streaming threads have stopped; none of them waits for us.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  GstBus *bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  std::lock_guard<std::mutex> lock(m_frameMutex);
  m_frame = QImage();
}

qint64 TGstClip::DurationMs() const {
  if (!m_pipeline) return 0;
  // A negative value means unknown. A failed query leaves it so: the caller gets 0 and the next
  // call asks again.
  if (m_duration < 0) {
    gint64 ns = 0;
    if (gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &ns) && ns >= 0) m_duration = ns / GST_MSECOND;
  }
  return std::max<qint64>(0, m_duration);
}

qint64 TGstClip::PositionMs() const {
  if (!m_pipeline) return 0;
  if (m_ended) return DurationMs();
  gint64 ns = 0;
  if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
  return ns / GST_MSECOND;
}

// On whatever thread posts: only passes the news on to the GUI thread.
int TGstClip::busSync(GstBus *, GstMessage *message, void *data) {
  auto *self = static_cast<TGstClip *>(data);
  const unsigned generation = self->m_generation;
  int news = -1;
  QString text;
  switch (GST_MESSAGE_TYPE(message)) {
  case GST_MESSAGE_EOS:
    news = newsEnd;
    break;
  case GST_MESSAGE_ERROR: {
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    text = error ? QString::fromUtf8(error->message) : QString();
    if (error) g_error_free(error);
    news = newsError;
    break;
  }
  case GST_MESSAGE_ASYNC_DONE:
  case GST_MESSAGE_DURATION_CHANGED:
    news = newsLoaded;
    break;
  default:
    break;
  }
  if (news >= 0)
    QMetaObject::invokeMethod(
        self, [self, news, text, generation] { self->handle(news, text, generation); }, Qt::QueuedConnection);
  // A sync handler that returns GST_BUS_DROP must release the message itself.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void TGstClip::handle(int news, const QString &text, unsigned generation) {
  if (generation != m_generation || !m_pipeline) return;
  switch (news) {
  case newsEnd:
    m_ended = true;
    if (OnEnd) OnEnd();
    break;
  case newsError:
    if (OnError) OnError(text);
    break;
  default:
    // Loading finished or the length changed, so the cached duration is dropped and the next
    // DurationMs asks again.
    m_duration = -1;
    break;
  }
}

// On a streaming thread: copy the picture, and let the GUI thread fetch the newest.
int TGstClip::TakePicture(GstElement *element, void *data, bool preroll) {
  auto *self = static_cast<TGstClip *>(data);
  GstAppSink *sink = GST_APP_SINK(element);
  GstSample *sample = preroll ? gst_app_sink_pull_preroll(sink) : gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  int width = 0, height = 0;
  if (GstCaps *caps = gst_sample_get_caps(sample)) {
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
  }
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    const qsizetype stride = qsizetype(width) * 4;
    // At 320 by 240 a row is 1280 bytes and the picture needs 307200; a smaller buffer is skipped
    // instead of read past its end.
    if (map.size >= size_t(stride) * size_t(height)) {
      QImage image(width, height, QImage::Format_RGB32);
      for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), map.data + stride * y, size_t(stride));
      {
        std::lock_guard<std::mutex> lock(self->m_frameMutex);
        self->m_frame = image;
      }
      // At most one delivery is queued at a time; while it waits, newer pictures just replace
      // m_frame, so a slow GUI thread skips pictures instead of piling them up.
      if (!self->m_framePosted.exchange(true)) {
        const unsigned generation = self->m_generation;
        QMetaObject::invokeMethod(
            self,
            [self, generation] {
              // Cleared even for an old generation, or no later picture would be posted again; and
              // cleared before delivery, so one that arrives meanwhile gets its own call.
              self->m_framePosted = false;
              if (generation == self->m_generation) self->deliverFrame();
            },
            Qt::QueuedConnection);
      }
    }
    gst_buffer_unmap(buffer, &map);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void TGstClip::deliverFrame() {
  QImage frame;
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    // Only the shared QImage is copied under the lock, so OnFrame runs without holding up the
    // streaming thread.
    frame = m_frame;
  }
  if (!frame.isNull() && m_pipeline && OnFrame) OnFrame(frame);
}
