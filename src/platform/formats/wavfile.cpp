/*
 * Turns RIFF wave files into 8- or 16-bit PCM in memory, and writes such PCM back as a file.
 * ReadHeader walks the chunks and notes the format and where the samples lie; the Header methods
 * work out from those fields whether the format can be decoded and how much it yields. Decode
 * depends on that order: support check, size limit, allocation, then one loop or block decoder per
 * format filling the buffer. Problems with the input or with saving are thrown as Error with a
 * readable message.
 */
#include "wavfile.h"
#include "atomicfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace wavfile {

namespace {

// Goes through quint8 so that bytes above 0x7F are not sign-extended, and byte by byte so that
// neither alignment nor the host's byte order matters.
quint16 le16(const char *p) { return quint16(quint8(p[0]) | (quint8(p[1]) << 8)); }
qint16 les16(const char *p) { return qint16(le16(p)); }
quint32 le32(const char *p) { return quint32(le16(p)) | (quint32(le16(p + 2)) << 16); }

void put16(QByteArray &b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v) {
  put16(b, quint16(v & 0xFFFF));
  put16(b, quint16(v >> 16));
}

qint16 clamp16(int v) { return qint16(std::clamp(v, -32768, 32767)); }

// Moves the caller's pointer on by two bytes, so successive calls fill the output in order; the
// caller must have sized the buffer.
void putSample(char *&out, int v) {
  const quint16 u = quint16(clamp16(v));
  *out++ = char(u & 0xFF);
  *out++ = char(u >> 8);
}

// Samples per block of the ADPCM formats: from the format's extra bytes, or as the block
// size implies.
int msAdpcmSamplesPerBlock(const Header &h) {
  if (h.extra.size() >= 2 && le16(h.extra.constData()) > 0) return le16(h.extra.constData());
  // Each channel's 7 header bytes include two seed samples, hence the + 2. A mono block of 256
  // bytes gives 249 * 8 / 4 + 2 = 500.
  return (h.blockAlign - 7 * h.channels) * 8 / (4 * h.channels) + 2;
}
// The 4 header bytes per channel hold one sample, hence the + 1: a mono block of 256 bytes gives
// 252 * 8 / 4 + 1 = 505.
int imaSamplesPerBlock(const Header &h) { return (h.blockAlign - 4 * h.channels) * 8 / (4 * h.channels) + 1; }

// Samples that one (possibly short) ADPCM block holds.
qint64 msAdpcmBlockSamples(const Header &h, qint64 bytes) {
  const qint64 head = 7 * h.channels;
  if (bytes < head) return 0;
  // The bytes present limit the count as well, so a short last block, or a format that declares
  // too many samples per block, does not promise samples that are not there.
  return std::min<qint64>(msAdpcmSamplesPerBlock(h), (bytes - head) * 2 / h.channels + 2);
}
qint64 imaBlockSamples(const Header &h, qint64 bytes) {
  const qint64 head = 4 * h.channels;
  if (bytes < head) return 0;
  // Stereo data comes in groups of four bytes per channel.
  const qint64 groups = (bytes - head) / (4 * h.channels);
  return std::min<qint64>(imaSamplesPerBlock(h), groups * 8 + 1);
}

qint64 blockFrames(const Header &h, qint64 (*perBlock)(const Header &, qint64)) {
  if (h.blockAlign <= 0) return 0;
  const qint64 full = h.dataSize / h.blockAlign;
  const qint64 rest = h.dataSize % h.blockAlign;
  // The remainder counts as a short block; one smaller than a block header adds nothing.
  return full * perBlock(h, h.blockAlign) + perBlock(h, rest);
}

// The step stops growing where it can no longer change a 16-bit sample.
constexpr qint64 kMaxMsDelta = 1 << 20;
// Multipliers in 1/256, indexed by the unsigned nibble: 230 shrinks the step to about nine tenths,
// 768 triples it.
const int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
const int kMsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

const int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int kImaStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                          25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                          88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                          307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                          1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                          3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                          12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Decodes block by block, each one restarting from the predictor, step and two samples in its own
// header, so no state crosses a block boundary.
void decodeMsAdpcm(const Header &h, const char *in, qint64 frames, char *out) {
  const int ch = h.channels;
  std::vector<std::array<int, 2>> coefs;
  if (h.extra.size() >= 4) {
    const int n = le16(h.extra.constData() + 2);
    // The declared number of coefficient pairs is not relied on: reading stops at the last pair
    // that lies wholly within the extra bytes.
    for (int i = 0; i < n && 4 + 4 * i + 4 <= h.extra.size(); ++i)
      coefs.push_back({les16(h.extra.constData() + 4 + 4 * i), les16(h.extra.constData() + 6 + 4 * i)});
  }
  if (coefs.empty())
    for (const auto &c : kMsCoefficients) coefs.push_back({c[0], c[1]});

  const qint64 spb = msAdpcmSamplesPerBlock(h);
  qint64 done = 0;
  for (qint64 block = 0; done < frames; ++block) {
    const char *p = in + block * h.blockAlign;
    const qint64 avail = std::min<qint64>(h.blockAlign, h.dataSize - block * h.blockAlign);
    const qint64 count = std::min<qint64>({msAdpcmBlockSamples(h, avail), frames - done, spb});
    if (count <= 0) break;
    // Eight entries are enough because decodable() refuses this format with more channels.
    int c1[8], c2[8], delta[8], s1[8], s2[8];
    for (int c = 0; c < ch; ++c) {
      // An index beyond the table falls back to its last pair; the table cannot be empty here, as
      // the built-in pairs fill in.
      const int pred = std::min<int>(quint8(p[c]), int(coefs.size()) - 1);
      c1[c] = coefs[pred][0];
      c2[c] = coefs[pred][1];
      delta[c] = les16(p + ch + 2 * c);
      s1[c] = les16(p + 3 * ch + 2 * c);
      s2[c] = les16(p + 5 * ch + 2 * c);
    }
    // The block starts with its two seed samples, the older first.
    for (int c = 0; c < ch; ++c) putSample(out, s2[c]);
    if (count > 1)
      for (int c = 0; c < ch; ++c) putSample(out, s1[c]);
    // Negative when the count is 1, and then the loop below does not run.
    const qint64 nibbles = (count - 2) * ch;
    const char *data = p + 7 * ch;
    for (qint64 i = 0; i < nibbles; ++i) {
      const int c = int(i % ch);
      const quint8 byte = quint8(data[i / 2]);
      // The high nibble comes first, and the nibbles alternate between channels: in stereo each
      // byte holds one left and one right sample.
      const int n = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
      const int signedN = n >= 8 ? n - 16 : n;
      // A file's own coefficients and a step that has grown for long overflow an int.
      const qint64 predicted = ((qint64(s1[c]) * c1[c] + qint64(s2[c]) * c2[c]) >> 8) + qint64(signedN) * delta[c];
      const int sample = int(std::clamp<qint64>(predicted, -32768, 32767));
      s2[c] = s1[c];
      s1[c] = sample;
      putSample(out, sample);
      // Must follow the prediction, which uses the old step. A step of 100 with nibble 7 becomes
      // 614 * 100 >> 8 = 239. The lower limit of 16 keeps the step from shrinking to zero, from
      // which it could not grow again.
      delta[c] = int(std::clamp<qint64>((qint64(kMsAdaptation[n]) * delta[c]) >> 8, 16, kMaxMsDelta));
    }
    done += count;
  }
}

// Decodes one channel at a time into a block buffer, since the channels' data is interleaved in
// groups rather than samples, and then writes the buffer out in frame order.
void decodeImaAdpcm(const Header &h, const char *in, qint64 frames, char *out) {
  const int ch = h.channels;
  const qint64 spb = imaSamplesPerBlock(h);
  std::vector<qint16> block(size_t(spb) * ch);
  qint64 done = 0;
  for (qint64 b = 0; done < frames; ++b) {
    const char *p = in + b * h.blockAlign;
    const qint64 avail = std::min<qint64>(h.blockAlign, h.dataSize - b * h.blockAlign);
    const qint64 count = std::min<qint64>(imaBlockSamples(h, avail), frames - done);
    if (count <= 0) break;
    for (int c = 0; c < ch; ++c) {
      int pred = les16(p + 4 * c);
      // Clamped because the header byte can exceed the last index of the step table.
      int index = std::clamp<int>(quint8(p[4 * c + 2]), 0, 88);
      block[c] = qint16(pred);
      // Each channel's nibbles come in groups of four bytes, the low nibble first.
      for (qint64 s = 1; s < count; ++s) {
        const qint64 k = s - 1;
        const qint64 group = k / 8, within = k % 8;
        // In stereo, sample 10 of channel 1 has k = 9, so group 1 and within 1: byte 8 + 8 + 4 + 0
        // = 20, high nibble.
        const quint8 byte = quint8(p[4 * ch + group * 4 * ch + 4 * c + within / 2]);
        const int n = (within % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
        const int step = kImaStep[index];
        // The eighth of a step is added for each code, so even code 0 moves the prediction once
        // the step reaches 8. With step 16, code 5 gives 2 + 4 + 16 = 22.
        int diff = step >> 3;
        if (n & 1) diff += step >> 2;
        if (n & 2) diff += step >> 1;
        if (n & 4) diff += step;
        if (n & 8) diff = -diff;
        pred = clamp16(pred + diff);
        index = std::clamp(index + kImaIndex[n], 0, 88);
        block[size_t(s) * ch + c] = qint16(pred);
      }
    }
    for (qint64 i = 0; i < count * ch; ++i) putSample(out, block[size_t(i)]);
    done += count;
  }
}

// The byte is stored inverted. 0x80 becomes 0x7F: exponent 7, mantissa 15, so (252 << 7) - 132 =
// 32124; 0xFF becomes 0 and gives 0.
int muLaw(quint8 u) {
  u = quint8(~u);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  return (u & 0x80) ? -magnitude : magnitude;
}

// Undoes the inversion of alternate bits; a set top bit then means positive, the reverse of
// mu-law. 0xD5 becomes 0x80 and gives 8; 0x2A becomes 0x7F and gives -(504 << 6) = -32256.
int aLaw(quint8 a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  const int seg = (a & 0x70) >> 4;
  if (seg == 0)
    t += 8;
  else {
    t += 0x108;
    if (seg > 1) t <<= seg - 1;
  }
  return (a & 0x80) ? t : -t;
}

QString noWave() { return QStringLiteral("The file is not a valid wave file."); }

// Rounds up to whole units of 1 << 20 bytes, so a sound one byte over five of them is reported as
// 6.
QString tooLarge(qint64 bytes) {
  return QStringLiteral("Ääni on liian pitkä: se veisi %1 Mt muistia.").arg((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

qint64 Sound::bytesAt(qint64 ms) const {
  if (ms <= 0 || blockAlign() <= 0) return 0;
  // Rounded down to a whole frame, so that the offset does not split one, and held at the end of
  // the sound for later times.
  const qint64 frame = std::min(frames(), ms * sampleRate / 1000);
  return frame * blockAlign();
}

qint64 Header::frames() const {
  qint64 n = 0;
  switch (formatTag) {
  case fmtMsAdpcm:
    n = blockFrames(*this, msAdpcmBlockSamples);
    break;
  case fmtImaAdpcm:
    n = blockFrames(*this, imaBlockSamples);
    break;
  default:
    n = blockAlign > 0 ? dataSize / blockAlign : 0;
    break;
  }
  // A fact chunk gives the true length of a compressed sound, without the padding of its
  // last block; PCM files carry the truth in their data size.
  if (formatTag != fmtPcm && factFrames >= 0 && factFrames < n) n = factFrames;
  return n;
}

bool Header::plainPcm() const {
  // The block size is compared before the modulo: with at least one channel that keeps the divisor
  // above zero.
  return formatTag == fmtPcm && !truncated && (bitsPerSample == 8 || bitsPerSample == 16) &&
         blockAlign == channels * bitsPerSample / 8 && dataSize % blockAlign == 0;
}

bool Header::decodable() const {
  switch (formatTag) {
  case fmtPcm:
  case fmtFloat: {
    // The width comes from the block size, not from bitsPerSample, so 24-bit samples stored in
    // four bytes are read with the right stride.
    const int container = channels > 0 ? blockAlign / channels : 0;
    if (formatTag == fmtFloat) return container == 4 || container == 8;
    return container >= 1 && container <= 4 && blockAlign == container * channels;
  }
  case fmtALaw:
  case fmtMuLaw:
    return blockAlign == channels;
  case fmtMsAdpcm:
    return blockAlign > 7 * channels && channels <= 8;
  case fmtImaAdpcm:
    // The data after the block header must be whole groups of four bytes per channel, which is how
    // the decoder addresses it.
    return bitsPerSample == 4 && blockAlign > 4 * channels && channels <= 8 &&
           (blockAlign - 4 * channels) % (4 * channels) == 0;
  default:
    return false;
  }
}

// Must agree with what Decode allocates: one-byte PCM keeps its width, the rest becomes 16-bit.
// 1000 stereo frames of 24-bit PCM give 4000 bytes.
qint64 Header::decodedBytes() const {
  const bool bytePcm = formatTag == fmtPcm && channels > 0 && blockAlign / channels == 1;
  return frames() * channels * (bytePcm ? 1 : 2);
}

Container Sniff(const QByteArray &head) {
  if (head.size() >= 12 && head.startsWith("RIFF")) {
    const QByteArray kind = head.mid(8, 4);
    if (kind == "WAVE") return Container::Wave;
    if (kind == "AVI ") return Container::Avi;
    return Container::Unknown;
  }
  if (head.size() < 4) return Container::Unknown;
  const auto *u = reinterpret_cast<const quint8 *>(head.constData());
  // Matroska/WebM, Ogg, MPEG program and elementary streams, MP4/QuickTime.
  if (u[0] == 0x1A && u[1] == 0x45 && u[2] == 0xDF && u[3] == 0xA3) return Container::Video;
  if (head.startsWith("OggS")) return Container::Video;
  if (u[0] == 0 && u[1] == 0 && u[2] == 1 && (u[3] == 0xBA || u[3] == 0xB3)) return Container::Video;
  if (head.size() >= 8 && head.mid(4, 4) == "ftyp") return Container::Video;
  return Container::Unknown;
}

Header ReadHeader(const QByteArray &file) {
  if (Sniff(file.left(12)) != Container::Wave) throw Error(noWave());
  Header h;
  bool haveFormat = false;
  const qint64 size = file.size();
  const char *base = file.constData();
  qint64 pos = 12;
  while (pos + 8 <= size) {
    const char *chunk = base + pos;
    const quint32 chunkSize = le32(chunk + 4);
    const qint64 body = pos + 8;
    // Chunk bodies are read within this limit, not the declared size, which may run past the end
    // of the file.
    const qint64 avail = std::min<qint64>(chunkSize, size - body);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 14) {
      const char *f = base + body;
      h.formatTag = le16(f);
      h.channels = le16(f + 2);
      h.sampleRate = int(le32(f + 4));
      h.blockAlign = le16(f + 12);
      // The short 14-byte form of the chunk has no field for the bits, so 8 is taken.
      h.bitsPerSample = avail >= 16 ? le16(f + 14) : 8;
      if (avail >= 18) {
        const qint64 cb = std::min<qint64>(le16(f + 16), avail - 18);
        h.extra = QByteArray(f + 18, int(cb));
      }
      // An extensible format keeps its real tag in the first two bytes of the subformat GUID,
      // after the valid bits and the channel mask. The extra bytes must be read before this.
      if (h.formatTag == fmtExtensible && h.extra.size() >= 8) h.formatTag = le16(h.extra.constData() + 6);
      haveFormat = true;
    } else if (std::memcmp(chunk, "fact", 4) == 0 && avail >= 4) {
      h.factFrames = le32(base + body);
    } else if (std::memcmp(chunk, "data", 4) == 0 && h.dataOffset < 0) {
      h.dataOffset = body;
      h.dataSize = avail;
      // A recorder that stopped before closing the file leaves the size unwritten.
      if (chunkSize > quint64(size - body)) h.truncated = true;
    }
    if (chunkSize > quint64(size - body)) break;
    // Chunks are padded to an even length: one at 12 with 5 bytes has its body at 20, and the next
    // begins at 26.
    pos = body + chunkSize + (chunkSize & 1);
  }
  // A sample rate too large for an int has turned negative by now and is refused here as well.
  if (!haveFormat || h.dataOffset < 0 || h.channels < 1 || h.channels > 8 || h.sampleRate < 1 ||
      h.sampleRate > 768000 || h.blockAlign < 1)
    throw Error(noWave());
  return h;
}

Sound Decode(const QByteArray &file, qint64 maxBytes) {
  const Header h = ReadHeader(file);
  if (!h.decodable())
    throw Error(QStringLiteral("The wave file's encoding (format %1) is not supported.").arg(h.formatTag));
  // Checked before the buffer is allocated, because a small compressed file can expand to several
  // times its size.
  if (h.decodedBytes() > maxBytes) throw Error(tooLarge(h.decodedBytes()));
  Sound s;
  s.channels = h.channels;
  s.sampleRate = h.sampleRate;
  const char *in = file.constData() + h.dataOffset;
  const qint64 frames = h.frames();
  const int container = h.blockAlign / h.channels;

  if (h.formatTag == fmtPcm && container == 1) {
    s.bitsPerSample = 8;
    // 8-bit PCM is unsigned in the file and in Sound alike, so it is copied without conversion.
    s.data = QByteArray(in, qsizetype(frames * h.channels));
    return s;
  }
  s.bitsPerSample = 16;
  s.data.resize(qsizetype(frames * h.channels * 2));
  char *out = s.data.data();
  const qint64 samples = frames * h.channels;
  switch (h.formatTag) {
  case fmtPcm:
    for (qint64 i = 0; i < samples; ++i) {
      // The top 16 bits of each little-endian sample.
      const char *p = in + i * container + container - 2;
      *out++ = p[0];
      *out++ = p[1];
    }
    break;
  case fmtFloat:
    for (qint64 i = 0; i < samples; ++i) {
      double v;
      if (container == 4) {
        float f;
        // Copied rather than cast, since the data may start at an address not aligned for a float.
        std::memcpy(&f, in + i * 4, 4);
        v = f;
      } else {
        std::memcpy(&v, in + i * 8, 8);
      }
      // NaN would pass through the clamp, and rounding it has no defined result; infinities become
      // silence too.
      if (!std::isfinite(v)) v = 0;
      putSample(out, int(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)));
    }
    break;
  case fmtMuLaw:
    for (qint64 i = 0; i < samples; ++i) putSample(out, muLaw(quint8(in[i])));
    break;
  case fmtALaw:
    for (qint64 i = 0; i < samples; ++i) putSample(out, aLaw(quint8(in[i])));
    break;
  case fmtMsAdpcm:
    decodeMsAdpcm(h, in, frames, out);
    break;
  case fmtImaAdpcm:
    decodeImaAdpcm(h, in, frames, out);
    break;
  }
  return s;
}

QByteArray Encode(const Sound &sound) {
  const int align = sound.blockAlign();
  // Drops an incomplete frame at the end, so the data size is a multiple of the block size.
  const qint64 dataSize = align > 0 ? sound.data.size() / align * align : 0;
  // The sizes in the header have 32 bits.
  if (dataSize > qint64(0xFFFFFFFFu) - 44)
    throw Error(QStringLiteral("Ääni on liian pitkä tallennettavaksi wave-tiedostoon."));
  QByteArray out;
  out.reserve(qsizetype(44 + dataSize + 1));
  out += "RIFF";
  // Counts what follows this field: 36 more header bytes, the data and its padding. Five data
  // bytes give 42, in a file of 50.
  put32(out, quint32(36 + dataSize + (dataSize & 1)));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, fmtPcm);
  put16(out, quint16(sound.channels));
  put32(out, quint32(sound.sampleRate));
  put32(out, quint32(sound.sampleRate * align));
  put16(out, quint16(align));
  put16(out, quint16(sound.bitsPerSample));
  out += "data";
  put32(out, quint32(dataSize));
  out.append(sound.data.constData(), qsizetype(dataSize));
  // The padding byte is counted in the RIFF size but not in the data chunk's own size.
  if (dataSize & 1) out.append('\0');
  return out;
}

void Save(const Sound &sound, const QString &path) {
  // Encoding comes first, so a sound that is too long throws before the target file is touched.
  const QByteArray bytes = Encode(sound);
  int error = 0;
  if (!atomicfile::Write(path, bytes, &error))
    throw Error(QStringLiteral("Ääntä ei voitu tallentaa tiedostoon \"%1\": %2.").arg(path, atomicfile::Reason(error)));
}

} // namespace wavfile
