#include "ali.h"
#include "image.h"
#include "mediaplayer.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

using testsupport::TempDir;

TEST(CompleteFileName, FormsOfStoredNames) {
  struct Case {
    const char *stored, *wav, *bmp;
  } cases[] = {
      {"kissa", "wav\\kissa.wav", "bmp\\kissa.bmp"},
      {"kissa.avi", "wav\\kissa.avi", "bmp\\kissa.avi"},
      {"muut\\kissa", "muut\\kissa.wav", "muut\\kissa.bmp"},
      {"..\\kissa", "..\\kissa", "..\\kissa"},
      {".\\Hyva.wav", ".\\Hyva.wav", ".\\Hyva.wav"},
      {"", "wav\\.wav", "bmp\\.bmp"},
      {"muut/kissa", "wav\\muut/kissa.wav", "bmp\\muut/kissa.bmp"},
      {"v.1\\kissa", "v.1\\kissa", "v.1\\kissa"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    const QString name = QString::fromUtf8(c.stored);
    EXPECT_EQ(WavFileName(name), QString::fromUtf8(c.wav));
    EXPECT_EQ(BmpFileName(name), QString::fromUtf8(c.bmp));
    // A completed picture name holds a dot and a backslash: completing it again changes nothing.
    EXPECT_EQ(WavFileName(BmpFileName(name)), BmpFileName(name));
  }
}

TEST(LetterCase, FinnishPairsAndEveryOtherCode) {
  int upChanged = 0, lowChanged = 0;
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<unsigned char>(c);
    const bool small = (c >= 'a' && c <= 'z') || c == 0xE5 || c == 0xE4 || c == 0xF6;
    const bool capital = (c >= 'A' && c <= 'Z') || c == 0xC5 || c == 0xC4 || c == 0xD6;
    if (small) {
      EXPECT_EQ(UpCaseFi(ch), c - 32) << c;
      EXPECT_EQ(LowCaseFi(ch), c) << c;
      EXPECT_EQ(LowCaseFi(UpCaseFi(ch)), c) << c;
    } else if (capital) {
      EXPECT_EQ(LowCaseFi(ch), c + 32) << c;
      EXPECT_EQ(UpCaseFi(ch), c) << c;
      EXPECT_EQ(UpCaseFi(LowCaseFi(ch)), c) << c;
    } else {
      EXPECT_EQ(UpCaseFi(ch), c) << c;
      EXPECT_EQ(LowCaseFi(ch), c) << c;
    }
    upChanged += UpCaseFi(ch) != ch;
    lowChanged += LowCaseFi(ch) != ch;
  }
  EXPECT_EQ(upChanged, 29);
  EXPECT_EQ(lowChanged, 29);
  // Other letters of the code page keep their form: é ü æ and É Ü Æ.
  for (unsigned char c : {0xE9, 0xFC, 0xE6, 0xC9, 0xDC, 0xC6, 0x9A, 0x8A, 0xFF}) {
    EXPECT_EQ(UpCaseFi(c), c);
    EXPECT_EQ(LowCaseFi(c), c);
  }
}

namespace {
// A picture panel with its image inside, in a working directory of its own.
struct Stage {
  TempDir tmp;
  testsupport::CurrentDir cwd{tmp.path()};
  QWidget panel;
  TImage *image = new TImage(&panel);
  Stage() {
    testsupport::writeBmp(tmp.path("tyhjabmp.bmp"), 8, 8, 0xFFFFFF);
    LastPictureName.clear();
    LastPictureImage = nullptr;
  }
  ~Stage() {
    LastPictureName.clear();
    LastPictureImage = nullptr;
  }
  void picture(const QString &name, int w, int h) { testsupport::writeBmp(tmp.path("bmp/" + name + ".bmp"), w, h); }
};
} // namespace

struct FitCase {
  int w, h, cw, ch, left, top, width, height;
};

class ShowPictureFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ShowPictureFit, FitsIntoThePanel) {
  const FitCase &c = GetParam();
  Stage s;
  s.picture("p", c.w, c.h);
  s.panel.resize(c.cw, c.ch);
  ASSERT_EQ(ShowPicture("p", s.image, nullptr), 0);
  EXPECT_EQ(s.image->geometry(), QRect(c.left, c.top, c.width, c.height));
  EXPECT_TRUE(s.image->Stretch());
  EXPECT_FALSE(s.image->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    ShowPicture, ShowPictureFit,
    ::testing::Values(FitCase{400, 300, 300, 348, 0, 62, 300, 225}, FitCase{640, 480, 244, 283, 0, 50, 244, 183},
                      FitCase{200, 100, 301, 200, 0, 25, 301, 150}, FitCase{200, 100, 303, 200, 0, 24, 303, 152},
                      FitCase{400, 300, 500, 300, 50, 0, 400, 300}, FitCase{300, 200, 303, 100, 76, 0, 150, 100},
                      FitCase{100, 400, 300, 348, 106, 0, 87, 348},
                      // A panel without width: an empty image half way down, shown.
                      FitCase{400, 300, 0, 101, 0, 50, 0, 0}),
    [](const auto &info) {
      const FitCase &c = info.param;
      return std::to_string(c.w) + "x" + std::to_string(c.h) + "_in_" + std::to_string(c.cw) + "x" +
             std::to_string(c.ch);
    });

TEST(ShowPicture, RefitsWhenThePanelChangesSize) {
  struct Resize {
    int cw, ch;
    QRect expected;
  };
  // A 640x480 picture shown in the window's design panel, then the panel maximised,
  // made narrow, and brought back.
  const Resize steps[] = {{308, 423, QRect(0, 96, 308, 231)},
                          {1578, 1016, QRect(112, 0, 1355, 1016)},
                          {400, 1000, QRect(0, 350, 400, 300)},
                          {308, 423, QRect(0, 96, 308, 231)}};
  Stage s;
  s.picture("kissa", 640, 480);
  s.panel.resize(steps[0].cw, steps[0].ch);
  ASSERT_EQ(ShowPicture("kissa", s.image, nullptr), 0);
  for (const Resize &r : steps) {
    s.panel.resize(r.cw, r.ch);
    EXPECT_TRUE(FitPicture(s.image));
    EXPECT_EQ(s.image->geometry(), r.expected) << r.cw << "x" << r.ch;
  }
  s.panel.resize(300, 0);
  EXPECT_FALSE(FitPicture(s.image)) << "a panel without height";
}

TEST(ShowPicture, CacheSkipsTheSameNameAndControl) {
  Stage s;
  s.picture("kissa", 40, 30);
  s.panel.resize(80, 60);
  ASSERT_EQ(ShowPicture("kissa", s.image, nullptr), 0);
  // The second call touches neither the file system nor the control.
  QFile::remove(s.tmp.path("bmp/kissa.bmp"));
  s.image->hide();
  EXPECT_EQ(ShowPicture("kissa", s.image, nullptr), 0);
  EXPECT_TRUE(s.image->isHidden());
  // A name differing in case, or another control, is loaded afresh (and now fails).
  EXPECT_EQ(ShowPicture("Kissa", s.image, nullptr), 1);
  // A failed name is remembered too.
  EXPECT_EQ(ShowPicture("Kissa", s.image, nullptr), 0);
  TImage other(&s.panel);
  EXPECT_EQ(ShowPicture("Kissa", &other, nullptr), 1);
}

namespace {
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject *, QEvent *e) override {
    paints += e->type() == QEvent::Paint;
    return false;
  }
};
} // namespace

// A new picture paints nothing while it is loaded: the loop paints the panel once, the
// picture already in place (one frame per key, never the old picture or an empty panel).
TEST(ShowPicture, PaintsOnlyWhenTheLoopPaints) {
  Stage s;
  s.picture("kissa", 40, 30);
  s.picture("koira", 30, 40);
  s.panel.resize(80, 60);
  s.panel.show();
  ASSERT_EQ(ShowPicture("kissa", s.image, nullptr), 0);
  QCoreApplication::processEvents();
  PaintCounter counter;
  s.panel.installEventFilter(&counter);
  s.image->installEventFilter(&counter);
  for (const char *name : {"koira", ""}) {
    counter.paints = 0;
    ShowPicture(QString::fromUtf8(name), s.image, nullptr);
    EXPECT_EQ(counter.paints, 0) << name;
    QCoreApplication::sendPostedEvents(&s.panel, QEvent::UpdateRequest);
    EXPECT_GT(counter.paints, 0) << name;
  }
  EXPECT_EQ(s.image->PictureWidth(), 8);
}

TEST(ShowPicture, FailuresLeaveTheImageHidden) {
  Stage s;
  s.picture("kissa", 40, 30);
  s.panel.resize(0, 0);
  EXPECT_EQ(ShowPicture("kissa", s.image, nullptr), 1); // parent without height
  EXPECT_TRUE(s.image->isHidden());
  s.panel.resize(80, 60);
  EXPECT_EQ(ShowPicture("puuttuu", s.image, nullptr), 1);
  EXPECT_TRUE(s.image->isHidden());
  QFile(s.tmp.path("bmp/rikki.bmp")).open(QIODevice::WriteOnly);
  EXPECT_EQ(ShowPicture("rikki", s.image, nullptr), 1);
  // The empty name loads the blank picture, hidden and not stretched.
  EXPECT_EQ(ShowPicture("", s.image, nullptr), 0);
  EXPECT_TRUE(s.image->isHidden());
  EXPECT_FALSE(s.image->Stretch());
  EXPECT_EQ(s.image->PictureWidth(), 8);
}

TEST(ShowBlankPicture, MissingBlankKeepsThePreviousPicture) {
  Stage s;
  s.picture("kissa", 40, 30);
  s.panel.resize(80, 60);
  ASSERT_EQ(ShowPicture("kissa", s.image, nullptr), 0);
  QFile::remove(s.tmp.path("tyhjabmp.bmp"));
  EXPECT_EQ(ShowBlankPicture(s.image), 1);
  EXPECT_TRUE(s.image->isHidden());
  EXPECT_FALSE(s.image->Stretch());
  EXPECT_EQ(s.image->PictureWidth(), 40);
}

TEST(PlayMedia, ResultCodes) {
  Stage s;
  testsupport::writeWav(s.tmp.path("wav/aani.wav"), 400);
  EXPECT_EQ(PlayMedia("aani", nullptr, false), -1);

  TMediaPlayer player;
  player.FileName = "ennallaan";
  EXPECT_EQ(PlayMedia("", &player, false), 1);
  EXPECT_EQ(player.FileName, QString("ennallaan")); // not touched

  EXPECT_EQ(PlayMedia("puuttuu", &player, false), 1);
  EXPECT_EQ(player.FileName, QString("wav\\puuttuu.wav"));
  EXPECT_NE(player.Mode(), TMPModes::mpPlaying);

  int notices = 0;
  player.OnNotify = [&](TMediaPlayer *) { ++notices; };
  ASSERT_EQ(PlayMedia("aani", &player, true), 0);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  // While it plays nothing else is tried, and the sound goes on.
  EXPECT_EQ(PlayWav("puuttuu", &player), -1);
  EXPECT_EQ(player.FileName, QString("wav\\aani.wav"));
  ASSERT_TRUE(testsupport::waitFor([&] { return notices == 1; }, 3000));
  EXPECT_EQ(player.NotifyValue, TMPNotifyValues::nvSuccessful);
  EXPECT_NE(player.Mode(), TMPModes::mpPlaying);
}

TEST(ShowPicture, VideoPlayerTakesWhatItCanPlay) {
  Stage s;
  s.picture("kissa", 40, 30);
  testsupport::writeWav(s.tmp.path("bmp/aani.wav"), 300);
  s.panel.resize(80, 60);
  TMediaPlayer player;
  player.SetDisplay(&s.panel);
  // A bitmap without extension: the player fails on bmp\kissa.bmp and the picture loads from it.
  EXPECT_EQ(ShowPicture("kissa", s.image, &player), 0);
  EXPECT_EQ(player.FileName, QString("bmp\\kissa.bmp"));
  EXPECT_EQ(s.image->PictureWidth(), 40);
  EXPECT_FALSE(s.image->isHidden());
  // A sound in the picture folder plays, and the blank picture is loaded hidden.
  EXPECT_EQ(ShowPicture("aani.wav", s.image, &player), 0);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  EXPECT_TRUE(s.image->isHidden());
  EXPECT_EQ(s.image->PictureWidth(), 8);
  EXPECT_TRUE(LastPictureImage.isNull());
  // Started media are started again by the same call.
  player.Close();
  EXPECT_EQ(ShowPicture("aani.wav", s.image, &player), 0);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  // The empty name closes the player; twice it does nothing, not even close.
  EXPECT_EQ(ShowPicture("", s.image, &player), 0);
  EXPECT_NE(player.Mode(), TMPModes::mpPlaying);
  player.FileName = "bmp\\aani.wav";
  player.Open();
  player.Play();
  EXPECT_EQ(ShowPicture("", s.image, &player), 0);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  player.Close();
}
