/*
 * Builds the editor's window in code and ties the list of entries to the file lists, the recorder
 * and the picture preview. One query feeds the grid, the navigator and the name fields; a change
 * in a filter field rewrites the Where text, which ApplyWhere runs in the background. Double
 * clicks, Enter, the arrow buttons and drops become an assignment::Plan, which Perform carries out
 * on the current row. Row changes come back through DataSourceMuokkaaDataChange, which refreshes
 * the previews. MayDropRecording stands between an unsaved recording and the actions that would
 * replace it.
 */
#include "muokkaap.h"

#include "ali.h"
#include "contenttable.h"
#include "application.h"
#include "assignment.h"
#include "colors.h"
#include "database.h"
#include "dbcontrols.h"
#include "dbutils.h"
#include "edit.h"
#include "filelist.h"
#include "progressview.h"
#include "image.h"
#include "levelmeter.h"
#include "maskedit.h"
#include "mediaplayer.h"
#include "numbering.h"
#include "savedialog.h"
#include "soundname.h"
#include "wherefilter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// Null until main assigns the window, and null again from the destructor on, since main lets the
// window delete itself when it closes.
TFormMuokkaa *FormMuokkaa = nullptr;

const QString TFormMuokkaa::Caption = QStringLiteral("Tavuri/Muokkaa");
const QString TFormMuokkaa::TemplateName = QStringLiteral("tyhjawav.wav");
const QString TFormMuokkaa::SearchCancelledMessage =
    QStringLiteral("Haku keskeytettiin. Lista on tyhjä, kunnes haet uudelleen: muuta ehtoa ja paina Hae.");
const QString TFormMuokkaa::ReadOnlyNotice =
    QStringLiteral("Sisältö on vain luettavissa: tiedostoon tai sen kansioon ei voi kirjoittaa, joten muutoksia ei "
                   "voi tallentaa.");
const QString TFormMuokkaa::DropRecordingQuestion =
    QStringLiteral("Nauhoitettua ääntä ei ole talletettu. Hylätäänkö se?");
const QString TFormMuokkaa::EditOffNote = QStringLiteral("Muokkaus on pois päältä: valitse Editoi");
const QString TFormMuokkaa::AttachHint = QStringLiteral("Liitä ääni riville");
// Serves both as the first text of EditHaku and as the condition StartList opens with, so the list
// and the Where field agree from the start.
const QString TFormMuokkaa::DefaultWhere = QStringLiteral("kirjain >= \" \"");

namespace {

// Reported from closeEvent when a signal ends the program and no question can be asked.
const QString UnsavedRecordingDropped =
    QStringLiteral("Nauhoitettua ääntä ei ollut talletettu; se jäi tallettamatta, kun ohjelma lopetettiin.");

// The size is given in pixels because the controls are placed at fixed pixel positions; a size in
// points would grow with the screen's resolution and overflow them.
QFont FormFont() {
  QFont f;
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(11);
  return f;
}

QFont SizedFont(const QFont &base, int pixels, bool bold) {
  QFont f = base;
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

void SetBlackText(QWidget *w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::WindowText, Qt::black);
  w->setPalette(p);
}

// A panel placed by alignment: children stacked by the caller's layout, no margins.
template <class Layout>
Layout *Stack(QWidget *panel) {
  // A null panel gives a free layout, which the caller must add to another one, as CreateControls
  // does with the four columns.
  auto *l = new Layout(panel);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  return l;
}

// Hands back the pointer it was given, so that a control can be created, named and assigned in one
// expression.
template <class W>
W *Named(W *w, const char *name) {
  w->setObjectName(QLatin1String(name));
  return w;
}

// The arrow buttons showed an upward arrow from a symbol font; a plain font has one too.
QPushButton *ArrowButton(QWidget *parent, const char *name) {
  auto *b = Named(new QPushButton(QString(QChar(0x21E7)), parent), name);
  QFont f;
  f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
  f.setPixelSize(21);
  b->setFont(f);
  return b;
}

} // namespace

// The order of the steps matters. StartList comes first so that the list is read while the
// controls are made, the data components need the controls they attach to, and the events are
// bound after the first texts are set, so that filling the filter fields does not start searches.
// FormCreate then collects the result of the opening.
TFormMuokkaa::TFormMuokkaa(QWidget *parent, ConnectionStringFn connectionStringFor)
    : QWidget(parent), m_connectionStringFor(std::move(connectionStringFor)) {
  // Must be settled before StartList, which calls the function to get its connection string.
  if (!m_connectionStringFor) m_connectionStringFor = JetConnectionString;
  setObjectName(QStringLiteral("FormMuokkaa"));
  setWindowTitle(Caption);
  setFont(FormFont());
  setGeometry(150, 132, 800, 600);
  StartList();
  CreateControls();
  CreateDataComponents();
  BindEvents();
  SetTabOrder();
  // An error in the creation handler is shown, and the window still opens.
  TApplication::Guard([this] { FormCreate(this); });
}

// Closing the query drops a search still running, and ShowSearching(false) then gives back the
// application-wide event filter and the busy cursor, which would otherwise outlive the window. The
// data event is unhooked because the child components are destroyed after this body, when the
// handler could no longer use the form.
TFormMuokkaa::~TFormMuokkaa() {
  QueryMuokkaa->Close();
  ShowSearching(false);
  DataSourceMuokkaa->OnDataChange = nullptr;
  // Another instance may be the registered one, so the global is cleared only when it points here.
  if (FormMuokkaa == this) FormMuokkaa = nullptr;
}

// Creates and places the controls. The data fields get their field names here but no data source,
// and the form's handlers are not bound yet; CreateDataComponents and BindEvents do that later.
void TFormMuokkaa::CreateControls() {
  const QFont base = font();
  auto *root = Stack<QVBoxLayout>(this);

  // The top band: group boxes from the left, the last filling the rest.
  PanelNappulat = Named(new QWidget(this), "PanelNappulat");
  PanelNappulat->setFixedHeight(65);
  root->addWidget(PanelNappulat);
  auto *band = Stack<QHBoxLayout>(PanelNappulat);

  GroupBoxValinnat = Named(new QGroupBox(QStringLiteral("Valinnat"), PanelNappulat), "GroupBoxValinnat");
  GroupBoxValinnat->setFixedWidth(240);
  band->addWidget(GroupBoxValinnat);
  // The tag tells BuildWhere which condition was touched last: 0 for the letter, 1 for the level.
  // Both level fields share 1, as together they form one range.
  auto filterEdit = [&](const char *name, int tag, const QString &hint, const QString &mask, const QString &text) {
    auto *e = Named(new TMaskEdit(mask, GroupBoxValinnat), name);
    e->Tag = tag;
    e->setToolTip(hint);
    e->setFont(SizedFont(base, 24, true));
    SetBlackText(e);
    e->SetText(text);
    return e;
  };
  LabelValinnatKirjain = Named(new QLabel(QStringLiteral("&Kirjain"), GroupBoxValinnat), "LabelValinnatKirjain");
  EditKirjain = filterEdit("EditKirjain", 0, QStringLiteral("Tähän haluttu kirjain"), QStringLiteral(">c;1;_"),
                           QStringLiteral(" "));
  CheckBoxAnd = Named(new QCheckBox(QStringLiteral("an&d"), GroupBoxValinnat), "CheckBoxAnd");
  LabelValinnatTaso = Named(new QLabel(QStringLiteral("&Taso"), GroupBoxValinnat), "LabelValinnatTaso");
  EditTaso =
      filterEdit("EditTaso", 1, QStringLiteral("Tähän haluttu taso"), QStringLiteral("0;1;_"), QStringLiteral("1"));
  Label_ = Named(new QLabel(QStringLiteral("-"), GroupBoxValinnat), "Label_");
  Label_->setFont(SizedFont(base, 11, true));
  EditTaso2 =
      filterEdit("EditTaso2", 1, QStringLiteral("Tähän haluttu taso"), QStringLiteral("0;1;_"), QStringLiteral("9"));
  LabelValinnatKirjain->setBuddy(EditKirjain);
  LabelValinnatTaso->setBuddy(EditTaso);
  LabelValinnatKirjain->setGeometry(6, 25, 36, 16);
  EditKirjain->setGeometry(44, 17, 26, 34);
  CheckBoxAnd->setGeometry(76, 25, 42, 16);
  LabelValinnatTaso->setGeometry(122, 25, 30, 16);
  EditTaso->setGeometry(152, 17, 26, 34);
  Label_->setGeometry(182, 18, 10, 32);
  Label_->setAlignment(Qt::AlignCenter);
  EditTaso2->setGeometry(194, 17, 26, 34);

  GroupBoxOptiot = Named(new QGroupBox(QStringLiteral("Asetukset"), PanelNappulat), "GroupBoxOptiot");
  GroupBoxOptiot->setFixedWidth(80);
  band->addWidget(GroupBoxOptiot);
  // Click focus keeps these switches out of the Tab chain that SetTabOrder lays out.
  auto option = [&](const char *name, const QString &caption, const QString &hint, int top) {
    auto *c = Named(new QCheckBox(caption, GroupBoxOptiot), name);
    c->setToolTip(hint);
    c->setGeometry(6, top, 70, 15);
    c->setFocusPolicy(Qt::ClickFocus);
    return c;
  };
  CheckBoxSiirra = option("CheckBoxSiirra", QStringLiteral("S&iirrä"),
                          QStringLiteral("Siirretäänkö tiedosto tuplaklikkauksella"), 14);
  CheckBoxSoita = option("CheckBoxSoita", QStringLiteral("&Soita"),
                         QStringLiteral("Valitse soitetaanko automaattisesti vai ei"), 30);
  CheckBoxEditoi = option("CheckBoxEditoi", QStringLiteral("&Editoi"),
                          QStringLiteral("Editoidaanko tietokantaa ilman eri pyyntöä"), 46);

  // The empty box gives way so that the word field keeps its width.
  GroupBoxTyhja = Named(new QGroupBox(PanelNappulat), "GroupBoxTyhja");
  GroupBoxTyhja->setFixedWidth(232);
  band->addWidget(GroupBoxTyhja);
  LabelVainLuku = Named(new QLabel(ReadOnlyNotice, GroupBoxTyhja), "LabelVainLuku");
  LabelVainLuku->setWordWrap(true);
  LabelVainLuku->setGeometry(6, 8, 220, 52);
  // Stays hidden until FormCreate knows from the opened connection whether the content can be
  // written.
  LabelVainLuku->hide();

  GroupBoxValittu = Named(new QGroupBox(QStringLiteral("Valittu"), PanelNappulat), "GroupBoxValittu");
  band->addWidget(GroupBoxValittu, 1);
  LabelKirjain = Named(new QLabel(QStringLiteral("Kir&jain"), GroupBoxValittu), "LabelKirjain");
  LabelNro = Named(new QLabel(QStringLiteral("Nro"), GroupBoxValittu), "LabelNro");
  LabelSana = Named(new QLabel(QStringLiteral("Sana"), GroupBoxValittu), "LabelSana");
  // The field name is decoded as UTF-8 because "Ääni" is not ASCII; read as Latin-1 it would name
  // a field that does not exist.
  auto dataEdit = [&](QWidget *parent, const char *name, const char *field) {
    auto *e = Named(new TDBEdit(parent), name);
    e->SetDataField(QString::fromUtf8(field));
    e->setFont(SizedFont(base, 19, false));
    SetBlackText(e);
    return e;
  };
  DBEditKirjain = dataEdit(GroupBoxValittu, "DBEditKirjain", "kirjain");
  DBEditNro = dataEdit(GroupBoxValittu, "DBEditNro", "Nro");
  DBEditSana = dataEdit(GroupBoxValittu, "DBEditSana", "Sana");
  LabelKirjain->setBuddy(DBEditKirjain);
  LabelKirjain->setGeometry(6, 16, 36, 13);
  LabelNro->setGeometry(44, 16, 24, 13);
  LabelSana->setGeometry(74, 16, 40, 13);
  DBEditKirjain->setGeometry(6, 30, 24, 28);
  DBEditNro->setGeometry(44, 30, 24, 28);
  DBEditSana->setGeometry(74, 30, 168, 28);

  // Four columns below the band.
  auto *columns = Stack<QHBoxLayout>(nullptr);
  root->addLayout(columns, 1);

  PanelGrid = Named(new QWidget(this), "PanelGrid");
  // At the design size every column has its least width; a larger window gives the
  // grid and the picture most of the room, the file lists some.
  PanelGrid->setMinimumWidth(320);
  // The size hint is ignored, so the minimum widths and the stretch factors 4, 1, 1 and 4 alone
  // share out the width. The minimums 320 + 111 + 111 + 258 add up to 800, the width the window
  // opens with, so raising one of them widens the window.
  PanelGrid->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  columns->addWidget(PanelGrid, 4);
  auto *gridColumn = Stack<QVBoxLayout>(PanelGrid);
  PanelHaku = Named(new QWidget(PanelGrid), "PanelHaku");
  PanelHaku->setFixedHeight(22);
  gridColumn->addWidget(PanelHaku);
  LabelWhere = Named(new QLabel(QStringLiteral("&Where"), PanelHaku), "LabelWhere");
  EditHaku = Named(new TEdit(PanelHaku), "EditHaku");
  EditHaku->SetText(DefaultWhere);
  EditHaku->setFocusPolicy(Qt::ClickFocus);
  LabelWhere->setBuddy(EditHaku);
  ButtonHae = Named(new QPushButton(QStringLiteral("&Hae"), PanelHaku), "ButtonHae");
  ButtonHae->setFocusPolicy(Qt::ClickFocus);
  LabelWhere->setGeometry(4, 4, 36, 14);
  EditHaku->setGeometry(42, 0, 230, 22);
  ButtonHae->setGeometry(274, 0, 44, 22);
  ButtonKeskeyta = Named(new QPushButton(QStringLiteral("&Keskeytä"), PanelHaku), "ButtonKeskeyta");
  ButtonKeskeyta->setFocusPolicy(Qt::ClickFocus);
  ButtonKeskeyta->setToolTip(QStringLiteral("Keskeytä haku (Esc)"));
  // Lies over the place of ButtonHae. ShowSearching shows one of the two at a time, and
  // PlaceWhereRow repeats these positions for other widths.
  ButtonKeskeyta->setGeometry(254, 0, 64, 22);
  ButtonKeskeyta->hide();
  DBNavigatorMuokkaa = Named(new TDBNavigator(PanelGrid), "DBNavigatorMuokkaa");
  DBNavigatorMuokkaa->setFixedHeight(21);
  gridColumn->addWidget(DBNavigatorMuokkaa);
  DBGridMuokkaa = Named(new TDBGrid(PanelGrid), "DBGridMuokkaa");
  DBGridMuokkaa->SetOptions(dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                            dgRowLines | dgTabs | dgAlwaysShowSelection | dgConfirmDelete | dgCancelOnExit);
  DBGridMuokkaa->setFocusPolicy(Qt::ClickFocus);
  gridColumn->addWidget(DBGridMuokkaa, 1);

  // Makes one file column: a filter box above a file list. The control pointers are passed by
  // reference because the members are filled in here. The filter text is a series of
  // "title|pattern" pairs, with several patterns of one title parted by semicolons.
  auto fileColumn = [&](const char *panel, const char *filterPanel, const char *filterName, const char *listName,
                        const QString &filter, const QString &mask, QWidget *&outPanel, QWidget *&outFilterPanel,
                        TFilterComboBox *&outFilter, TFileListBox *&outList) {
    outPanel = Named(new QWidget(this), panel);
    outPanel->setMinimumWidth(111);
    outPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    columns->addWidget(outPanel, 1);
    auto *l = Stack<QVBoxLayout>(outPanel);
    outFilterPanel = Named(new QWidget(outPanel), filterPanel);
    outFilterPanel->setFixedHeight(33);
    l->addWidget(outFilterPanel);
    outFilter = Named(new TFilterComboBox(outFilterPanel), filterName);
    outFilter->setGeometry(2, 6, 107, 22);
    outList = Named(new TFileListBox(outPanel), listName);
    outList->setToolTip(QStringLiteral("Valitse tästä tiedosto"));
    // The mask given by both callers equals the first pattern of their filter, so the list and the
    // filter box start in agreement.
    outList->SetMask(mask);
    outFilter->SetFilter(filter);
    outFilter->SetFileList(outList);
    dragdrop::SetAutoDrag(outList);
    l->addWidget(outList, 1);
  };
  fileColumn("PanelListWav", "PanelFilterWav", "FilterComboBoxWav", "FileListBoxWav",
             QStringLiteral("Ääni (*.wav)|wav\\*.wav|Video (*.avi)|wav\\*.avi|Kaikki (*.*)|wav\\*.*"),
             QStringLiteral("wav\\*.wav"), PanelListWav, PanelFilterWav, FilterComboBoxWav, FileListBoxWav);
  fileColumn("PanelListBmp", "PanelFilterBmp", "FilterComboBoxBmp", "FileListBoxBmp",
             QStringLiteral("Kuva (*.bmp;*.wmf;*.avi)|bmp\\*.bmp;bmp\\*.wmf;bmp\\*.avi|Bitmap (*.bmp)|bmp\\*.bmp|"
                            "Metafile (*.wmf)|bmp\\*.wmf|Video (*.avi)|bmp\\*.avi|Kaikki (*.*)|bmp\\*.*"),
             QStringLiteral("bmp\\*.bmp;bmp\\*.wmf;bmp\\*.avi"), PanelListBmp, PanelFilterBmp, FilterComboBoxBmp,
             FileListBoxBmp);

  PanelEditointiJaBmp = Named(new QWidget(this), "PanelEditointiJaBmp");
  PanelEditointiJaBmp->setMinimumWidth(258);
  PanelEditointiJaBmp->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  columns->addWidget(PanelEditointiJaBmp, 4);
  auto *right = Stack<QVBoxLayout>(PanelEditointiJaBmp);

  GroupBoxNauhoitus = Named(new QGroupBox(QStringLiteral("Nauhoitus"), PanelEditointiJaBmp), "GroupBoxNauhoitus");
  GroupBoxNauhoitus->setFixedHeight(145);
  right->addWidget(GroupBoxNauhoitus);
  DBEditWavNimi = dataEdit(GroupBoxNauhoitus, "DBEditWavNimi", "Ääni");
  DBEditWavNimi->setToolTip(QStringLiteral("Tähän .wav-tiedoston nimi"));
  ButtonSiirraWav = ArrowButton(GroupBoxNauhoitus, "ButtonSiirraWav");
  ButtonSiirraWav->setFocusPolicy(Qt::ClickFocus);
  EditWav = Named(new TEdit(GroupBoxNauhoitus), "EditWav");
  EditWav->setFocusPolicy(Qt::ClickFocus);
  dragdrop::SetAutoDrag(EditWav);
  ButtonUusiWav = Named(new QPushButton(QStringLiteral("&Uusi"), GroupBoxNauhoitus), "ButtonUusiWav");
  ButtonUusiWav->setFocusPolicy(Qt::ClickFocus);
  ButtonSaveWav = Named(new QPushButton(QStringLiteral("T&alleta"), GroupBoxNauhoitus), "ButtonSaveWav");
  ButtonSaveWav->setToolTip(QStringLiteral("Tallettaa nykyisen äänen"));
  ButtonSaveWav->setFocusPolicy(Qt::ClickFocus);
  MediaPlayerWav = Named(new TMediaPlayer(GroupBoxNauhoitus), "MediaPlayerWav");
  MediaPlayerWav->setToolTip(QStringLiteral("Voit nauhoittaa uuden äänen"));
  MediaPlayerWav->SetVisibleButtons(btPlay | btStop | btPrev | btRecord);
  MediaPlayerWav->SetEnabledButtons(btPlay | btStop | btPrev | btRecord | btEject);
  // This only names the template; ButtonUusiWavClick is what opens it.
  MediaPlayerWav->FileName = TemplateName;
  DBEditWavNimi->setGeometry(8, 16, 150, 26);
  ButtonSiirraWav->setGeometry(8, 45, 26, 26);
  MediaPlayerWav->setGeometry(38, 45, 116, 26);
  EditWav->setGeometry(8, 74, 150, 22);
  ButtonUusiWav->setGeometry(166, 16, 80, 24);
  ButtonSaveWav->setGeometry(166, 45, 80, 24);
  CheckBoxLeikkaa = Named(new QCheckBox(QStringLiteral("Leikkaa hiljaisuus"), GroupBoxNauhoitus), "CheckBoxLeikkaa");
  CheckBoxLeikkaa->setToolTip(QStringLiteral("Talletettaessa poistetaan hiljaisuus äänen alusta ja lopusta"));
  CheckBoxLeikkaa->setChecked(true);
  CheckBoxLeikkaa->setFocusPolicy(Qt::ClickFocus);
  CheckBoxLeikkaa->setGeometry(8, 100, 150, 18);
  LabelNauhoitus = Named(new QLabel(GroupBoxNauhoitus), "LabelNauhoitus");
  LabelNauhoitus->setGeometry(8, 120, 240, 18);
  LevelMeterWav = Named(new TLevelMeter(GroupBoxNauhoitus), "LevelMeterWav");
  // eventFilter repeats the left edge, top and height used here and for LabelNauhoitus and varies
  // the width alone, so a move has to be made in both places.
  LevelMeterWav->setGeometry(166, 76, 84, 18);

  GroupBoxKuvaTiedot = Named(new QGroupBox(QStringLiteral("KuvaTiedot"), PanelEditointiJaBmp), "GroupBoxKuvaTiedot");
  GroupBoxKuvaTiedot->setFixedHeight(103);
  right->addWidget(GroupBoxKuvaTiedot);
  DBEditBmpNimi = dataEdit(GroupBoxKuvaTiedot, "DBEditBmpNimi", "Kuva");
  DBEditBmpNimi->setToolTip(QStringLiteral("Tähän .bmp-tiedoston nimi"));
  ButtonSiirraBmp = ArrowButton(GroupBoxKuvaTiedot, "ButtonSiirraBmp");
  ButtonSiirraBmp->setFocusPolicy(Qt::ClickFocus);
  EditBmp = Named(new TEdit(GroupBoxKuvaTiedot), "EditBmp");
  EditBmp->setFocusPolicy(Qt::ClickFocus);
  dragdrop::SetAutoDrag(EditBmp);
  ButtonTyhjennaBmp = Named(new QPushButton(QStringLiteral("T&yhjennä"), GroupBoxKuvaTiedot), "ButtonTyhjennaBmp");
  ButtonTyhjennaBmp->setFocusPolicy(Qt::ClickFocus);
  MediaPlayerAvi = Named(new TMediaPlayer(GroupBoxKuvaTiedot), "MediaPlayerAvi");
  MediaPlayerAvi->SetVisibleButtons(btPlay | btPause | btStop | btNext | btPrev | btStep | btBack);
  DBEditBmpNimi->setGeometry(8, 16, 150, 26);
  ButtonSiirraBmp->setGeometry(8, 45, 26, 26);
  MediaPlayerAvi->setGeometry(38, 45, 203, 26);
  EditBmp->setGeometry(8, 74, 150, 22);
  ButtonTyhjennaBmp->setGeometry(166, 16, 80, 24);

  GroupBoxKuva = Named(new QGroupBox(QStringLiteral("Kuva"), PanelEditointiJaBmp), "GroupBoxKuva");
  right->addWidget(GroupBoxKuva, 1);
  auto *pictureBox = Stack<QVBoxLayout>(GroupBoxKuva);
  pictureBox->setContentsMargins(4, 4, 4, 4);
  PanelImage = Named(new QFrame(GroupBoxKuva), "PanelImage");
  PanelImage->setFrameShape(QFrame::NoFrame);
  pictureBox->addWidget(PanelImage);
  // The picture is placed inside its panel by position, without a layout.
  ImageBmp = Named(new TImage(PanelImage), "ImageBmp");
  ImageBmp->SetStretch(true);
  dragdrop::SetAutoDrag(ImageBmp);
  // Both players and ImageBmp share PanelImage, so a video appears where the picture does.
  MediaPlayerWav->SetDisplay(PanelImage);
  MediaPlayerAvi->SetDisplay(PanelImage);

  for (TDBEdit *e : {DBEditKirjain, DBEditNro, DBEditSana, DBEditWavNimi, DBEditBmpNimi}) colors::SetColor(e, clAqua);

  SaveDialogWav = new TSaveDialog(this);
  SaveDialogWav->Title = QStringLiteral("Talleta ääni nimellä");
  SaveDialogWav->DefaultExt = QStringLiteral("wav");
  SaveDialogWav->InitialDir = QStringLiteral("wav");
  SaveDialogWav->OverwritePrompt = true;

  StatusBarMuokkaa = Named(new QStatusBar(this), "StatusBarMuokkaa");
  root->addWidget(StatusBarMuokkaa);
  // At the status line's end: the read-only notice may fill the empty box.
  ButtonEdistyminen = Named(new QPushButton(QStringLiteral("Edistymi&nen"), StatusBarMuokkaa), "ButtonEdistyminen");
  ButtonEdistyminen->setToolTip(QStringLiteral("Lasten tulokset kirjaimittain"));
  ButtonEdistyminen->setFocusPolicy(Qt::ClickFocus);
  StatusBarMuokkaa->addPermanentWidget(ButtonEdistyminen);
  TimerNauhoitus = Named(new QTimer(this), "TimerNauhoitus");
  // A tenth of a second matches the last digit of TLevelMeter::TimeText. The timer starts in
  // showEvent.
  TimerNauhoitus->setInterval(100);
}

// Runs before any control exists, so it may touch only the data components and must not show a
// message. Errors are kept in m_startError for FormCreate to raise.
void TFormMuokkaa::StartList() {
  ADOConnection = Named(new TConnection(this), "ADOConnection");
  QueryMuokkaa = Named(new TQuery(this), "QueryMuokkaa");
  QueryMuokkaa->Connection = ADOConnection;
  // The Where text is the user's own: it may read and nothing else.
  QueryMuokkaa->ReadOnlyStatement = true;
  QueryMuokkaa->SQL().clear();
  QueryMuokkaa->SQL() << QStringLiteral("select * from Tavri where kirjain>=\"\"");
  // The fields are declared in the order in which SizeGridColumns and FitWordColumn count the
  // columns: 0 letter, 1 number, 2 and 3 the file names, 4 the word. A new order here means new
  // indexes there.
  QueryMuokkaaKirjain = contenttable::Declare(*QueryMuokkaa, contenttable::Kirjain);
  QueryMuokkaaNro = contenttable::Declare(*QueryMuokkaa, contenttable::Nro);
  QueryMuokkaaAani = contenttable::Declare(*QueryMuokkaa, contenttable::Aani);
  QueryMuokkaaKuva = contenttable::Declare(*QueryMuokkaa, contenttable::Kuva);
  QueryMuokkaaSana = contenttable::Declare(*QueryMuokkaa, contenttable::Sana);

  ADOConnection->ConnectionString = m_connectionStringFor(QStringLiteral("tavri.mdb"));
  // A post that waits for another program's write shows that it waits.
  ADOConnection->OnWait = [](bool waiting) {
    if (waiting)
      QApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  // The list opens once, on the Where text: the design statement would read the whole
  // table only to be replaced by the same rows at once. It is read beside the making of
  // the window, which needs it only when its creation ends; what fails is told then.
  QueryMuokkaa->SQL().clear();
  QueryMuokkaa->SQL() << wherefilter::SelectHead + DefaultWhere;
  try {
    contenttable::RegisterImporter();
    // A wait of 0 lets the making of the window go on at once. The callback receives just a text,
    // which is wrapped as an EDatabaseError so that FormCreate can rethrow it like an exception
    // caught below.
    QueryMuokkaa->OpenInBackground(0, [this](const QString &error) {
      if (!error.isEmpty()) m_startError = std::make_exception_ptr(EDatabaseError(error));
    });
  } catch (...) {
    m_startError = std::current_exception();
  }
}

void TFormMuokkaa::CreateDataComponents() {
  DataSourceMuokkaa = Named(new TDataSource(this), "DataSourceMuokkaa");
  DataSourceMuokkaa->SetDataSet(QueryMuokkaa);
  // Typing does not start an edit until CheckBoxEditoi is ticked; CheckBoxEditoiClick copies the
  // switch here.
  DataSourceMuokkaa->AutoEdit = false;

  // The highest number is looked up with a query of its own on the same connection, so that the
  // list keeps its rows and its current position.
  QueryMax = Named(new TQuery(this), "QueryMax");
  QueryMax->Connection = ADOConnection;
  QueryMaxmaxnro = numbering::PrepareMaxQuery(*QueryMax);

  for (TDBEdit *e : {DBEditKirjain, DBEditNro, DBEditSana, DBEditWavNimi, DBEditBmpNimi})
    e->SetDataSource(DataSourceMuokkaa);
  DBGridMuokkaa->SetDataSource(DataSourceMuokkaa);
  DBNavigatorMuokkaa->SetDataSource(DataSourceMuokkaa);
}

void TFormMuokkaa::BindEvents() {
  // The controls call their handlers under the default error handler; signals are bound
  // under it.
  for (TMaskEdit *e : {EditKirjain, EditTaso, EditTaso2}) {
    // The three filter fields share their handlers, which tell them apart by Tag. Clicking and
    // entering do the same thing: they select the text, so that the next key replaces it.
    e->OnChange = [this](QObject *s) { EditKirjainChange(s); };
    e->OnClick = [this](QObject *s) { EditKirjainClick(s); };
    e->OnEnter = [this](QObject *s) { EditKirjainClick(s); };
  }
  Bind(CheckBoxAnd, &QCheckBox::toggled, this, [this] { CheckBoxAndClick(CheckBoxAnd); });
  Bind(CheckBoxEditoi, &QCheckBox::toggled, this, [this] { CheckBoxEditoiClick(CheckBoxEditoi); });
  Bind(ButtonHae, &QPushButton::clicked, this, [this] { ButtonHaeClick(ButtonHae); });
  Bind(ButtonKeskeyta, &QPushButton::clicked, this, [this] { ButtonKeskeytaClick(ButtonKeskeyta); });
  Bind(ButtonEdistyminen, &QPushButton::clicked, this, [this] { ButtonEdistyminenClick(ButtonEdistyminen); });
  EditHaku->OnEnter = [this](QObject *s) { EditHakuEnter(s); };
  EditHaku->OnExit = [this](QObject *s) { EditHakuExit(s); };
  // Enter in the Where field presses the default button.
  Bind(EditHaku, &QLineEdit::returnPressed, this, [this] {
    // ButtonHae is hidden but still enabled while a search runs, so Enter then starts a new search
    // in place of the running one.
    if (DefaultButton && DefaultButton->isEnabled()) DefaultButton->click();
  });
  DBGridMuokkaa->OnColExit = [this](QObject *s) { DBGridMuokkaaColExit(s); };
  DBGridMuokkaa->OnDblClick = [this](QObject *s) { DBGridMuokkaaDblClick(s); };
  // Entering or leaving the number field offers a new row its number just as leaving a grid column
  // does, so it makes no difference where the row is filled in.
  DBEditNro->OnEnter = [this](QObject *s) { DBGridMuokkaaColExit(s); };
  DBEditNro->OnExit = [this](QObject *s) { DBGridMuokkaaColExit(s); };
  // The data layer knows no error handler: its events are guarded where they are bound.
  DataSourceMuokkaa->OnDataChange = Guarded([this](TField *f) { DataSourceMuokkaaDataChange(DataSourceMuokkaa, f); });

  FileListBoxWav->OnChange = [this](TFileListBox *s) { FileListBoxWavChange(s); };
  // A click on the file already selected changes no selection, so the click is bound too and
  // previews that file again when CheckBoxSoita is ticked.
  FileListBoxWav->OnClick = [this](TFileListBox *s) { FileListBoxWavChange(s); };
  FileListBoxWav->OnDblClick = [this](TFileListBox *s) { FileListBoxWavDblClick(s); };
  FileListBoxWav->OnKeyPress = [this](TFileListBox *s, QChar &k) { FileListBoxWavKeyPress(s, k); };
  FileListBoxBmp->OnChange = [this](TFileListBox *s) { FileListBoxBmpChange(s); };
  FileListBoxBmp->OnDblClick = [this](TFileListBox *s) { FileListBoxBmpDblClick(s); };
  FileListBoxBmp->OnKeyPress = [this](TFileListBox *s, QChar &k) { FileListBoxBmpKeyPress(s, k); };
  Bind(ButtonSiirraWav, &QPushButton::clicked, this, [this] { ButtonSiirraWavClick(ButtonSiirraWav); });
  Bind(ButtonSiirraBmp, &QPushButton::clicked, this, [this] { ButtonSiirraBmpClick(ButtonSiirraBmp); });
  Bind(ButtonTyhjennaBmp, &QPushButton::clicked, this, [this] { ButtonTyhjennaBmpClick(ButtonTyhjennaBmp); });
  Bind(ButtonUusiWav, &QPushButton::clicked, this, [this] { ButtonUusiWavClick(ButtonUusiWav); });
  Bind(ButtonSaveWav, &QPushButton::clicked, this, [this] { ButtonSaveWavClick(ButtonSaveWav); });
  // The level comes from the very pieces of sound that are recorded.
  MediaPlayerWav->OnLevel = [this](TMediaPlayer *, double peak, double rms) { LevelMeterWav->Show({peak, rms}); };
  Bind(TimerNauhoitus, &QTimer::timeout, this, [this] { ShowRecordingState(); });
  // The highlighted arrow stands for the saved sound only while the name field shows it.
  Bind(EditWav, &QLineEdit::textChanged, this, [this](const QString &text) {
    // ButtonSaveWavClick sets the field before it calls HighlightArrow, so its own change of text
    // can clear an earlier highlight but not the new one.
    if (!SavedWavName.isEmpty() && text != SavedWavName) ClearArrowHighlight();
  });
  for (TDBEdit *e : {DBEditKirjain, DBEditNro, DBEditSana, DBEditWavNimi, DBEditBmpNimi})
    e->OnEditRefused = [this](QObject *s) { EditRefused(s); };
  DBGridMuokkaa->OnEditRefused = [this](QObject *s) { EditRefused(s); };

  // Panels placed by position follow their size (see eventFilter); watched once all exist.
  for (QObject *o : std::initializer_list<QObject *>{PanelHaku, PanelFilterWav, PanelFilterBmp, GroupBoxNauhoitus,
                                                     PanelImage, DBGridMuokkaa->viewport()})
    o->installEventFilter(this);

  using dragdrop::TDragState;
  // Adapts a member handler that answers through a reference to the callback form that returns its
  // answer. The answer starts as false, so a handler that leaves it alone refuses the drag.
  auto over = [this](void (TFormMuokkaa::*handler)(QObject *, QObject *, int, int, TDragState, bool &)) {
    return [this, handler](QWidget *sender, QWidget *source, QPoint pt, TDragState state) {
      bool accept = false;
      (this->*handler)(sender, source, pt.x(), pt.y(), state, accept);
      return accept;
    };
  };
  auto drop = [this](void (TFormMuokkaa::*handler)(QObject *, QObject *, int, int)) {
    return [this, handler](QWidget *sender, QWidget *source, QPoint pt) {
      (this->*handler)(sender, source, pt.x(), pt.y());
    };
  };
  dragdrop::SetDropTarget(DBEditWavNimi, over(&TFormMuokkaa::DBEditWavNimiDragOver),
                          drop(&TFormMuokkaa::DBEditWavNimiDragDrop));
  // The filter group takes sounds exactly as the sound name field does, with the same two
  // handlers.
  dragdrop::SetDropTarget(GroupBoxValinnat, over(&TFormMuokkaa::DBEditWavNimiDragOver),
                          drop(&TFormMuokkaa::DBEditWavNimiDragDrop));
  dragdrop::SetDropTarget(DBEditBmpNimi, over(&TFormMuokkaa::DBEditBmpNimiDragOver),
                          drop(&TFormMuokkaa::DBEditBmpNimiDragDrop));
  DBGridMuokkaa->SetDragHandlers(over(&TFormMuokkaa::DBGridMuokkaaDragOver),
                                 drop(&TFormMuokkaa::DBGridMuokkaaDragDrop));
  dragdrop::SetDropTarget(GroupBoxValittu, over(&TFormMuokkaa::DBGridMuokkaaDragOver),
                          drop(&TFormMuokkaa::DBGridMuokkaaDragDrop));
}

void TFormMuokkaa::SetTabOrder() {
  const QList<QWidget *> order{EditKirjain, CheckBoxAnd,    EditTaso,       EditTaso2,     DBEditKirjain, DBEditNro,
                               DBEditSana,  FileListBoxWav, FileListBoxBmp, DBEditBmpNimi, DBEditWavNimi};
  // Links neighbours pairwise: the 11 controls need 10 calls, and the condition i + 1 < size keeps
  // the last pair inside the list.
  for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  // The first control has the focus when the window opens, its text selected so that
  // the first key replaces it.
  EditKirjain->setFocus();
  EditKirjain->selectAll();
}

// --- Filter and numbering ---

void TFormMuokkaa::FormCreate(QObject *) {
  // The list began to open when the window did (StartList).
  if (m_startError) std::rethrow_exception(std::exchange(m_startError, nullptr));
  // The callback given in StartList may store its error while the opening is being finished, so
  // m_startError has to be tested again afterwards. The exchange empties it, so an error is raised
  // once. Raising it skips the notice and the column widths, and the Guard in the constructor
  // shows it.
  QueryMuokkaa->FinishOpening();
  if (m_startError) std::rethrow_exception(std::exchange(m_startError, nullptr));
  LabelVainLuku->setVisible(ADOConnection->ReadOnly());
  SizeGridColumns();
}

// Runs the text of EditHaku as the condition of the list. The text goes into the statement as
// typed; ReadOnlyStatement, set in StartList, is what holds it to reading.
void TFormMuokkaa::ApplyWhere() {
  // A pending edit is posted first (an untouched new row is dropped), so that a new
  // filter never throws away what the user typed; a post that fails stops here.
  if (QueryMuokkaa->Active()) QueryMuokkaa->CheckBrowseMode();
  // Closing drops a search still running: this one replaces it.
  QueryMuokkaa->Close();
  // Takes away the signs of the search just dropped, so that the new one starts from the ordinary
  // buttons and cursor.
  ShowSearching(false);
  QueryMuokkaa->SQL().clear();
  QueryMuokkaa->SQL() << wherefilter::SelectHead + EditHaku->Text();
  // The condition is the user's own and may take long: it runs in another thread, so
  // that the window goes on painting and answering, and Keskeytä or Esc stops it.
  m_searchCancelled = false;
  // A search that ends within SearchMomentMs never switches the buttons, which avoids a flicker on
  // quick filters. A longer one shows ButtonKeskeyta until this callback takes it away. The
  // callback does that before it shows a message, so that the message does not appear under the
  // busy cursor or with Esc still caught.
  const bool done = QueryMuokkaa->OpenInBackground(SearchMomentMs, [this](const QString &error) {
    ShowSearching(false);
    // The cancelled search also ends with an error text; the flag replaces it with advice on how
    // to get the list back.
    if (!error.isEmpty()) TApplication::ShowException(m_searchCancelled ? SearchCancelledMessage : error);
    if (QueryMuokkaa->Active()) SizeGridColumns();
  });
  if (!done) ShowSearching(true);
  // Opening gives the grid its default widths again.
  if (done) SizeGridColumns();
}

bool TFormMuokkaa::Searching() const { return QueryMuokkaa->Opening(); }

// Does nothing when the search has ended in the meantime. The flag is set before the cancelling
// because the callback in ApplyWhere reads it to choose its message.
void TFormMuokkaa::ButtonKeskeytaClick(QObject *) {
  if (!QueryMuokkaa->Opening()) return;
  m_searchCancelled = true;
  QueryMuokkaa->CancelOpening();
}

void TFormMuokkaa::ShowSearching(bool on) {
  // Repeated calls with the same value must have no effect: ApplyWhere, its callback and the
  // destructor all call this with false, and each setOverrideCursor may be undone once only.
  if (on == m_searching) return;
  m_searching = on;
  ButtonHae->setVisible(!on);
  ButtonKeskeyta->setVisible(on);
  // Comes after m_searching is set, because the width of the Where field depends on it.
  PlaceWhereRow();
  if (on) {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Esc stops the search wherever the focus is.
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }
}

// At the design width of 320 the Where field is 230 wide and ends at 272, two pixels before
// ButtonHae at 274. During a search it shrinks to 210 and ends at 252, before ButtonKeskeyta at
// 254. The lower limits keep the same gap: 42 + 60 + 2 = 104.
void TFormMuokkaa::PlaceWhereRow() {
  const int w = PanelHaku->width();
  // Keskeytä takes Hae's place while a search runs, and a little more room.
  EditHaku->setGeometry(42, 0, std::max(60, w - (m_searching ? 110 : 90)), 22);
  ButtonHae->setGeometry(std::max(104, w - 46), 0, 44, 22);
  ButtonKeskeyta->setGeometry(std::max(104, w - 66), 0, 64, 22);
}

// Sets the letter and number columns to a sample text or their title, whichever is wider, plus 8
// pixels. m_nameWidth becomes the least width of the two file name columns, which FitWordColumn
// needs, so that call comes last.
void TFormMuokkaa::SizeGridColumns() {
  TDBGrid *g = DBGridMuokkaa;
  // Without the five columns of the list the fixed indexes below would point at columns that do
  // not exist.
  if (g->model()->columnCount() < 5) return;
  const QFontMetrics fm = g->fontMetrics();
  const QFontMetrics title = g->horizontalHeader()->fontMetrics();
  auto fit = [&](int column, const QString &sample) {
    const QString name = g->model()->headerData(column, Qt::Horizontal).toString();
    g->setColumnWidth(column, std::max(fm.horizontalAdvance(sample), title.horizontalAdvance(name)) + 8);
  };
  fit(0, QStringLiteral("ÄÄ"));
  fit(1, QStringLiteral("99,5"));
  m_nameWidth = fm.horizontalAdvance(QStringLiteral("kissa.wa")) + 8;
  FitWordColumn();
}

// Shares the grid's width between the file names and the word. It is called after each opening and
// whenever the viewport changes size, and it relies on columns 0 and 1 and m_nameWidth having been
// set by SizeGridColumns.
void TFormMuokkaa::FitWordColumn() {
  TDBGrid *g = DBGridMuokkaa;
  if (g->model()->columnCount() < 5) return;
  // Before the window is shown its grid has no size yet: the design width counts then,
  // beside a vertical scroll bar.
  const int room = g->isVisible()
                       ? g->viewport()->width()
                       : PanelGrid->minimumWidth() - 2 * g->frameWidth() - g->verticalHeader()->sizeHint().width() -
                             g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g);
  const QFontMetrics fm = g->fontMetrics();
  // Room beyond a long word goes first to the names, up to a long name each.
  const int word = fm.horizontalAdvance(QStringLiteral("KAKSI KIRJAINTA")) + 8;
  const int wideName = fm.horizontalAdvance(QStringLiteral("dinosaurus.wav")) + 8;
  // Say room is 500, the first two columns take 60, m_nameWidth is 60, word 130 and wideName 95.
  // Then spare is 500 - 180 - 130 = 190, its half is cut to 35, each name column gets 95 and the
  // word column the remaining 250.
  const int spare = room - (g->columnWidth(0) + g->columnWidth(1) + 2 * m_nameWidth) - word;
  // A negative spare is clamped to 0, so the names keep their least width. The inner max keeps the
  // upper limit from falling below the lower one, which std::clamp does not allow.
  const int names = m_nameWidth + std::clamp(spare / 2, 0, std::max(0, wideName - m_nameWidth));
  g->setColumnWidth(2, names);
  g->setColumnWidth(3, names);
  int used = 0;
  for (int c = 0; c < 4; ++c) used += g->columnWidth(c);
  // When the room runs out, the word column still keeps space for a short word, and the columns
  // together become wider than the grid.
  g->setColumnWidth(4, std::max(room - used, fm.horizontalAdvance(QStringLiteral("KISSA")) + 8));
}

QString TFormMuokkaa::LetterCondition() { return wherefilter::LetterCondition(EditKirjain->Text()); }

QString TFormMuokkaa::LevelCondition() { return wherefilter::LevelCondition(EditTaso->Text(), EditTaso2->Text()); }

// Remembers which condition was touched last, so that CheckBoxAndClick can rebuild the text for
// the same one. The present Where text is passed along with the filter fields, and the result
// replaces it before the search runs.
void TFormMuokkaa::BuildWhere(int tag) {
  LastFilterEdit = tag;
  EditHaku->SetText(wherefilter::WhereText(tag, CheckBoxAnd->isChecked(), EditHaku->Text(), EditKirjain->Text(),
                                           EditTaso->Text(), EditTaso2->Text()));
  ApplyWhere();
}

int TFormMuokkaa::MaxNro(const QString &letter) { return numbering::MaxNro(*QueryMax, *QueryMaxmaxnro, letter); }

// Each change in a filter field searches at once. The text is selected again afterwards, so that
// the next key replaces the single character instead of being refused by the full field.
void TFormMuokkaa::EditKirjainChange(QObject *Sender) {
  auto *edit = static_cast<TMaskEdit *>(Sender);
  BuildWhere(edit->Tag);
  edit->selectAll();
}

// Notes the field as the last one used without searching, so that ticking CheckBoxAnd afterwards
// works on its condition.
void TFormMuokkaa::EditKirjainClick(QObject *Sender) {
  auto *edit = static_cast<TMaskEdit *>(Sender);
  LastFilterEdit = edit->Tag;
  edit->selectAll();
}

void TFormMuokkaa::CheckBoxAndClick(QObject *) { BuildWhere(LastFilterEdit); }

void TFormMuokkaa::ButtonHaeClick(QObject *) { ApplyWhere(); }

void TFormMuokkaa::ButtonEdistyminenClick(QObject *) {
  // The results the primer keeps in this folder, read afresh each time the window opens.
  if (!m_progressWindow) {
    auto *w = new QWidget(this, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("Edistyminen"));
    auto *store = new results::TResultsStore;
    store->Open(results::TResultsStore::DefaultFileName());
    auto *panel = new TProgressPanel(*store, w);
    panel->setObjectName(QStringLiteral("PanelEdistyminen"));
    // The panel works on the store by reference. QWidget deletes its child widgets before QObject
    // emits destroyed, so the store goes after the panel that uses it.
    connect(w, &QObject::destroyed, [store] { delete store; });
    panel->OnClose = [w] { w->close(); };
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel);
    w->resize(960, 700);
    m_progressWindow = w;
  }
  // A window that is already open is just brought to the front, with the results it read when it
  // was made.
  m_progressWindow->show();
  m_progressWindow->raise();
  m_progressWindow->activateWindow();
}

// ButtonHae is the default button while the Where field has the focus; the returnPressed handler
// in BindEvents reads DefaultButton.
void TFormMuokkaa::EditHakuEnter(QObject *) {
  DefaultButton = ButtonHae;
  ButtonHae->setDefault(true);
}

void TFormMuokkaa::EditHakuExit(QObject *) {
  // Cleared only if it is still ButtonHae, so that another default button set in the meantime is
  // kept.
  if (DefaultButton == ButtonHae) DefaultButton = nullptr;
  ButtonHae->setDefault(false);
}

void TFormMuokkaa::CheckBoxEditoiClick(QObject *) { DataSourceMuokkaa->AutoEdit = CheckBoxEditoi->isChecked(); }

void TFormMuokkaa::DBGridMuokkaaColExit(QObject *) {
  // NumberForNewRow judges from the state, the present number and the letter whether a number is
  // due. The lookup is passed as a function, so the decision whether to query the table is left to
  // it. An empty result leaves the field as it is.
  const std::optional<int> nro =
      numbering::NumberForNewRow(DataSourceMuokkaa->State(), QueryMuokkaaNro->AsString(),
                                 QueryMuokkaaKirjain->AsString(), [this](const QString &l) { return MaxNro(l); });
  if (nro) QueryMuokkaaNro->SetAsInteger(*nro);
}

// --- Preview and assignment ---

void TFormMuokkaa::PreviewWav(const QString &name) {
  // Opening another sound on the player would drop a recording that was not saved.
  if (!name.isEmpty() && MediaPlayerWav->Mode() != TMPModes::mpPlaying && !MayDropRecording()) return;
  // An empty name, or a player that is playing, gets here without the question. When the user
  // chose to keep the recording, the method has already returned, so the name field and the player
  // still belong to that recording.
  EditWav->SetText(name);
  PlayWav(name, MediaPlayerWav);
}

// EditBmp is what a drag of the picture itself reads its name from, so the field and the picture
// shown have to change together.
void TFormMuokkaa::PreviewPicture(const QString &name) {
  EditBmp->SetText(name);
  ShowPicture(name, ImageBmp, MediaPlayerAvi);
}

QString TFormMuokkaa::SelectedWavName() { return FileListBoxWav->SelectedName(); }

QString TFormMuokkaa::SelectedBmpName() { return FileListBoxBmp->SelectedName(); }

void TFormMuokkaa::PreviewSelectedWav() { PreviewWav(SelectedWavName()); }

void TFormMuokkaa::PreviewSelectedBmp() { PreviewPicture(SelectedBmpName()); }

// Stores a name in the current row and previews it. NoName is refused before Edit, so that a
// source without a sound does not put the row into edit state. PreviewWav may ask about an unsaved
// recording; a "no" there skips the preview, but the name stays in the row.
void TFormMuokkaa::AssignWav(const QString &name) {
  if (!assignment::Storable(name)) return;
  QueryMuokkaa->Edit();
  QueryMuokkaaAani->SetAsString(name);
  PreviewWav(name);
}

// Unlike AssignWav this starts no preview of its own; the picture is refreshed from
// DataSourceMuokkaaDataChange.
void TFormMuokkaa::AssignPicture(const QString &name) {
  if (!assignment::Storable(name)) return;
  QueryMuokkaa->Edit();
  QueryMuokkaaKuva->SetAsString(name);
}

// Recognises the control by its address. Whatever is not listed here becomes Other, which
// assignment::Accepts refuses for each target, so a new drag source has to be added here.
assignment::Source TFormMuokkaa::SourceOf(QObject *source) {
  using S = assignment::Source;
  if (source == FileListBoxWav) return S::SoundList;
  if (source == EditWav) return S::SoundName;
  if (source == FileListBoxBmp) return S::PictureList;
  if (source == EditBmp) return S::PictureName;
  if (source == ImageBmp) return S::Picture;
  return S::Other;
}

assignment::Names TFormMuokkaa::SourceNames() {
  // The values follow the order of the fields in assignment::Names. All four are strings, so a
  // swapped pair would compile and store the wrong name.
  return {SelectedWavName(), EditWav->Text(), SelectedBmpName(), EditBmp->Text()};
}

// Taken afresh for each gesture, since the plan depends on the row's names and state at that
// moment. The values follow the order of the fields in assignment::Situation.
assignment::Situation TFormMuokkaa::GestureSituation() {
  return {DataSourceMuokkaa->State(), CheckBoxSiirra->isChecked(), QueryMuokkaaAani->AsString(),
          QueryMuokkaaKuva->AsString()};
}

// Carries out a plan in the fixed order described at Plan. The move has to come first, because
// AssignWav and AssignPicture write to whichever row is current. dropY matters only when the plan
// moves the row, so the other callers leave it out.
void TFormMuokkaa::Perform(const assignment::Plan &plan, int dropY) {
  if (plan.moveToPointer) {
    DBGridMuokkaa->SetSelectedIndex(0);
    // The grid is pressed at its left edge at the drop's height, as a click of the user:
    // the row there becomes current, and leaving the previous one posts its edit.
    DBGridMuokkaa->ClickAtLeftEdge(dropY);
  }
  if (plan.sound) AssignWav(*plan.sound);
  if (plan.picture) AssignPicture(*plan.picture);
  if (plan.preview) PreviewWav(*plan.preview);
}

bool TFormMuokkaa::IsWavSource(QObject *source) { return assignment::IsSoundSource(SourceOf(source)); }

bool TFormMuokkaa::IsBmpSource(QObject *source) { return assignment::IsPictureSource(SourceOf(source)); }

QString TFormMuokkaa::WavNameOf(QObject *source) { return assignment::SoundNameOf(SourceOf(source), SourceNames()); }

QString TFormMuokkaa::BmpNameOf(QObject *source) { return assignment::PictureNameOf(SourceOf(source), SourceNames()); }

void TFormMuokkaa::DataSourceMuokkaaDataChange(QObject *, TField *) {
  // A closed list has no row to read names from, so the previews are left as they are.
  if (!QueryMuokkaa->Active()) return;
  // The sound follows the row only when CheckBoxSoita is ticked, while the picture follows it
  // regardless.
  if (CheckBoxSoita->isChecked()) PreviewWav(QueryMuokkaaAani->AsString());
  PreviewPicture(QueryMuokkaaKuva->AsString());
}

// An explicit request: the sound plays even when CheckBoxSoita is off.
void TFormMuokkaa::DBGridMuokkaaDblClick(QObject *) {
  PreviewWav(QueryMuokkaaAani->AsString());
  PreviewPicture(QueryMuokkaaKuva->AsString());
}

void TFormMuokkaa::FileListBoxWavChange(QObject *) {
  // ReadWavListAndSelect sets this flag while it refills the list. Otherwise its own selection
  // would play the file that was just saved.
  if (m_quietWavList) return;
  // File names are compared without regard to case. Choosing another file ends the highlight,
  // since the arrow would no longer attach the saved sound.
  if (!SavedWavName.isEmpty() && SelectedWavName().compare(SavedWavName, Qt::CaseInsensitive) != 0)
    ClearArrowHighlight();
  if (CheckBoxSoita->isChecked()) PreviewSelectedWav();
}

void TFormMuokkaa::FileListBoxBmpChange(QObject *) { PreviewSelectedBmp(); }

void TFormMuokkaa::FileListBoxWavDblClick(QObject *) {
  using namespace assignment;
  // The situation is read before Perform changes the row, so the decision to keep or replace rests
  // on the name stored until now.
  Perform(ForGesture(Gesture::DoubleClick, Kind::Sound, GestureSituation(), SelectedWavName()));
}

void TFormMuokkaa::FileListBoxBmpDblClick(QObject *) {
  using namespace assignment;
  Perform(ForGesture(Gesture::DoubleClick, Kind::Picture, GestureSituation(), SelectedBmpName()));
}

void TFormMuokkaa::FileListBoxWavKeyPress(QObject *, QChar &Key) {
  using namespace assignment;
  // Character 13 is the carriage return that Enter gives; other keys are left to the list.
  if (Key == QChar(13)) Perform(ForGesture(Gesture::Enter, Kind::Sound, GestureSituation(), SelectedWavName()));
}

void TFormMuokkaa::FileListBoxBmpKeyPress(QObject *, QChar &Key) {
  using namespace assignment;
  if (Key == QChar(13)) Perform(ForGesture(Gesture::Enter, Kind::Picture, GestureSituation(), SelectedBmpName()));
}

void TFormMuokkaa::ButtonSiirraWavClick(QObject *) {
  using namespace assignment;
  // The hint is withdrawn as soon as the arrow is pressed, even if storing the name then fails.
  ClearArrowHighlight();
  Perform(ForGesture(Gesture::Arrow, Kind::Sound, GestureSituation(), EditWav->Text()));
}

void TFormMuokkaa::ButtonSiirraBmpClick(QObject *) {
  using namespace assignment;
  Perform(ForGesture(Gesture::Arrow, Kind::Picture, GestureSituation(), EditBmp->Text()));
}

// Clears the preview alone; the picture name stored in the row is untouched.
void TFormMuokkaa::ButtonTyhjennaBmpClick(QObject *) { PreviewPicture(QString()); }

// The answer depends on the source alone, not on the pointer's position or the drag state, so the
// handler serves the name field and the filter group alike.
void TFormMuokkaa::DBEditWavNimiDragOver(QObject *, QObject *Source, int, int, dragdrop::TDragState, bool &Accept) {
  Accept = assignment::Accepts(assignment::Target::SoundField, SourceOf(Source));
}

void TFormMuokkaa::DBEditBmpNimiDragOver(QObject *, QObject *Source, int, int, dragdrop::TDragState, bool &Accept) {
  Accept = assignment::Accepts(assignment::Target::PictureField, SourceOf(Source));
}

void TFormMuokkaa::DBGridMuokkaaDragOver(QObject *, QObject *Source, int, int, dragdrop::TDragState, bool &Accept) {
  Accept = assignment::Accepts(assignment::Target::Grid, SourceOf(Source));
}

void TFormMuokkaa::DBEditWavNimiDragDrop(QObject *, QObject *Source, int, int) {
  // A drop on a name field goes to the row that is already current; the plan for this target does
  // not ask for a move, so no height is passed.
  Perform(assignment::ForDrop(assignment::Target::SoundField, SourceOf(Source), SourceNames()));
}

void TFormMuokkaa::DBEditBmpNimiDragDrop(QObject *, QObject *Source, int, int) {
  Perform(assignment::ForDrop(assignment::Target::PictureField, SourceOf(Source), SourceNames()));
}

void TFormMuokkaa::DBGridMuokkaaDragDrop(QObject *, QObject *Source, int, int Y) {
  // The names are read before the click moves the row and refreshes the name fields.
  Perform(assignment::ForDrop(assignment::Target::Grid, SourceOf(Source), SourceNames()), Y);
}

// --- Recording ---

bool TFormMuokkaa::HasUnsavedRecording() const { return MediaPlayerWav->HasUnsavedRecording(); }

// True means that the caller may go on, either because there is nothing to lose or because the
// user agreed. ConfirmDropRecording, when set, answers in place of the message box. The box has No
// as its default button, so an absent-minded Enter keeps the recording.
bool TFormMuokkaa::MayDropRecording() {
  if (!HasUnsavedRecording()) return true;
  if (ConfirmDropRecording) return ConfirmDropRecording(DropRecordingQuestion);
  return QMessageBox::question(this, QApplication::applicationDisplayName(), DropRecordingQuestion,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TFormMuokkaa::ButtonUusiWavClick(QObject *) {
  if (!MayDropRecording()) return;
  // The player is closed before its file name changes and opened again on the template, which
  // gives the new recording its starting point.
  MediaPlayerWav->Close();
  MediaPlayerWav->FileName = TemplateName;
  MediaPlayerWav->Open();
  // Emptied so that the next save does not propose the name of the previous sound.
  EditWav->SetText(QString());
  m_savedNote.clear();
  LevelMeterWav->Reset();
  ClearArrowHighlight();
  ShowRecordingState();
}

void TFormMuokkaa::ButtonSaveWavClick(QObject *) {
  // With no sound open in the player there is nothing to save.
  if (MediaPlayerWav->Mode() == TMPModes::mpNotReady) return;
  const bool active = QueryMuokkaa->Active();
  // The row's sound name and word are offered as further material for the proposal. They are read
  // only while the list is open; otherwise empty texts stand in for them.
  SaveDialogWav->FileName = soundname::Proposed(EditWav->Text(), active ? QueryMuokkaaAani->AsString() : QString(),
                                                active ? QueryMuokkaaSana->AsString() : QString());
  if (!SaveDialogWav->Execute()) return;
  const QString chosen = SaveDialogWav->FileName;
  // The name has to be changed before Save, which writes to the player's FileName. The old one is
  // kept so that a failed save leaves the player on the file it had.
  const QString before = MediaPlayerWav->FileName;
  MediaPlayerWav->FileName = WavFileName(chosen);
  MediaPlayerWav->TrimSilenceOnSave = CheckBoxLeikkaa->isChecked();
  try {
    MediaPlayerWav->Save();
  } catch (...) {
    // A save that failed is reported, and the name field keeps what it had.
    MediaPlayerWav->FileName = before;
    throw;
  }
  // Keeps what follows the last backslash: "wav\kissa.wav" gives "kissa.wav". Without a backslash
  // lastIndexOf returns -1, and mid(0) keeps the whole name.
  const QString saved = chosen.mid(chosen.lastIndexOf(QLatin1Char('\\')) + 1);
  EditWav->SetText(saved);
  // Shown by ShowRecordingState once the player reports no unsaved recording; ButtonUusiWavClick
  // clears it.
  m_savedNote = QStringLiteral("Talletettu %1").arg(TLevelMeter::TimeText(MediaPlayerWav->Length()));
  ShowRecordingState();
  // The new file is in the list at once, and the arrow shows the way into the row.
  ReadWavListAndSelect(saved);
  // Comes last, after the name field and the list have settled on the new name, because a change
  // to another name in either of them clears the highlight.
  HighlightArrow(saved);
}

// Rereads the folder and selects the given file without the preview that a selection normally
// starts. If the name is not in the list, for instance because the filter shows other types, no
// row is chosen here.
void TFormMuokkaa::ReadWavListAndSelect(const QString &name) {
  m_quietWavList = true;
  FileListBoxWav->ReadFileNames();
  for (int i = 0; i < FileListBoxWav->count(); ++i) {
    if (FileListBoxWav->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
      FileListBoxWav->SetItemIndex(i);
      FileListBoxWav->scrollToItem(FileListBoxWav->item(i));
      break;
    }
  }
  m_quietWavList = false;
}

void TFormMuokkaa::HighlightArrow(const QString &name) {
  // A name that is not empty also serves as the sign that the highlight is on; ClearArrowHighlight
  // and the handlers that call it test it.
  SavedWavName = name;
  ButtonSiirraWav->setToolTip(AttachHint);
  ButtonSiirraWav->setStyleSheet(
      QStringLiteral("QPushButton { background-color: #ffd84a; border: 2px solid #c06000; border-radius: 3px; }"));
  StatusBarMuokkaa->showMessage(AttachHint);
}

void TFormMuokkaa::ClearArrowHighlight() {
  if (SavedWavName.isEmpty()) return;
  SavedWavName.clear();
  ButtonSiirraWav->setToolTip(QString());
  ButtonSiirraWav->setStyleSheet(QString());
  // The status line may have been given another message since, and that one is left in place.
  if (StatusBarMuokkaa->currentMessage() == AttachHint) StatusBarMuokkaa->clearMessage();
}

// Called by the timer ten times a second, as well as after saving and starting anew, so it has to
// be cheap when nothing has changed.
void TFormMuokkaa::ShowRecordingState() {
  const TMPModes mode = MediaPlayerWav->Mode();
  const bool recording = mode == TMPModes::mpRecording;
  // Passed on at each tick, not just when the mode changes, because the meter's notes appear and
  // vanish with time.
  LevelMeterWav->SetRecording(recording);
  QString text;
  QString colour = QStringLiteral("black");
  if (recording) {
    text = QStringLiteral("\u25CF Nauhoitetaan %1").arg(TLevelMeter::TimeText(MediaPlayerWav->Position()));
    colour = QStringLiteral("#d00000");
  } else if (HasUnsavedRecording()) {
    const QString time = TLevelMeter::TimeText(MediaPlayerWav->Length());
    text = mode == TMPModes::mpPaused ? QStringLiteral("Tauko %1").arg(time)
                                      : QStringLiteral("Nauhoitettu %1, ei talletettu").arg(time);
  } else {
    text = m_savedNote;
  }
  // The label is restyled only when its text changes. The style changes along with the text, since
  // the recording text begins with a mark that the others lack.
  if (LabelNauhoitus->text() != text) {
    LabelNauhoitus->setText(text);
    LabelNauhoitus->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: %2; }")
                                      .arg(colour, recording ? QStringLiteral("bold") : QStringLiteral("normal")));
  }
}

void TFormMuokkaa::EditRefused(QObject *) {
  // With the switch on, the refusal has some other cause, and this advice would mislead. The note
  // goes away after six seconds.
  if (!CheckBoxEditoi->isChecked()) StatusBarMuokkaa->showMessage(EditOffNote, 6000);
}

void TFormMuokkaa::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  TimerNauhoitus->start();
  // The players' buttons have names of their own as hints; here the sound player's hint
  // covers the whole player, and the video player shows none.
  for (QToolButton *b : MediaPlayerWav->findChildren<QToolButton *>()) b->setToolTip(MediaPlayerWav->toolTip());
  for (QToolButton *b : MediaPlayerAvi->findChildren<QToolButton *>()) b->setToolTip(QString());
}

bool TFormMuokkaa::eventFilter(QObject *watched, QEvent *e) {
  // While a search runs, Esc stops it wherever the focus is.
  if (m_searching && e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
    // The cancelling runs under Guard because an exception must not pass through Qt's event
    // delivery. Returning true uses up the key, so the control with the focus does not react to
    // Esc as well.
    TApplication::Guard([this] { ButtonKeskeytaClick(ButtonKeskeyta); });
    return true;
  }
  // Panels placed by position stretch their last control with their width.
  if (e->type() == QEvent::Resize) {
    const int w = static_cast<QWidget *>(watched)->width();
    if (watched == PanelHaku) {
      PlaceWhereRow();
    } else if (watched == PanelFilterWav || watched == PanelFilterBmp) {
      (watched == PanelFilterWav ? FilterComboBoxWav : FilterComboBoxBmp)->setGeometry(2, 6, std::max(40, w - 4), 22);
    } else if (watched == GroupBoxNauhoitus) {
      // Leaves a margin of 8 on the right: at a width of 258 the meter gets 258 - 174 = 84 and
      // ends at 250. The lower limit keeps the width positive when the box is very narrow.
      LevelMeterWav->setGeometry(166, 76, std::max(40, w - 174), 18);
      LabelNauhoitus->setGeometry(8, 120, std::max(40, w - 16), 18);
    } else if (watched == DBGridMuokkaa->viewport()) {
      // The word column keeps to the grid's width as it grows and shrinks.
      FitWordColumn();
    } else if (watched == PanelImage) {
      // A picture shown fits its panel again.
      if (!LastPictureName.isEmpty() && LastPictureImage == ImageBmp && !ImageBmp->isHidden()) FitPicture(ImageBmp);
    }
  }
  // Resizes are only observed, so they go on to the widget as usual.
  return QWidget::eventFilter(watched, e);
}

void TFormMuokkaa::closeEvent(QCloseEvent *e) {
  // A termination signal must end the program, so this branch accepts the close whatever happens.
  // Guard reports a post that fails instead of letting it stop the closing.
  if (TApplication::ClosingBySignal()) {
    // Nobody is there to answer: the edit is posted if it can be, and whatever is lost
    // is said on standard error.
    if (HasUnsavedRecording()) TApplication::ShowException(UnsavedRecordingDropped);
    TApplication::Guard([&] {
      if (QueryMuokkaa->Active()) QueryMuokkaa->CheckBrowseMode();
    });
    e->accept();
    return;
  }
  // Stays false if the user keeps the recording or if posting throws, as Guard then returns before
  // the last line of the block has run. The window closes only when every step succeeded.
  bool mayClose = false;
  TApplication::Guard([&] {
    if (!MayDropRecording()) return;
    // A row being edited is posted rather than dropped; a post that fails keeps the
    // window open with the edit.
    if (QueryMuokkaa->Active()) QueryMuokkaa->CheckBrowseMode();
    mayClose = true;
  });
  if (mayClose)
    e->accept();
  else
    e->ignore();
}

#include "moc_muokkaap.cpp"
