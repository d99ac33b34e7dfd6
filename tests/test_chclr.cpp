/*
 * Tests TColorChange, which lets the user recolour the controls of a window, remembers the changes
 * and keeps them in an INI file. A scripted subclass answers in place of the dialog, so
 * ChangeColor runs through to the control and the list of remembered items without user input. The
 * Form helper builds a small window that owns such a component, and the fixture points it at a
 * file in a temporary directory. Because the component saves when its window is destroyed, many
 * tests reset or rebuild the form first and only then look at the file. The last test covers the
 * list of remembered colours by itself.
 */
#include "chclr.h"
#include "testsupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

using testsupport::takeErrors;
using testsupport::TempDir;

namespace {

// The dialog's answers come from the test.
class ScriptedColorChange : public TColorChange {
public:
  using TColorChange::TColorChange;
  // Notes the colour the dialog would open on before the answer replaces it, so a test can check
  // both. With confirm false Color() stays untouched, as after a cancel.
  bool Execute() override {
    ++shown;
    opened << Color();
    if (!confirm) return false;
    SetColor(answer);
    return true;
  }
  int shown = 0;
  QList<TColor> opened;
  bool confirm = true;
  TColor answer = clRed;
};

// A window as the primer builds it: panels that take the window's colour, a word field
// with its own, a component that is no control, and a panel without a name.
struct Form {
  // Everything made with new here has window as its parent, directly or through a panel, so
  // destroying the Form also destroys cc, which is when unsaved colours are written.
  explicit Form(const QString &ini) {
    window.setObjectName("FormTavuri");
    panelMuut = new QWidget(&window);
    panelMuut->setObjectName("PanelMuut");
    panelImage = new QWidget(panelMuut);
    panelImage->setObjectName("PanelImage");
    panelNappulat = new QWidget(panelMuut);
    panelNappulat->setObjectName("PanelNappulat");
    button = new QPushButton("K", panelNappulat);
    button->setObjectName("ButtonIsona");
    word = new QLineEdit(&window);
    word->setObjectName("DBEditSana");
    // Gives the field a colour of its own, so it does not follow the window when that is
    // recoloured.
    colors::SetColor(word, 0x0080FFFF);
    connection = new QObject(&window);
    connection->setObjectName("Connection");
    unnamed = new QWidget(&window);
    cc = new ScriptedColorChange(&window);
    cc->setObjectName("ColorChangeVari");
    cc->SetIniName(ini);
  }
  QWidget window;
  QWidget *panelMuut, *panelImage, *panelNappulat, *unnamed;
  QPushButton *button;
  QLineEdit *word;
  QObject *connection;
  ScriptedColorChange *cc;
};

class ColorChange : public ::testing::Test {
protected:
  void SetUp() override {
    ini = tmp.path("tavri.ini");
    form = std::make_unique<Form>(ini);
    // Takes out errors left by earlier tests, since FailedSaveAtTheEndIsShown compares the whole
    // list.
    takeErrors();
  }
  // The new form is built before the assignment destroys the old one, so the file is written only
  // after the new window exists. Colours therefore have to be loaded by an explicit LoadColors
  // after this call.
  void restart() { form = std::make_unique<Form>(ini); } // the old window saves on the way out
  // The order of these members matters: form is destroyed first, so its save at the end still
  // finds the temporary directory.
  TempDir tmp;
  QString ini;
  std::unique_ptr<Form> form;
};

TEST_F(ColorChange, Construction) {
  TColorChange cc(&form->window);
  EXPECT_EQ(cc.IniSection(), "colors");
  EXPECT_TRUE(cc.IniName().isEmpty());
  EXPECT_EQ(cc.Root(), &form->window);
  EXPECT_TRUE(cc.Saved());
  EXPECT_TRUE(cc.AutoSave());
  EXPECT_EQ(cc.Items().Count(), 0);
  EXPECT_FALSE(cc.LoadColors()); // no file name: nothing loaded or saved
  EXPECT_FALSE(cc.SaveColors());
}

TEST_F(ColorChange, KeysAndLookups) {
  TColorChange *cc = form->cc;
  EXPECT_TRUE(cc->IsStored(&form->window));
  EXPECT_TRUE(cc->IsStored(form->button));
  EXPECT_FALSE(cc->IsStored(nullptr));
  // A window of its own, not below Root, so it has no stored key.
  QWidget stranger;
  EXPECT_FALSE(cc->IsStored(&stranger));
  EXPECT_EQ(cc->ComponentKey(form->panelImage), "PanelImage");
  EXPECT_EQ(cc->ComponentKey(&form->window), "FormTavuri");
  EXPECT_EQ(cc->ComponentKey(nullptr), "");
  EXPECT_EQ(cc->FindComponentByKey("panelimage"), form->panelImage);
  EXPECT_EQ(cc->FindComponentByKey("FORMTAVURI"), &form->window);
  // "Root" finds the window even while it has a name. The same word becomes its key once the name
  // is empty, as the last check shows.
  EXPECT_EQ(cc->FindComponentByKey("Root"), &form->window);
  EXPECT_EQ(cc->FindComponentByKey("Gone"), nullptr);
  EXPECT_EQ(cc->FindComponentByKey(""), nullptr);
  EXPECT_EQ(cc->GetControlColor(form->connection), TColorChange::NoColor);
  EXPECT_EQ(cc->GetControlColor(form->word), 0x0080FFFF);
  EXPECT_EQ(cc->GetControlColor(form->panelImage), clBtnFace);
  form->window.setObjectName("");
  EXPECT_EQ(cc->ComponentKey(&form->window), "root");
}

TEST_F(ColorChange, SameColourRemembersNothing) {
  // The same value the field got in Form, so the dialog is confirmed but there is no change to
  // store.
  form->cc->answer = 0x0080FFFF;
  EXPECT_TRUE(form->cc->ChangeColor(form->word));
  EXPECT_EQ(form->cc->opened, QList<TColor>{0x0080FFFF}); // opens on the present colour
  EXPECT_EQ(form->cc->Items().Count(), 0);
  EXPECT_TRUE(form->cc->Saved());
  form.reset();
  EXPECT_FALSE(QFile::exists(ini)); // nothing written at the end
}

TEST_F(ColorChange, TwiceGivesOneItemWrittenOnce) {
  form->cc->answer = clRed;
  EXPECT_TRUE(form->cc->ChangeColor(form->panelImage));
  EXPECT_FALSE(form->cc->Saved());
  form->cc->answer = clBlue;
  EXPECT_TRUE(form->cc->ChangeColor(form->panelImage));
  ASSERT_EQ(form->cc->Items().Count(), 1);
  EXPECT_EQ(form->cc->Items().Items(0)->Color(), clBlue);
  EXPECT_EQ(colors::GetColor(form->panelImage), clBlue);
  form.reset();
  // TColor keeps blue in the high byte, so clBlue is written as $FF0000. The red chosen first
  // leaves no trace.
  EXPECT_EQ(testsupport::readFile(ini), QByteArray("[colors]\r\nPanelImage=$FF0000\r\n"));
}

TEST_F(ColorChange, WindowColourFollowedByPanelsNowAndAtTheNextStart) {
  form->cc->answer = 0x00336699;
  // Only the window gets an item. The panels change because they follow their parent, so the file
  // needs the one key and they follow again after loading.
  EXPECT_TRUE(form->cc->ChangeColor(&form->window));
  EXPECT_EQ(colors::GetColor(form->panelImage), 0x00336699);
  EXPECT_EQ(colors::GetColor(form->panelNappulat), 0x00336699);
  EXPECT_EQ(colors::GetColor(form->word), 0x0080FFFF);
  restart();
  EXPECT_EQ(testsupport::readFile(ini), QByteArray("[colors]\r\nFormTavuri=$336699\r\n"));
  EXPECT_TRUE(form->cc->LoadColors());
  EXPECT_EQ(colors::GetColor(&form->window), 0x00336699);
  EXPECT_EQ(colors::GetColor(form->panelImage), 0x00336699);
  EXPECT_EQ(form->cc->Items().Count(), 0); // loaded colours are not remembered
  EXPECT_TRUE(form->cc->Saved());
}

TEST_F(ColorChange, LoadingMatchesKeysWithoutCaseAndPassesOverTheRest) {
  // Each line tries one case: the section and keys in another case, a key without a component, a
  // component that is no control, a word and a negative number in place of a colour, a decimal
  // zero and a system colour. Bad entries are passed over without an error, and their panels go on
  // following the window, which is red from root=$FF.
  testsupport::writeFile(ini, "[Colors]\r\n"
                              "root=$FF\r\n"
                              "panelimage=$FF00\r\n"
                              "Gone=$FF0000\r\n"
                              "Connection=$FF\r\n"
                              "PanelNappulat=punainen\r\n"
                              "PanelMuut=-2\r\n"
                              "DBEditSana=0\r\n"
                              "ButtonIsona=$8000000F\r\n");
  EXPECT_TRUE(form->cc->LoadColors());
  EXPECT_EQ(colors::GetColor(&form->window), clRed);
  EXPECT_EQ(colors::GetColor(form->panelImage), clLime);
  EXPECT_EQ(colors::GetColor(form->panelNappulat), clRed); // follows the window
  EXPECT_EQ(colors::GetColor(form->panelMuut), clRed);
  EXPECT_EQ(colors::GetColor(form->word), clBlack); // decimal 0
  EXPECT_EQ(colors::GetColor(form->button), clBtnFace);
  EXPECT_TRUE(takeErrors().isEmpty());
}

TEST_F(ColorChange, SavingKeepsOtherKeysAndAddsNewOnesAtTheEnd) {
  testsupport::writeFile(
      ini,
      "[Options]\r\nCD-soitin=0\r\n[colors]\r\nGone=$FF\r\nPanelImage=$FF00\r\n; end\r\n[Options 1]\r\nTaso=1\r\n");
  ASSERT_TRUE(form->cc->LoadColors());
  form->cc->answer = clBlack;
  // This panel is changed before PanelImage, yet its key ends up after it: PanelImage is replaced
  // where it stands, and new keys go after the section's last key but before the closing comment.
  form->cc->ChangeColor(form->panelNappulat);
  form->cc->answer = clWhite;
  form->cc->ChangeColor(form->panelImage);
  form->cc->ApplyColor(form->word, clBtnFace);
  EXPECT_TRUE(form->cc->SaveColors());
  EXPECT_TRUE(form->cc->Saved());
  EXPECT_EQ(testsupport::readFile(ini),
            QByteArray("[Options]\r\nCD-soitin=0\r\n[colors]\r\nGone=$FF\r\nPanelImage=$FFFFFF\r\n"
                       "PanelNappulat=$0\r\nDBEditSana=$8000000F\r\n; end\r\n[Options 1]\r\nTaso=1\r\n"));
  TIniFile file(ini);
  EXPECT_EQ(form->cc->ReadColor(file, "colors", "PanelNappulat"), 0); // black reads back
  EXPECT_EQ(form->cc->ReadColor(file, "colors", "DBEditSana"), clBtnFace);
  EXPECT_EQ(form->cc->ReadColor(file, "colors", "Missing"), TColorChange::NoColor);
}

TEST_F(ColorChange, WhatCannotBeColouredOrRemembered) {
  EXPECT_FALSE(form->cc->ChangeColor(form->connection));
  EXPECT_FALSE(form->cc->ChangeColor(nullptr));
  EXPECT_EQ(form->cc->shown, 0); // no dialog for them
  // Asking to remember the colour makes no difference for an object that is no control.
  EXPECT_FALSE(form->cc->SetControlColor(form->connection, clRed, true));

  form->cc->confirm = false; // cancelled
  EXPECT_FALSE(form->cc->ChangeColor(form->panelImage));
  EXPECT_EQ(colors::GetColor(form->panelImage), clBtnFace);

  form->cc->confirm = true; // no name: coloured, not remembered
  EXPECT_TRUE(form->cc->ChangeColor(form->unnamed));
  EXPECT_EQ(colors::GetColor(form->unnamed), clRed);
  EXPECT_EQ(form->cc->Items().Count(), 0);
  EXPECT_TRUE(form->cc->Saved());

  QWidget stranger; // not below Root: coloured, not remembered
  stranger.setObjectName("Stranger");
  EXPECT_TRUE(form->cc->ApplyColor(&stranger, clBlue));
  EXPECT_EQ(form->cc->Items().Count(), 0);

  TIniFile file(ini);
  // NoColor stands for the absence of a colour, so writing it must not even create the file.
  form->cc->WriteColor(file, "colors", "X", TColorChange::NoColor);
  EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(ColorChange, AutoSaveOffKeepsTheFileAsItWas) {
  form->cc->SetAutoSave(false);
  form->cc->ChangeColor(form->panelImage);
  form.reset();
  EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(ColorChange, FailedSaveAtTheEndIsShown) {
  // An ordinary file stands where the path needs a directory, so the INI file cannot be created.
  testsupport::writeFile(tmp.path("blocker"), "x");
  form->cc->SetIniName(tmp.path("blocker") + "/tavri.ini");
  form->cc->ChangeColor(form->panelImage);
  // The save runs while the window is being destroyed, where an escaping exception would end the
  // program, so the failure arrives as a reported error.
  form.reset(); // no crash
  EXPECT_EQ(takeErrors(), QStringList{"Unable to write to " + tmp.path("blocker") + "/tavri.ini"});
}

TEST_F(ColorChange, FailedSaveStopsAndStaysUnsaved) {
  form->cc->ChangeColor(form->panelImage);
  form->cc->SetIniName(tmp.path("blocker") + "/tavri.ini");
  testsupport::writeFile(tmp.path("blocker"), "x");
  // Called directly, a failed save throws to the caller. Saved() stays false, so the colours can
  // still be written later.
  EXPECT_THROW(form->cc->SaveColors(), EIniFileException);
  EXPECT_FALSE(form->cc->Saved());
  form->cc->SetIniName(ini); // the end of the window saves to the real file
}

// Each step is reached through its virtual operation.
class Tracing : public ScriptedColorChange {
public:
  using ScriptedColorChange::ScriptedColorChange;
  // Returns aqua whatever the file holds, so the test can tell that LoadColors uses this result
  // and not the file's value 1.
  TColor ReadColor(TIniFile &, const QString &, const QString &key) override {
    steps << "read " + key;
    return clAqua;
  }
  void WriteColor(TIniFile &, const QString &, const QString &key, TColor) override { steps << "write " + key; }
  bool SetControlColor(QObject *control, TColor color, bool remember) override {
    // The last digit is the remember flag: 0 when a colour is loaded, 1 when the user changes it.
    steps << QString("set %1 %2").arg(control->objectName()).arg(remember);
    return TColorChange::SetControlColor(control, color, remember);
  }
  QStringList steps;
};

TEST_F(ColorChange, StepsGoThroughTheVirtualOperations) {
  testsupport::writeFile(ini, "[colors]\r\nPanelImage=1\r\n");
  // A second component on the same window. Being local, it goes before the form does.
  Tracing t(&form->window);
  t.SetIniName(ini);
  t.LoadColors();
  t.ChangeColor(form->panelNappulat);
  t.SaveColors();
  EXPECT_EQ(t.steps,
            QStringList({"read PanelImage", "set PanelImage 0", "set PanelNappulat 1", "write PanelNappulat"}));
  EXPECT_EQ(colors::GetColor(form->panelImage), clAqua);
}

TEST(ColorCompList, StoreAndFind) {
  cColorCompList list;
  EXPECT_FALSE(list.StoreColor("", clRed));
  EXPECT_TRUE(list.StoreColor("PanelÄäni", clRed));
  // The result tells whether the list changed, not whether the key was found.
  EXPECT_FALSE(list.StoreColor("PANELÄÄNI", clRed)); // found, colour unchanged
  EXPECT_TRUE(list.StoreColor("panelääni", clBlue));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.FindItem("PanelÄÄNI")->Color(), clBlue);
  const QString longKey(40, QLatin1Char('k'));
  EXPECT_TRUE(list.StoreColor(longKey, clRed));
  // Names are cut to 30 characters on storing, while FindItem compares the whole key it is given,
  // so the 40 letters find nothing.
  EXPECT_EQ(list.Items(1)->Name().size(), 30);
  EXPECT_EQ(list.FindItem(longKey), nullptr); // the cut name does not match the whole key
  cColorCompItem item("x", clRed);
  EXPECT_FALSE(item.SetColor(clRed));
  EXPECT_TRUE(item.SetColor(clBlue));
}

} // namespace
