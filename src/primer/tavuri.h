#pragma once
// The primer's window: one entry of the content at a time, drawn by a key, in two stages.
#include "drill.h"
#include "playrecord.h"
#include "quiz.h"

#include <QHash>
#include <QImage>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class TColorChange;
class TConnection;
class TServerLink;
class TDBEdit;
class TDBGrid;
class TDataSet;
class TDataSource;
class TEdit;
class TField;
class QShortcut;
class TGrownUpGate;
class TChildChooser;
class TChildrenPanel;
class TProgressPanel;
class TImage;
class TKeyboardGrab;
class TLetterStrip;
class TRewardOverlay;
class TKeyPreview;
class TMaskEdit;
class TMediaPlayer;
class TQuery;
class TTabbedNotebook;

class TFormTavuri : public QWidget {
  Q_OBJECT
public:
  explicit TFormTavuri(QWidget *parent = nullptr);
  // The colour component saves the colours the user changed as it goes with the window.
  ~TFormTavuri() override;

  // Controls, each also named by its objectName.
  TMediaPlayer *MediaPlayerWav;
  QFrame *PanelMuut;
  QFrame *PanelImage;
  TImage *ImageTavuri;
  QFrame *PanelTiedot;
  QFrame *PanelOhjaimet;
  TMediaPlayer *MediaPlayerAvi;
  QPushButton *ButtonOptiot;
  TTabbedNotebook *TabbedNotebookOhjaimet;
  QFrame *PanelTietokanta;
  TDBEdit *DBEditKirjain;
  TDBEdit *DBEditWavNimi;
  TDBEdit *DBEditBmpNimi;
  TDBGrid *DBGridTavuri;
  TMediaPlayer *MediaPlayerCD;
  QFrame *PanelOptiot;
  QComboBox *ComboBoxTaso;
  QComboBox *ComboBoxTaso2;
  QLabel *Label_;
  QLabel *LabelTasoText;
  QGroupBox *GroupBoxNakyy;
  QLabel *LabelEnsin;
  QLabel *LabelJalkeen;
  QCheckBox *CheckBoxKuva;
  QCheckBox *CheckBoxAani;
  QCheckBox *CheckBoxSana;
  QCheckBox *CheckBoxIsoKirjain;
  QCheckBox *CheckBoxPieniKirjain;
  QCheckBox *CheckBoxKuva2;
  QCheckBox *CheckBoxAani2;
  QCheckBox *CheckBoxSana2;
  QCheckBox *CheckBoxIsokirjain2;
  QCheckBox *CheckBoxPieniKirjain2;
  QCheckBox *CheckBoxIsotkirjaimet;
  QCheckBox *CheckBoxTietokanta;
  QCheckBox *CheckBoxKysymys;
  QCheckBox *CheckBoxHyva;
  QCheckBox *CheckBoxValilyontiArpoo;
  QCheckBox *CheckBoxVaikeat;
  TEdit *EditArvottavat;
  QLabel *LabelFont;
  TMaskEdit *MaskEditFont;
  QLabel *LabelEsto;
  TMaskEdit *MaskEditEsto;
  QCheckBox *CheckBoxCD;
  QCheckBox *CheckBoxLapsitila;
  QPushButton *ButtonOptiotOK;
  QFrame *PanelNappulat;
  QPushButton *ButtonIsona;
  QPushButton *ButtonPienena;
  QFrame *PanelSana;
  TDBEdit *DBEditSana;

  // Components without a window.
  TDataSource *DataSourceTavuri;
  QMenu *PopupMenuVari;
  QAction *PopupVari;
  TColorChange *ColorChangeVari;
  TConnection *Connection;
  TQuery *QueryTavuri;
  TField *QueryTavuriKirjain;
  TField *QueryTavuriNro;
  TField *QueryTavuriAani;
  TField *QueryTavuriKuva;
  TField *QueryTavuriSana;
  TKeyPreview *KeyPreview;

  // The child mode's own controls.
  TLetterStrip *LetterStrip;
  TRewardOverlay *Reward;
  TGrownUpGate *GrownUpGate;
  // Who plays: the start screen, the grown-ups' panels and the corner button back.
  TChildChooser *ChildChooser = nullptr;
  TChildrenPanel *ChildrenPanel = nullptr;
  TProgressPanel *ProgressPanel = nullptr;
  QPushButton *ButtonVaihdaLapsi = nullptr;

  // Drill state.
  bool SuppressDataChange = false;
  double LastDrawTime = 0;
  quiz::Quiz Quiz;
  std::int32_t CueStage = 0;
  // Who plays and what they answered.
  playrecord::TPlayRecorder Records;
  // On a school's machine: the server's side of play. Goes before Records does.
  std::unique_ptr<TServerLink> ServerLink;

  // Where the outside world comes in; tests replace them.
  std::function<QString(const QString &fileName)> ConnectionStringFor;
  std::function<double()> TimeOfDay = drill::TimeOfDayNow;
  std::function<int(int n)> Random; // 0 to n - 1; by default the generator seeded at start-up

  static const QString IniFileName; // ".\tavri.ini"

  // Start-up and closing.
  void FormCreate(QObject *Sender);
  void FormClose(QObject *Sender);

  // Window.
  void TabbedNotebookOhjaimetChange(QObject *Sender, int NewTab, bool &AllowChange);
  void ButtonOptiotClick(QObject *Sender);
  void ButtonOptiotOKClick(QObject *Sender);
  void PanelSanaResize(QObject *Sender);
  // The word at the chosen size, or smaller where it would not fit its panel.
  void FitWord();

  // Drill.
  void FormKeyPress(QObject *Sender, unsigned char &Key);
  void DataSourceTavuriDataChange(QObject *Sender, TField *Field);
  void DBGridTavuriDblClick(QObject *Sender);
  void ButtonIsonaClick(QObject *Sender);
  void MediaPlayerWavNotify(QObject *Sender);
  void ShowLetterButtons();
  void PrepareFirstView();
  void ShowFirst();
  void ShowAfter();
  // False when no draw was made or it found nothing.
  bool DrawEntry(unsigned char Key);
  bool DrawRow(unsigned char Key, const QString &condition);
  // The letters of the rows the last draw found, in their order.
  std::vector<QString> DrawnLetters() const;
  void LetterKey(unsigned char Key);
  void QuizKey(unsigned char Key);
  void PlayCue(const QString &Name, int Stage);

  // Options.
  void LoadProfile(const QString &Section);
  void SaveProfile(const QString &Section);
  void CheckBoxValilyontiArpooClick(QObject *Sender);
  void CheckBoxIsotkirjaimetClick(QObject *Sender);
  void CheckBoxCDClick(QObject *Sender);
  void CheckBoxLapsitilaClick(QObject *Sender);
  void MaskEditFontChange(QObject *Sender);

  // Colours.
  void PopupVariClick(QObject *Sender);
  QWidget *PopupComponent() const { return m_popupComponent; }

  // Sets a check box as code does: its click handler runs when the state changes, and
  // an error of the handler reaches the caller.
  void SetChecked(QCheckBox *box, bool on);

  // While deferred, a presentation notes the entry's sound instead of playing it, and
  // ending the deferral plays the last one noted. The program defers the first entry's
  // sound until the window is on screen: starting the sound device is the slowest step
  // of start-up, and nothing needs the sound before the first frame.
  void DeferSound(bool on);

  // Child mode: the screen is the child's, and only a grown-up gets out of it.
  bool ChildMode() const { return m_childMode; }
  void OpenGrownUpGate();
  // Who plays from now on: the only child listed, or the start screen when there are
  // more and the child mode is on; outside it the results are kept as anonymous.
  void ChoosePlayer();
  void ShowChildChooser();
  void ShowGrownUpPanel(QWidget *panel);
  // Says the entry's sound again, as a tap on the picture, the word or a letter asks;
  // the blocking time applies as to a key.
  void SayAgain();
  // A child's key: its entry drawn with one statement, or, when it has none, the entry
  // on screen kept as it was.
  bool DrawOrKeep(unsigned char Key);
  // Closes the window, in child mode too, as the grown-up or a termination signal asks.
  void CloseProgram();

  // A school's machine: results sent, children and a copy of the content from the server.
  void StartServerLink();
  // What the grown-up's menu says of the results and the server; empty when all is well.
  QString GrownUpNotice() const;
  // Opens a data set on the content. On a school's machine whose server does not answer,
  // at start-up or in play, the primer goes on from its copy, and back to the server at
  // the draw after the server answers again.
  void OpenOnContent(TDataSet *DataSet);
  bool OnCopy() const { return m_onCopy; }

  // Whether the start-up read the options, so that closing has them to write.
  bool OptionsLoaded() const { return m_optionsLoaded; }

protected:
  void resizeEvent(QResizeEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  struct Stage {
    QCheckBox *Picture, *Sound, *Word, *Capital, *Small;
  };
  void BuildControls();
  void BuildOptionsPage();
  void ArrangeControls();
  void Present(const Stage &stage);
  void PresentCueStage(int stage);
  QString FieldText(TField *field) const;
  void AttachPopup(QWidget *w);
  void BindClick(QCheckBox *box, void (TFormTavuri::*handler)(QObject *));
  void BuildChildControls();
  void EnterChildMode();
  void LeaveChildMode();
  void ArrangeChildScreen();
  void BuildProgressControls();
  void ArrangeProgressControls();
  void HideProgressControls();
  void ChildChosen(const results::Child &child);
  void CloseGrownUpPanel(QWidget *panel);
  void UpdateChildButton();
  QStringList ContentPictures() const;
  QImage ChildPicture(const QString &picture);
  QHash<QString, QImage> m_childPictures;
  void ArrangeLetterButtons(bool child);
  QFont WordFont() const;
  int ChildScale(int pixels) const;

  Stage m_first{}, m_after{};
  QHash<QCheckBox *, void (TFormTavuri::*)(QObject *)> m_clickHandlers;
  QList<QWidget *> m_profileControls; // by the profile keys' table
  QPointer<QWidget> m_popupComponent;
  drill::UniformDraw m_random;
  int m_panelSanaHeight = 225;
  QFont m_wordFont; // the word's font at the chosen size
  bool m_childMode = false;
  bool m_childModeUsed = false; // switched on since start-up, or stored already
  bool m_closeAllowed = false;
  QShortcut *m_altF4 = nullptr;
  QShortcut *m_grownUpKey = nullptr;
  TKeyboardGrab *m_keyboardGrab = nullptr;
  bool m_cueHandlerInstalled = false;
  bool m_soundDeferred = false;
  bool m_haveDeferredSound = false;
  QString m_deferredSound;
  bool m_optionsLoaded = false;
  bool m_clickPressed = false;
  // The school's machine going on from its copy of the content.
  void GoOnFromCopy(const QString &why);
  void BackToServer();
  bool m_onCopy = false;
  bool m_serverBack = false;
  QString m_serverConnectionString;
};

extern TFormTavuri *FormTavuri;
