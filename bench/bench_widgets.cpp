// Costs of the settings file and of the key preview, as the primer meets them: a profile
// read or written key by key, and every event of the program passing the preview.
#include "inifile.h"
#include "keypreview.h"
#include "maskedit.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

const char *const kTextKeys[] = {"Taso", "Taso 2", "Font", "Esto", "Arvottavat"};
const char *const kSwitchKeys[] = {"Isot kirjaimet", "Tietokanta",      "Kuva",    "Ääni",   "Sana",
                                   "Iso kirjain",    "Pieni kirjain",   "Kuva 2",  "Ääni 2", "Sana 2",
                                   "Iso kirjain 2",  "Pieni kirjain 2", "Kysymys", "Hyvä"};

// A settings file as the primer leaves it: both profiles, the switches and some colours.
QString makeIni(QTemporaryDir &dir) {
  const QString path = dir.filePath("tavri.ini");
  TIniFile ini(path);
  ini.WriteBool("Options", "Välilyönti arpoo", false);
  ini.WriteBool("Options", "CD-soitin", false);
  for (const char *section : {"Options 1", "Options 2"}) {
    for (const char *k : kTextKeys) ini.WriteString(section, k, "10 ");
    for (const char *k : kSwitchKeys) ini.WriteBool(section, k, true);
  }
  for (const char *k : {"FormTavuri", "PanelImage", "PanelNappulat", "DBEditSana"})
    ini.WriteString("colors", k, "$80FFFF");
  return path;
}

void BM_IniReadString(benchmark::State &state) {
  QTemporaryDir dir;
  TIniFile ini(makeIni(dir));
  for (auto _ : state) benchmark::DoNotOptimize(ini.ReadString("Options 2", "Hyvä", "1"));
}
BENCHMARK(BM_IniReadString);

// LoadProfile: five text keys and fourteen switches, each read by itself.
void BM_IniLoadProfile(benchmark::State &state) {
  QTemporaryDir dir;
  TIniFile ini(makeIni(dir));
  for (auto _ : state) {
    for (const char *k : kTextKeys) benchmark::DoNotOptimize(ini.ReadString("Options 2", k, "1"));
    for (const char *k : kSwitchKeys) benchmark::DoNotOptimize(ini.ReadBool("Options 2", k, true));
  }
}
BENCHMARK(BM_IniLoadProfile)->Unit(benchmark::kMicrosecond);

// One changed key: the file is rewritten beside itself, flushed to disk and renamed.
void BM_IniWriteChanged(benchmark::State &state) {
  QTemporaryDir dir;
  TIniFile ini(makeIni(dir));
  int i = 0;
  for (auto _ : state) ini.WriteString("Options 1", "Esto", QString::number(++i % 2));
}
BENCHMARK(BM_IniWriteChanged)->Unit(benchmark::kMicrosecond);

// SaveProfile when nothing changed: every key already holds its value.
void BM_IniSaveUnchangedProfile(benchmark::State &state) {
  QTemporaryDir dir;
  TIniFile ini(makeIni(dir));
  for (auto _ : state) {
    for (const char *k : kTextKeys) ini.WriteString("Options 1", k, "10 ");
    for (const char *k : kSwitchKeys) ini.WriteBool("Options 1", k, true);
  }
}
BENCHMARK(BM_IniSaveUnchangedProfile)->Unit(benchmark::kMicrosecond);

struct Window {
  Window() {
    auto *lay = new QVBoxLayout(&w);
    edit = new QLineEdit;
    lay->addWidget(edit);
    w.show();
  }
  QWidget w;
  QLineEdit *edit;
};

// Any event of the program passes the application filter while previewing is on.
void BM_EventWithoutPreview(benchmark::State &state) {
  Window win;
  QEvent ev(QEvent::User);
  for (auto _ : state) QCoreApplication::sendEvent(win.edit, &ev);
}
BENCHMARK(BM_EventWithoutPreview);

void BM_EventWithPreview(benchmark::State &state) {
  Window win;
  TKeyPreview preview(&win.w);
  preview.OnKeyPress = [](unsigned char &) {};
  QEvent ev(QEvent::User);
  for (auto _ : state) QCoreApplication::sendEvent(win.edit, &ev);
}
BENCHMARK(BM_EventWithPreview);

// A typed key on its way to a line edit; with previewing on, the handler sees it first.
void keyPresses(benchmark::State &state, bool withPreview) {
  Window win;
  TKeyPreview preview(&win.w, withPreview);
  int seen = 0;
  preview.OnKeyPress = [&](unsigned char &) { ++seen; };
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, "k");
    QCoreApplication::sendEvent(win.edit, &press);
    if (win.edit->text().size() > 20) win.edit->clear();
  }
  benchmark::DoNotOptimize(seen);
}
void BM_KeyPressWithoutPreview(benchmark::State &state) { keyPresses(state, false); }
void BM_KeyPressWithPreview(benchmark::State &state) { keyPresses(state, true); }
BENCHMARK(BM_KeyPressWithoutPreview);
BENCHMARK(BM_KeyPressWithPreview);

void BM_MaskEditTyping(benchmark::State &state) {
  TMaskEdit edit("999;1;");
  edit.SetText("140");
  for (auto _ : state) {
    edit.selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    QCoreApplication::sendEvent(&edit, &press);
  }
}
BENCHMARK(BM_MaskEditTyping);

} // namespace
