// Lays the sample content into a folder: tavri.db, wav/, bmp/, the cue sounds and the blanks.
//   makecontent WORDLIST FOLDER
// A record of what was laid (.sample-content.json) lets a rerun remake only what changed.
// A file changed after it was laid (an edited tavri.db, a new recording) is the user's: it
// stays while the list asks for the same file, and when the list asks for a new one it is
// kept beside under a name with ".edited-<time>". The stamp .sample-content.stamp is
// written last, only when everything succeeded.
#include "atomicfile.h"
#include "contentdb.h"
#include "pictures.h"
#include "wavfile.h"
#include "wordlist.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>
#include <cmath>

namespace {

// The recording template: a wave file without sound, 22050 Hz mono 16-bit. A few
// milliseconds of silence rather than none, as some players refuse a file without frames.
constexpr int kTemplateFrames = 220;

// Bump one of these when the way its files are made changes, so that they are made anew.
constexpr int kSoundVersion = 2;
constexpr int kPictureVersion = 2;
constexpr int kClipVersion = 1;
// The Finnish voice speaks a little slower than its own pace, for children.
const QString kVoice = QStringLiteral("suo_fi_lj_diphone");
constexpr double kVoiceStretch = 1.1;
// espeak-ng, where that voice fails: words per minute, also a little slow.
constexpr int kSpeechRate = 135;
// Every sound is levelled to this loudness (RMS over the whole sound, full scale = 0 dB).
constexpr double kTargetRmsDb = -20.0;
// A synthesis that takes longer than this has hung; the other voice is tried.
constexpr int kStepTimeoutMs = 30000;

const QString kManifest = QStringLiteral(".sample-content.json");
const QString kStamp = QStringLiteral(".sample-content.stamp");

void Say(const QString &text) { std::fprintf(stderr, "makecontent: %s\n", qPrintable(text)); }

// Tells files apart; no secret hangs on it, so a quick hash does.
constexpr auto kHash = QCryptographicHash::Blake2b_256;

QByteArray FileHash(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash h(kHash);
  h.addData(&f);
  return h.result().toHex();
}

QByteArray Key(const QString &text) { return QCryptographicHash::hash(text.toUtf8(), kHash).toHex(); }

QByteArray FestivalKey(const QString &speech) {
  return Key(QStringLiteral("sound %1 festival %2 %3 %4 %5")
                 .arg(kSoundVersion)
                 .arg(kVoice)
                 .arg(kVoiceStretch)
                 .arg(kTargetRmsDb)
                 .arg(speech));
}

QByteArray EspeakKey(const QString &speech) {
  return Key(
      QStringLiteral("sound %1 espeak fi %2 %3 %4").arg(kSoundVersion).arg(kSpeechRate).arg(kTargetRmsDb).arg(speech));
}

// One file of the content and how it is made.
struct Target {
  enum Kind { Sound, Picture, Clip, Database, Blank, Silence } kind;
  QString rel;                      // relative to the folder
  QByteArray key;                   // everything the file is made from
  QString speech;                   // Sound
  const WordEntry *entry = nullptr; // Picture, Clip
  QString tmp;                      // where it was made, before it goes into place
  QByteArray made;                  // of the file made there, when known
  QByteArray hash;                  // of the file in place, when it is as laid

  Target(Kind k, QString r, QByteArray what, QString said = {}, const WordEntry *e = nullptr)
      : kind(k), rel(std::move(r)), key(std::move(what)), speech(std::move(said)), entry(e) {}
};

// One external program run.
struct Step {
  QString program;
  QStringList args;
  QByteArray input;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// Runs chains of programs, a few chains at once, each chain's steps one after another.
class Runner : public QObject {
public:
  struct Job {
    QList<Step> steps;
    std::function<QString()> done; // after the last step: empty text, or what went wrong
    QString what;
    // Run instead when a step or done fails; that failure is then only a note.
    std::shared_ptr<Job> fallback;
    std::function<void()> fellBack; // told before the fallback runs
  };

  explicit Runner(int width) : width_(width) {}

  void add(Job job) {
    queue_.push_back(std::move(job));
    startMore();
  }
  bool idle() const { return queue_.empty() && running_ == 0; }
  const QStringList &errors() const { return errors_; }
  const QStringList &notes() const { return notes_; }

private:
  void startMore() {
    while (running_ < width_ && !queue_.empty()) {
      auto job = std::make_shared<Job>(std::move(queue_.front()));
      queue_.pop_front();
      ++running_;
      runStep(job, 0);
    }
  }

  void runStep(const std::shared_ptr<Job> &job, int i) {
    if (i == job->steps.size()) {
      if (const QString err = job->done ? job->done() : QString(); !err.isEmpty())
        return fail(job, err);
      finish();
      return;
    }
    const Step &step = job->steps[i];
    auto *proc = new QProcess(this);
    proc->setProgram(step.program);
    proc->setArguments(step.args);
    proc->setProcessEnvironment(step.env);
    proc->setProcessChannelMode(QProcess::SeparateChannels);
    connect(proc, &QProcess::errorOccurred, this, [this, proc, job](QProcess::ProcessError e) {
      if (e != QProcess::FailedToStart) return;
      proc->deleteLater();
      fail(job, QStringLiteral("cannot start %1: %2").arg(proc->program(), proc->errorString()));
    });
    auto *clock = new QTimer(proc);
    clock->setSingleShot(true);
    connect(clock, &QTimer::timeout, proc, [proc] {
      proc->setProperty("timedOut", true);
      proc->kill();
    });
    connect(proc, &QProcess::finished, this, [this, proc, job, i](int code, QProcess::ExitStatus status) {
      proc->deleteLater();
      if (status != QProcess::NormalExit || code != 0) {
        const QString err = QString::fromLocal8Bit(proc->readAllStandardError()).trimmed();
        const QString how = proc->property("timedOut").toBool()
                                ? QStringLiteral("no answer in %1 s").arg(kStepTimeoutMs / 1000)
                            : status == QProcess::NormalExit ? QStringLiteral("exit %1").arg(code)
                                                             : QStringLiteral("crashed");
        fail(job, QStringLiteral("%1 failed (%2)%3")
                      .arg(QFileInfo(proc->program()).fileName(), how,
                           err.isEmpty() ? QString() : QStringLiteral(": ") + err.left(300)));
        return;
      }
      runStep(job, i + 1);
    });
    proc->start();
    clock->start(kStepTimeoutMs);
    if (!step.input.isNull()) {
      proc->write(step.input);
      proc->closeWriteChannel();
    }
  }

  void fail(const std::shared_ptr<Job> &job, const QString &why) {
    const QString text = QStringLiteral("%1: %2").arg(job->what, why);
    if (!job->fallback) {
      errors_ << text;
      finish();
      return;
    }
    notes_ << text;
    if (job->fellBack) job->fellBack();
    runStep(job->fallback, 0); // in the same slot
  }

  void finish() {
    --running_;
    startMore();
  }

  int width_; // chains at once
  int running_ = 0;
  std::deque<Job> queue_;
  QStringList errors_, notes_;
};

QString Tool(const QString &name, const QString &package, QStringList &errors) {
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) errors << QStringLiteral("%1 not found: install the package %2").arg(name, package);
  return path;
}

// Moves a file aside under a name that says it was edited, keeping its extension.
QString BackupName(const QString &path) {
  const QFileInfo fi(path);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  QString name;
  for (int n = 1;; ++n) {
    name = fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".edited-") + stamp +
                             (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) + ext);
    if (!QFileInfo::exists(name)) return name;
  }
}

// What the record says of a laid file: its inputs, its content, and its size and time,
// which spare reading it again while they stay the same.
QJsonObject Record(const QString &path, const QByteArray &key, const QByteArray &hash) {
  const QFileInfo fi(path);
  return QJsonObject{{QStringLiteral("key"), QString::fromLatin1(key)},
                     {QStringLiteral("hash"), QString::fromLatin1(hash)},
                     {QStringLiteral("size"), double(fi.size())},
                     {QStringLiteral("mtime"), double(fi.lastModified().toMSecsSinceEpoch())}};
}

// The file still holds what was laid.
bool Untouched(const QString &path, const QJsonObject &record) {
  const QFileInfo fi(path);
  if (record.isEmpty() || !fi.isFile()) return false;
  if (record.value(QStringLiteral("size")).toDouble(-1) == double(fi.size()) &&
      record.value(QStringLiteral("mtime")).toDouble(-1) == double(fi.lastModified().toMSecsSinceEpoch()))
    return true;
  return FileHash(path) == record.value(QStringLiteral("hash")).toString().toLatin1();
}

bool HasJournal(const QString &db) { return QFileInfo(db + QStringLiteral("-wal")).size() > 0; }

// Puts a made file in place of the old one, keeping the old one aside when it is not ours.
QString PutInPlace(const QString &folder, Target &t, const QJsonObject &laid) {
  const QString path = folder + QLatin1Char('/') + t.rel;
  const QByteArray newHash = t.made.isEmpty() ? FileHash(t.tmp) : t.made;
  if (QFileInfo::exists(path)) {
    const bool journal = t.kind == Target::Database && HasJournal(path);
    if (journal || (!Untouched(path, laid.value(t.rel).toObject()) && FileHash(path) != newHash)) {
      const QString backup = BackupName(path);
      if (t.kind == Target::Database) {
        // A copy takes in what the journal still holds; a file SQLite cannot read is moved
        // aside as it is, with its journal.
        if (const QString err = CopyDatabase(path, backup); !err.isEmpty()) {
          QFile::remove(backup);
          if (!QFile::rename(path, backup)) return err;
          for (const char *side : {"-wal", "-shm"})
            QFile::rename(path + QLatin1String(side), backup + QLatin1String(side));
        }
      } else if (!QFile::rename(path, backup)) {
        return QStringLiteral("cannot keep the edited %1 as %2").arg(path, backup);
      }
      Say(QStringLiteral("%1 was changed after it was laid; kept as %2").arg(t.rel, QFileInfo(backup).fileName()));
    }
  }
  if (t.kind == Target::Database) {
    // A journal left by the old file must not be replayed into the new one.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
  }
  // On the disk before it takes the old one's name.
  if (int error = 0; !atomicfile::SyncFile(t.tmp, &error))
    return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
  if (std::rename(QFile::encodeName(t.tmp).constData(), QFile::encodeName(path).constData()) != 0)
    return QStringLiteral("cannot move %1 into place: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
  atomicfile::SyncFolder(QFileInfo(path).absolutePath());
  t.hash = newHash;
  return {};
}

QByteArray RawFrames(const QList<QImage> &frames) {
  QByteArray out;
  for (const QImage &f : frames) {
    const QImage rgb = f.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
      out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
  }
  return out;
}

// Brings a spoken sound to kTargetRmsDb; the few peaks that would clip are rounded off
// softly rather than cut. Rewrites the file as 16-bit PCM.
QString LevelSpeech(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read %1").arg(path);
  wavfile::Sound sound;
  try {
    sound = wavfile::Decode(f.readAll());
  } catch (const wavfile::Error &e) {
    return e.Message();
  }
  f.close();
  if (sound.bitsPerSample != 16 || sound.channels != 1) return QStringLiteral("%1 is not 16-bit mono").arg(path);
  if (sound.frames() < 2205) return QStringLiteral("the spoken sound is shorter than 0.1 s");
  const auto *in = reinterpret_cast<const qint16 *>(sound.data.constData());
  std::vector<double> x(size_t(sound.frames()));
  for (size_t i = 0; i < x.size(); ++i) x[i] = in[i] / 32768.0;
  const double target = std::pow(10.0, kTargetRmsDb / 20.0), knee = 0.5;
  // Rounding off the peaks lowers the loudness a little: a few rounds settle it.
  for (int round = 0; round < 4; ++round) {
    double sum = 0;
    for (double v : x) sum += v * v;
    const double rms = std::sqrt(sum / double(x.size()));
    if (rms < 1e-6) return QStringLiteral("the spoken sound is silent");
    const double gain = target / rms;
    for (double &v : x) {
      const double a = std::abs(v * gain);
      const double shaped = a <= knee ? a : knee + (1 - knee) * std::tanh((a - knee) / (1 - knee));
      v = std::copysign(shaped, v);
    }
  }
  auto *out = reinterpret_cast<qint16 *>(sound.data.data());
  for (size_t i = 0; i < x.size(); ++i) out[i] = qint16(std::clamp(std::lround(x[i] * 32767.0), -32767L, 32767L));
  try {
    wavfile::Save(sound, path);
  } catch (const wavfile::Error &e) {
    return e.Message();
  }
  return {};
}

// The Finnish voice reads the letters of Finnish and a few marks; for anything else (å, é)
// it spells out "unknown character", so such a text goes to espeak-ng.
bool VoiceReads(const QString &text) {
  static const QString marks = QStringLiteral(" -?!.,");
  for (QChar c : text.toLower())
    if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QChar(0xE4) && c != QChar(0xF6) && !marks.contains(c))
      return false;
  return true;
}

int Run(const QString &listPath, const QString &folderArg) {
  QElapsedTimer timer;
  timer.start();
  QStringList errors;
  const QList<WordEntry> entries = ReadWordList(listPath, errors);
  const QString espeak = Tool(QStringLiteral("espeak-ng"), QStringLiteral("espeak-ng"), errors);
  // The natural voice; without it everything is spoken by espeak-ng.
  QString festival = QStandardPaths::findExecutable(QStringLiteral("text2wave"));
  if (!festival.isEmpty() && !QFileInfo::exists(QStringLiteral("/usr/share/festival/voices/finnish/") + kVoice))
    festival.clear();
  if (festival.isEmpty())
    Say(QStringLiteral("the Finnish voice of festival is missing (packages festival, festvox-suopuhe-lj): "
                       "espeak-ng speaks instead"));
  const QString sox = Tool(QStringLiteral("sox"), QStringLiteral("sox"), errors);
  const QString ffmpeg = Tool(QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg"), errors);
  const std::pair<QString, QString> fonts[] = {
      {QStringLiteral("Noto Color Emoji"), QStringLiteral("fonts-noto-color-emoji")},
      {QStringLiteral("DejaVu Sans"), QStringLiteral("fonts-dejavu-core")}};
  for (const auto &[family, package] : fonts)
    if (!QFontDatabase::families().contains(family))
      errors << QStringLiteral("the font \"%1\" is missing: install the package %2").arg(family, package);
  if (!errors.isEmpty()) {
    for (const QString &e : errors) Say(e);
    return 1;
  }

  const QString folder = QDir(folderArg).absolutePath();
  for (const QString &sub : {QString(), QStringLiteral("wav"), QStringLiteral("bmp")})
    if (!QDir().mkpath(folder + QLatin1Char('/') + sub)) {
      Say(QStringLiteral("cannot make the folder %1/%2").arg(folder, sub));
      return 1;
    }

  // Everything to lay, one target a file. Two entries may share a file when it is made
  // the same way; a file name that would be made two ways is an error in the list.
  QList<Target> targets;
  QHash<QString, int> byName; // file systems may ignore letter case: so do the names
  auto addTarget = [&](Target t, const QString &where) {
    const QString folded = t.rel.toLower();
    if (auto it = byName.find(folded); it != byName.end()) {
      if (targets[*it].key != t.key)
        errors << QStringLiteral("%1: %2 is already made from another entry").arg(where, t.rel);
      return;
    }
    byName.insert(folded, int(targets.size()));
    targets << t;
  };
  auto soundTarget = [&](const QString &rel, const QString &speech, const QString &where) {
    const bool natural = !festival.isEmpty() && VoiceReads(speech);
    addTarget(Target(Target::Sound, rel, natural ? FestivalKey(speech) : EspeakKey(speech), speech), where);
  };
  for (const WordEntry &e : entries) {
    const QString where = QStringLiteral("%1:%2").arg(listPath).arg(e.line);
    soundTarget(e.soundFile(), e.speech, where);
    if (e.clip.isEmpty())
      addTarget(Target(Target::Picture, e.pictureFile(),
                       Key(QStringLiteral("picture %1 %2 %3 %4").arg(kPictureVersion).arg(e.picture, e.letter, e.word)),
                       {}, &e),
                where);
    else
      addTarget(Target(Target::Clip, e.pictureFile(),
                       Key(QStringLiteral("clip %1 %2 %3 %4").arg(kClipVersion).arg(e.picture, e.letter, e.clip)), {},
                       &e),
                where);
  }
  soundTarget(QStringLiteral("Kysymys.wav"), QStringLiteral("Mikä kirjain?"), QStringLiteral("question"));
  soundTarget(QStringLiteral("Hyva.wav"), QStringLiteral("Hyvä!"), QStringLiteral("praise"));
  addTarget(Target(Target::Blank, QStringLiteral("tyhjabmp.bmp"), Key(QStringLiteral("blank 1"))), {});
  addTarget(Target(Target::Silence, QStringLiteral("tyhjawav.wav"), Key(QStringLiteral("silence 1"))), {});
  addTarget(Target(Target::Database, QStringLiteral("tavri.db"), DatabaseKey(entries)), {});
  if (!errors.isEmpty()) {
    for (const QString &e : errors) Say(e);
    return 1;
  }

  // What an earlier run laid, and so may be replaced or removed without asking.
  QJsonObject laid;
  {
    QFile f(folder + QLatin1Char('/') + kManifest);
    if (f.open(QIODevice::ReadOnly))
      laid = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("files")).toObject();
  }
  // Work folders of a run that was cut off.
  for (const QString &old :
       QDir(folder).entryList({QStringLiteral(".sample-content-??????")}, QDir::Dirs | QDir::Hidden))
    QDir(folder + QLatin1Char('/') + old).removeRecursively();
  QTemporaryDir work(folder + QStringLiteral("/.sample-content-XXXXXX"));
  if (!work.isValid()) {
    Say(QStringLiteral("cannot make a work folder in %1").arg(folder));
    return 1;
  }

  QList<int> todo;
  for (int i = 0; i < targets.size(); ++i) {
    Target &t = targets[i];
    const QString path = folder + QLatin1Char('/') + t.rel;
    const QJsonObject was = laid.value(t.rel).toObject();
    // Laid before from the same inputs: keep it. When it was changed since (an edited
    // database, a new recording under the same name), the change is the user's and stays;
    // the record keeps saying what was laid, so the change is still known as one.
    if (was.value(QStringLiteral("key")).toString().toLatin1() == t.key && QFileInfo(path).isFile()) {
      if (Untouched(path, was))
        t.hash = was.value(QStringLiteral("hash")).toString().toLatin1();
      else
        Say(QStringLiteral("%1 was changed after it was laid; left as it is").arg(t.rel));
      continue;
    }
    t.tmp = work.filePath(QStringLiteral("%1%2").arg(i).arg(QLatin1Char('.') + QFileInfo(t.rel).suffix()));
    todo << i;
  }

  // The speech and the clips are made by programs, the pictures and the clips' frames by
  // threads, all at once. Everything that reports back does so on this thread.
  const int width = std::clamp(QThread::idealThreadCount(), 2, 8);
  Runner runner(width);
  QThreadPool pool;
  pool.setMaxThreadCount(width);
  int drawing = 0;
  auto failed = [&](const Target &t, const QString &why) {
    errors << (t.entry ? QStringLiteral("%1:%2: %3: %4").arg(listPath).arg(t.entry->line).arg(t.rel, why)
                       : QStringLiteral("%1: %2").arg(t.rel, why));
  };
  for (int i : todo) {
    Target *t = &targets[i];
    switch (t->kind) {
    case Target::Sound: {
      const QString raw = t->tmp + QStringLiteral(".raw.wav");
      // Both voices leave silence at both ends: trim both, leave a breath; then level.
      const Step trim{sox,
                      {QStringLiteral("-D"), raw, QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                       QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                       QStringLiteral("signed-integer"), t->tmp, QStringLiteral("silence"), QStringLiteral("1"),
                       QStringLiteral("0.01"), QStringLiteral("0.1%"), QStringLiteral("reverse"),
                       QStringLiteral("silence"), QStringLiteral("1"), QStringLiteral("0.01"), QStringLiteral("0.1%"),
                       QStringLiteral("reverse"), QStringLiteral("pad"), QStringLiteral("0.02"),
                       QStringLiteral("0.05")},
                      {}};
      auto level = [t] { return LevelSpeech(t->tmp); };
      auto robot = std::make_shared<Runner::Job>();
      robot->what = t->rel;
      robot->steps << Step{espeak,
                           {QStringLiteral("-v"), QStringLiteral("fi"), QStringLiteral("-s"),
                            QString::number(kSpeechRate), QStringLiteral("-b"), QStringLiteral("1"),
                            QStringLiteral("--stdin"), QStringLiteral("-w"), raw},
                           t->speech.toUtf8()}
                   << trim;
      robot->done = level;
      if (t->key != FestivalKey(t->speech)) {
        runner.add(std::move(*robot));
        break;
      }
      Runner::Job job;
      job.what = t->rel;
      // The voice reads ISO-8859-1 text. Its own settings only: none of the user's files,
      // and nothing to ask of a network.
      Step speak{festival,
                 {QStringLiteral("-eval"), QStringLiteral("(voice_%1)").arg(kVoice), QStringLiteral("-eval"),
                  QStringLiteral("(Parameter.set 'Duration_Stretch %1)").arg(kVoiceStretch), QStringLiteral("-o"),
                  raw},
                 t->speech.toLatin1()};
      speak.env.insert(QStringLiteral("HOME"), work.path());
      job.steps << speak << trim;
      job.done = level;
      job.fallback = robot;
      job.fellBack = [t] { t->key = EspeakKey(t->speech); };
      runner.add(std::move(job));
      break;
    }
    case Target::Clip:
      ++drawing;
      pool.start([&, t] {
        QString why;
        const QList<QImage> frames = ClipFrames(*t->entry, &why);
        QByteArray raw = frames.isEmpty() ? QByteArray() : RawFrames(frames);
        QMetaObject::invokeMethod(
            &runner,
            [&, t, why, raw = std::move(raw)]() mutable {
              --drawing;
              if (raw.isEmpty()) return failed(*t, why);
              Runner::Job job;
              job.what = t->rel;
              job.steps << Step{ffmpeg,
                                {QStringLiteral("-hide_banner"),
                                 QStringLiteral("-loglevel"),
                                 QStringLiteral("error"),
                                 QStringLiteral("-y"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("rawvideo"),
                                 QStringLiteral("-pix_fmt"),
                                 QStringLiteral("rgb24"),
                                 QStringLiteral("-video_size"),
                                 QStringLiteral("%1x%2").arg(kClipWidth).arg(kClipHeight),
                                 QStringLiteral("-framerate"),
                                 QString::number(kClipFps),
                                 QStringLiteral("-i"),
                                 QStringLiteral("pipe:0"),
                                 QStringLiteral("-an"),
                                 QStringLiteral("-c:v"),
                                 QStringLiteral("mjpeg"),
                                 QStringLiteral("-q:v"),
                                 QStringLiteral("5"),
                                 QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuvj420p"),
                                 QStringLiteral("-fflags"),
                                 QStringLiteral("+bitexact"),
                                 QStringLiteral("-flags:v"),
                                 QStringLiteral("+bitexact"),
                                 QStringLiteral("-f"),
                                 QStringLiteral("avi"),
                                 t->tmp},
                                std::move(raw)};
              runner.add(std::move(job));
            },
            Qt::QueuedConnection);
      });
      break;
    case Target::Picture:
    case Target::Blank:
      ++drawing;
      pool.start([&, t] {
        QString why;
        const QImage img = t->kind == Target::Blank ? BlankPicture() : DrawPicture(*t->entry, &why);
        QByteArray bytes, hash;
        if (!img.isNull()) {
          QBuffer buf(&bytes);
          int error = 0;
          if (!buf.open(QIODevice::WriteOnly) || !img.save(&buf, "BMP") || !atomicfile::Write(t->tmp, bytes, &error))
            why = QStringLiteral("cannot write %1: %2").arg(t->tmp, QString::fromLocal8Bit(std::strerror(error)));
          hash = QCryptographicHash::hash(bytes, kHash).toHex();
        }
        QMetaObject::invokeMethod(
            &runner,
            [&, t, why, hash] {
              --drawing;
              if (!why.isEmpty()) failed(*t, why);
              t->made = hash;
            },
            Qt::QueuedConnection);
      });
      break;
    case Target::Silence:
      try {
        wavfile::Sound silence;
        silence.data = QByteArray(kTemplateFrames * 2, '\0');
        wavfile::Save(silence, t->tmp);
      } catch (const wavfile::Error &e) {
        failed(*t, e.Message());
      }
      break;
    case Target::Database:
      if (const QString why = WriteContentDatabase(t->tmp, entries); !why.isEmpty()) failed(*t, why);
      break;
    }
  }
  while (drawing > 0 || !runner.idle()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  errors << runner.errors();
  for (const QString &note : runner.notes()) Say(note + QStringLiteral("; espeak-ng spoke it instead"));

  QJsonObject record;
  int placed = 0;
  for (Target &t : targets) {
    if (!t.tmp.isEmpty() && errors.isEmpty()) {
      if (const QString err = PutInPlace(folder, t, laid); !err.isEmpty()) {
        errors << err;
      } else {
        ++placed;
        record.insert(t.rel, Record(folder + QLatin1Char('/') + t.rel, t.key, t.hash));
        continue;
      }
    }
    if (t.tmp.isEmpty() && !t.hash.isEmpty()) // laid before and untouched
      record.insert(t.rel, Record(folder + QLatin1Char('/') + t.rel, t.key, t.hash));
    else if (laid.contains(t.rel)) // changed by the user, or not remade this time
      record.insert(t.rel, laid.value(t.rel));
  }
  // Files an earlier list made and this one does not: removed when untouched, else kept.
  for (auto it = laid.begin(); errors.isEmpty() && it != laid.end(); ++it) {
    if (byName.contains(it.key().toLower())) continue;
    const QString path = folder + QLatin1Char('/') + it.key();
    if (!QFileInfo::exists(path)) continue;
    if (Untouched(path, it.value().toObject()))
      QFile::remove(path);
    else
      Say(QStringLiteral("%1 is no longer in the list but was changed after it was laid; left in place").arg(it.key()));
  }

  const QString manifest = folder + QLatin1Char('/') + kManifest;
  if (!atomicfile::Write(manifest, QJsonDocument(QJsonObject{{QStringLiteral("files"), record}}).toJson()))
    errors << QStringLiteral("cannot write %1").arg(manifest);

  if (!errors.isEmpty()) {
    for (const QString &e : errors) Say(e);
    QFile::remove(folder + QLatin1Char('/') + kStamp);
    return 1;
  }
  const QString summary = QStringLiteral("%1 entries, %2 files (%3 made, %4 unchanged) in %5 s")
                              .arg(entries.size())
                              .arg(targets.size())
                              .arg(placed)
                              .arg(targets.size() - placed)
                              .arg(timer.elapsed() / 1000.0, 0, 'f', 1);
  const QString stamp = folder + QLatin1Char('/') + kStamp;
  if (!atomicfile::Write(stamp, summary.toUtf8() + '\n')) {
    Say(QStringLiteral("cannot write %1").arg(stamp));
    return 1;
  }
  std::printf("sample content: %s\n", qPrintable(summary));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Drawing needs fonts but no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform's complaint about a missing runtime folder is noise in a build.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    if (type == QtWarningMsg && msg.contains(QLatin1String("XDG_RUNTIME_DIR"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, ctx, msg)));
  });
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: makecontent WORDLIST FOLDER\n");
    return 2;
  }
  return Run(args[1], args[2]);
}
