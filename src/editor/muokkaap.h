#pragma once
// The editor's window: the list of entries with its filter and numbering, the media lists
// that preview and assign files, and the recording group.
#include "assignment.h"
#include "dragdrop.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class TConnection;
class TDataSource;
class TDBEdit;
class TDBGrid;
class TDBNavigator;
class TEdit;
class TField;
class TFileListBox;
class TFilterComboBox;
class TImage;
class TLevelMeter;
class TMaskEdit;
class TMediaPlayer;
class TQuery;
class TSaveDialog;

class TFormMuokkaa : public QWidget {
  Q_OBJECT
public:
  // The connection string comes from connectionStringFor("tavri.mdb"); tests point it
  // at a database of their own. The form's creation handler runs before this returns.
  using ConnectionStringFn = std::function<QString(const QString &fileName)>;
  explicit TFormMuokkaa(QWidget *parent = nullptr, ConnectionStringFn connectionStringFor = {});
  ~TFormMuokkaa() override;

  static const QString Caption;      // "Tavuri/Muokkaa"
  static const QString TemplateName; // "tyhjawav.wav"

  // Top band.
  QWidget *PanelNappulat;
  QGroupBox *GroupBoxValinnat;
  QLabel *LabelValinnatKirjain;
  TMaskEdit *EditKirjain;
  QCheckBox *CheckBoxAnd;
  QLabel *LabelValinnatTaso;
  TMaskEdit *EditTaso;
  QLabel *Label_;
  TMaskEdit *EditTaso2;
  QGroupBox *GroupBoxOptiot;
  QCheckBox *CheckBoxSiirra;
  QCheckBox *CheckBoxSoita;
  QCheckBox *CheckBoxEditoi;
  QGroupBox *GroupBoxTyhja;
  QLabel *LabelVainLuku; // in the empty box: the content cannot be written
  QGroupBox *GroupBoxValittu;
  QLabel *LabelKirjain;
  QLabel *LabelNro;
  QLabel *LabelSana;
  TDBEdit *DBEditKirjain;
  TDBEdit *DBEditNro;
  TDBEdit *DBEditSana;

  // The list of entries.
  QWidget *PanelGrid;
  QWidget *PanelHaku;
  QLabel *LabelWhere;
  TEdit *EditHaku;
  QPushButton *ButtonHae;
  QPushButton *ButtonKeskeyta; // in Hae's place while a search runs
  QPushButton *ButtonEdistyminen;
  TDBNavigator *DBNavigatorMuokkaa;
  TDBGrid *DBGridMuokkaa;

  // The media lists.
  QWidget *PanelListWav;
  QWidget *PanelFilterWav;
  TFilterComboBox *FilterComboBoxWav;
  TFileListBox *FileListBoxWav;
  QWidget *PanelListBmp;
  QWidget *PanelFilterBmp;
  TFilterComboBox *FilterComboBoxBmp;
  TFileListBox *FileListBoxBmp;

  // Names, recording and the picture.
  QWidget *PanelEditointiJaBmp;
  QGroupBox *GroupBoxNauhoitus;
  TDBEdit *DBEditWavNimi;
  QPushButton *ButtonSiirraWav;
  TEdit *EditWav;
  QPushButton *ButtonUusiWav;
  QPushButton *ButtonSaveWav;
  TMediaPlayer *MediaPlayerWav;
  QLabel *LabelNauhoitus;     // the recording indicator and the elapsed time
  QCheckBox *CheckBoxLeikkaa; // cut the silence around a saved sound
  TLevelMeter *LevelMeterWav; // the microphone's level while recording
  QGroupBox *GroupBoxKuvaTiedot;
  TDBEdit *DBEditBmpNimi;
  QPushButton *ButtonSiirraBmp;
  TEdit *EditBmp;
  QPushButton *ButtonTyhjennaBmp;
  TMediaPlayer *MediaPlayerAvi;
  QGroupBox *GroupBoxKuva;
  QFrame *PanelImage;
  TImage *ImageBmp;

  // Data components.
  TConnection *ADOConnection;
  TQuery *QueryMuokkaa;
  TField *QueryMuokkaaKirjain;
  TField *QueryMuokkaaNro;
  TField *QueryMuokkaaAani;
  TField *QueryMuokkaaKuva;
  TField *QueryMuokkaaSana;
  TDataSource *DataSourceMuokkaa;
  TQuery *QueryMax;
  TField *QueryMaxmaxnro;
  TSaveDialog *SaveDialogWav;
  QStatusBar *StatusBarMuokkaa;
  QTimer *TimerNauhoitus; // keeps the indicator and the meter current

  // Tag of the filter field last entered, clicked or changed: 0 letter, 1 level.
  int LastFilterEdit = 0;
  // The button that Enter presses, while the Where field has the focus.
  QPushButton *DefaultButton = nullptr;

  // Asked before a recording that was not saved would be dropped; true lets it go.
  // Tests answer in place of the user.
  std::function<bool(const QString &question)> ConfirmDropRecording;
  static const QString DropRecordingQuestion;
  static const QString EditOffNote; // typing refused while "Editoi" is off
  static const QString AttachHint;  // the hint of the highlighted sound arrow
  // Whether the sound player holds a recording that has not been saved.
  virtual bool HasUnsavedRecording() const;

  // Filter and numbering.
  int MaxNro(const QString &letter);
  void ApplyWhere();
  QString LetterCondition();
  QString LevelCondition();
  void BuildWhere(int tag);

  // Preview and assignment.
  void PreviewWav(const QString &name);
  void PreviewPicture(const QString &name);
  QString SelectedWavName();
  QString SelectedBmpName();
  void PreviewSelectedWav();
  void PreviewSelectedBmp();
  void AssignWav(const QString &name);
  void AssignPicture(const QString &name);
  bool IsWavSource(QObject *source);
  bool IsBmpSource(QObject *source);
  QString WavNameOf(QObject *source);
  QString BmpNameOf(QObject *source);
  assignment::Source SourceOf(QObject *source);
  assignment::Names SourceNames();
  assignment::Situation GestureSituation();
  // Carries out what a gesture does; dropY is the height of a drop on the grid.
  void Perform(const assignment::Plan &plan, int dropY = 0);

  // The sound just saved, which the highlighted arrow would store in the row; empty when
  // the arrow is not highlighted.
  QString SavedWavName;
  void HighlightArrow(const QString &name);
  void ClearArrowHighlight();
  // Reads the sound list again and selects the file of that name, without a preview.
  void ReadWavListAndSelect(const QString &name);
  // The indicator: recording, paused, recorded or saved, with the time.
  void ShowRecordingState();
  // Shows the note when typing was refused because "Editoi" is off.
  void EditRefused(QObject *Sender);
  // Column widths at which the word column fits the grid; the word column then takes
  // what the others leave.
  void SizeGridColumns();
  void FitWordColumn();

  // Handlers.
  void FormCreate(QObject *Sender);
  void EditKirjainChange(QObject *Sender);
  void EditKirjainClick(QObject *Sender);
  void CheckBoxAndClick(QObject *Sender);
  void ButtonHaeClick(QObject *Sender);
  void ButtonKeskeytaClick(QObject *Sender);
  // A search that takes longer than this runs aside, the window answering meanwhile.
  static constexpr int SearchMomentMs = 300;
  bool Searching() const;
  static const QString SearchCancelledMessage;
  static const QString ReadOnlyNotice;
  static const QString DefaultWhere;
  void ButtonEdistyminenClick(QObject *Sender);
  QWidget *ProgressWindow() const { return m_progressWindow; }
  void EditHakuEnter(QObject *Sender);
  void EditHakuExit(QObject *Sender);
  void CheckBoxEditoiClick(QObject *Sender);
  void DBGridMuokkaaColExit(QObject *Sender);

  void DataSourceMuokkaaDataChange(QObject *Sender, TField *Field);
  void DBGridMuokkaaDblClick(QObject *Sender);
  void FileListBoxWavChange(QObject *Sender);
  void FileListBoxBmpChange(QObject *Sender);
  void FileListBoxWavDblClick(QObject *Sender);
  void FileListBoxBmpDblClick(QObject *Sender);
  void FileListBoxWavKeyPress(QObject *Sender, QChar &Key);
  void FileListBoxBmpKeyPress(QObject *Sender, QChar &Key);
  void ButtonSiirraWavClick(QObject *Sender);
  void ButtonSiirraBmpClick(QObject *Sender);
  void ButtonTyhjennaBmpClick(QObject *Sender);
  void DBEditWavNimiDragOver(QObject *Sender, QObject *Source, int X, int Y, dragdrop::TDragState State, bool &Accept);
  void DBEditBmpNimiDragOver(QObject *Sender, QObject *Source, int X, int Y, dragdrop::TDragState State, bool &Accept);
  void DBGridMuokkaaDragOver(QObject *Sender, QObject *Source, int X, int Y, dragdrop::TDragState State, bool &Accept);
  void DBEditWavNimiDragDrop(QObject *Sender, QObject *Source, int X, int Y);
  void DBEditBmpNimiDragDrop(QObject *Sender, QObject *Source, int X, int Y);
  void DBGridMuokkaaDragDrop(QObject *Sender, QObject *Source, int X, int Y);

  void ButtonUusiWavClick(QObject *Sender);
  void ButtonSaveWavClick(QObject *Sender);

protected:
  void showEvent(QShowEvent *e) override;
  void closeEvent(QCloseEvent *e) override;
  bool eventFilter(QObject *watched, QEvent *e) override;

private:
  QPointer<QWidget> m_progressWindow;
  void StartList();
  void CreateControls();
  void CreateDataComponents();
  void BindEvents();
  void SetTabOrder();
  bool MayDropRecording();
  void ShowSearching(bool on);
  void PlaceWhereRow();
  bool m_searching = false;
  bool m_searchCancelled = false;

  ConnectionStringFn m_connectionStringFor;
  std::exception_ptr m_startError; // the list's, kept for the creation handler to tell
  bool m_quietWavList = false; // the sound list is read again by the window itself
  QString m_savedNote;         // the indicator's text after a save
  int m_nameWidth = 50;        // the name columns' width at the design size
};

extern TFormMuokkaa *FormMuokkaa;
