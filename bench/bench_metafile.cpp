// Metafiles made to be expensive: how long reading and drawing one takes, and how much
// of it is read before the player gives up.
#include "exceptions.h"
#include "metafile.h"

#include <QImage>
#include <benchmark/benchmark.h>

namespace {

void le16(QByteArray &b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void le32(QByteArray &b, quint32 v) {
  le16(b, int(v & 0xFFFF));
  le16(b, int(v >> 16));
}

QByteArray record(int function, const QByteArray &params) {
  QByteArray r;
  le32(r, quint32(3 + params.size() / 2));
  le16(r, function);
  return r + params;
}

QByteArray metafile(const QByteArray &body) {
  QByteArray out;
  le32(out, 0x9AC6CDD7u);
  le16(out, 0);
  for (int v : {0, 0, 1000, 1000, 1000}) le16(out, v);
  le32(out, 0);
  le16(out, 0);
  for (int v : {1, 9, 0x300}) le16(out, v);
  le32(out, quint32(9 + body.size() / 2 + 3));
  le16(out, 8);
  le32(out, 0);
  le16(out, 0);
  out += body;
  le32(out, 3);
  le16(out, 0);
  return out;
}

// Stretched run-length bitmaps of the largest size, each of a few bytes.
QByteArray hugeRleBitmaps(qsizetype bytes) {
  QByteArray body;
  while (body.size() < bytes) {
    QByteArray p;
    le32(p, 0x00CC0020); // SRCCOPY
    for (int v : {0, 2048, 16384, 0, 0, 1000, 1000, 0, 0}) le16(p, v);
    le32(p, 40);
    le32(p, 16384);
    le32(p, 2048);
    le16(p, 1);
    le16(p, 8);
    le32(p, 1); // RLE8
    for (int i = 0; i < 3; ++i) le32(p, 0);
    le32(p, 2); // colours
    le32(p, 0);
    le32(p, 0x00FF0000);
    le32(p, 0x000000FF);
    le16(p, 0x0100); // end of bitmap
    body += record(0x0F43, p);
  }
  return metafile(body);
}

// Clip rectangles cut out of the picture one after another, in a grid.
QByteArray clipRectangles(qsizetype bytes) {
  QByteArray body;
  for (int i = 0; body.size() < bytes; ++i) {
    QByteArray p;
    const int x = (i % 330) * 3, y = (i / 330) * 3 % 1000;
    for (int v : {y + 2, x + 2, y, x}) le16(p, v);
    body += record(0x0415, p); // excluded
    if (i % 64 == 0) {
      QByteArray r;
      for (int v : {1000, 1000, 0, 0}) le16(r, v);
      body += record(0x041B, r); // a rectangle drawn through the clip
    }
  }
  return metafile(body);
}

// Rectangles that each fill the whole picture.
QByteArray wholeFills(int count) {
  QByteArray body, r;
  for (int v : {1000, 1000, 0, 0}) le16(r, v);
  for (int i = 0; i < count; ++i) body += record(0x041B, r);
  return metafile(body);
}

void load(benchmark::State &state, const QByteArray &file) {
  for (auto _ : state) {
    try {
      const auto mf = metafile::TMetafile::FromData(file);
      benchmark::DoNotOptimize(mf.Render(QSize(800, 600)));
      state.counters["accepted"] = 1;
    } catch (const Exception &) {
      state.counters["accepted"] = 0;
    }
  }
  state.counters["KB"] = double(file.size()) / 1024;
}

void BM_HugeRleBitmaps(benchmark::State &state) { load(state, hugeRleBitmaps(state.range(0) * 1024)); }
BENCHMARK(BM_HugeRleBitmaps)->Arg(1)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ClipRectangles(benchmark::State &state) { load(state, clipRectangles(state.range(0) * 1024)); }
BENCHMARK(BM_ClipRectangles)->Arg(35)->Arg(70)->Arg(140)->Arg(560)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeFills(benchmark::State &state) { load(state, wholeFills(int(state.range(0)))); }
BENCHMARK(BM_WholeFills)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
