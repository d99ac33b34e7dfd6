/*
 * Runs a letter drill in one window: a key draws an entry from the content table, and the entry is
 * shown in two stages, first and after, each with its own choice of picture, sound, word and
 * letters. FormKeyPress hands keys to LetterKey, which draws for the key pressed, or to QuizKey,
 * which judges the key against the entry on screen. Both lead to Present, at once or when a spoken
 * cue has ended. SuppressDataChange keeps a draw's own row changes from presenting too early. The
 * constructor builds the controls, FormCreate then opens the data and reads the options, and
 * closing writes them back for the mode in use.
 */
#include "tavuri.h"

#include "ali.h"
#include "contenttable.h"
#include "application.h"
#include "chclr.h"
#include "childmode.h"
#include "childwidgets.h"
#include "colors.h"
#include "database.h"
#include "dbcontrols.h"
#include "dbutils.h"
#include "edit.h"
#include "exceptions.h"
#include "image.h"
#include "inifile.h"
#include "keypreview.h"
#include "maskedit.h"
#include "mediaplayer.h"
#include "notebook.h"
#include "profiles.h"
#include "serverlink.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

// Set from outside the class; the destructor clears it when it still points at the window being
// destroyed.
TFormTavuri *FormTavuri = nullptr;

// One file holds the switches, a profile for each mode and the colours. The path is relative, so
// the working directory decides which file that is.
const QString TFormTavuri::IniFileName = QStringLiteral(".\\tavri.ini");

namespace {

// The window's design size, before it is maximised.
constexpr int DesignWidth = 650;
constexpr int DesignHeight = 600;
// Wide enough for the two letter buttons and their margins: 8 + 161 + 4 + 161 + 8 = 342.
constexpr int LeftColumnWidth = 342;
// The notebook and its buttons get at most this height; ArrangeControls gives them less when the
// window is too low.
constexpr int ControlsHeight = 177;

// Font sizes are points at the 96 pixels per inch the content was laid out for.
int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

// The window was laid out for the narrow Windows system fonts; the metric twin of Arial
// keeps its captions in their places. Named directly, the first lookup of a font on screen
// goes straight to the family instead of through the fallbacks of a family the machine
// does not have.
const QString &SystemFamily() {
  // Worked out on the first call and kept for the life of the program. The substitutes must be
  // registered before that call, or the plain name would be kept for good; the constructor
  // therefore registers them before it makes its first font.
  static const QString family = [] {
    for (const QString &f : QFont::substitutes(QStringLiteral("MS Sans Serif")))
      if (QFontDatabase::hasFamily(f)) return f;
    return QStringLiteral("MS Sans Serif");
  }();
  return family;
}

// The size is in pixels, so callers holding points convert them with PointsToPixels first. Just
// the one Windows family is mapped; another name, such as Arial, goes to Qt as it is.
QFont MakeFont(const QString &family, int pixels, bool bold = false) {
  QFont f(family == QLatin1String("MS Sans Serif") ? SystemFamily() : family);
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

QFrame *MakePanel(QWidget *parent, const QString &name) {
  auto *p = new QFrame(parent);
  p->setObjectName(name);
  p->setFrameShape(QFrame::NoFrame);
  return p;
}

// Hands the same pointer back, typed as it came, so a control can be made and named in one
// expression. The names matter: BuildOptionsPage finds the profile's controls by them.
template <class W>
W *Named(W *w, const QString &name) {
  w->setObjectName(name);
  return w;
}

QCheckBox *MakeCheckBox(QWidget *parent, const QString &name, const QString &caption, bool on) {
  auto *b = Named(new QCheckBox(caption, parent), name);
  b->setChecked(on);
  return b;
}

} // namespace

// The order counts: the font substitutes come before the first MakeFont, the controls before they
// are arranged, and the child's controls on top of the finished window. No data is opened and no
// option read here; FormCreate does that.
TFormTavuri::TFormTavuri(QWidget *parent) : QWidget(parent, Qt::Window) {
  // Wherever else the Windows system fonts are asked for.
  for (const char *family : {"MS Sans Serif", "System"})
    QFont::insertSubstitutions(QString::fromLatin1(family),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  setObjectName(QStringLiteral("FormTavuri"));
  setWindowTitle(QStringLiteral("Tavuri"));
  // No border icons: no system menu, no minimise, maximise or close button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
  // FormCreate asks this for the connection string, so a replacement has to be in place before
  // FormCreate runs.
  ConnectionStringFor = [](const QString &fileName) { return JetConnectionString(fileName); };
  // DrawRow takes the result as a distance from the first row, so for n rows it must lie between 0
  // and n - 1.
  Random = [this](int n) { return m_random(n); };

  BuildControls();

  resize(DesignWidth, DesignHeight);
  // With no screen to ask, the window stays where the system puts it.
  if (QScreen *s = QGuiApplication::primaryScreen()) {
    const QRect area = s->availableGeometry();
    move(area.center() - QPoint(DesignWidth / 2, DesignHeight / 2));
  }
  // A hidden window gets its resize event only when it is shown, so the first layout is done by
  // hand.
  ArrangeControls();

  // The system closed such a window on Alt+F4; without a window manager it must do it itself.
  m_altF4 = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  m_altF4->setContext(Qt::WindowShortcut);
  // Goes through closeEvent like any other close, so the child mode can refuse this one too.
  Bind(m_altF4, &QShortcut::activated, this, [this] { close(); });
  BuildChildControls();
}

// Takes apart by hand what must not be left to the base class, which deletes the children after
// this class's own members are gone. The word's signal is cut first, since a text change during
// the deletion would call FitWord on a window half destroyed.
TFormTavuri::~TFormTavuri() {
  // The controls outlive this object's members while the base class deletes them.
  disconnect(DBEditSana, nullptr, this, nullptr);
  // The colour component saves as it is destroyed; it must go while the window's
  // controls, whose colours it reads, still exist.
  delete ColorChangeVari;
  ColorChangeVari = nullptr;
  // Another window may have taken the global over, and then it is left alone.
  if (FormTavuri == this) FormTavuri = nullptr;
}

// Goes from the data to the controls that show it, then to the colours, and binds most events
// last, so that setting start values does not run the drill's handlers. MaskEditFont is one such
// case: its starting 140 is set before OnChange is bound, and the word's font is therefore given
// the same size here directly.
void TFormTavuri::BuildControls() {
  Connection = Named(new TConnection(this), QStringLiteral("Connection"));
  QueryTavuri = Named(new TQuery(this), QStringLiteral("QueryTavuri"));
  QueryTavuri->Connection = Connection;
  // The statement for the first screen, opened by FormCreate. It matches the K and k the letter
  // buttons start with; each draw replaces it.
  QueryTavuri->SQL() << QStringLiteral("select * from tavri where kirjain='K'");
  // The field objects are declared once and read through FieldText after every draw, whatever
  // statement is open, so a statement must deliver the columns they name.
  QueryTavuriKirjain = contenttable::Declare(*QueryTavuri, contenttable::Kirjain);
  QueryTavuriNro = contenttable::Declare(*QueryTavuri, contenttable::Nro);
  QueryTavuriAani = contenttable::Declare(*QueryTavuri, contenttable::Aani);
  QueryTavuriKuva = contenttable::Declare(*QueryTavuri, contenttable::Kuva);
  QueryTavuriSana = contenttable::Declare(*QueryTavuri, contenttable::Sana);
  DataSourceTavuri = Named(new TDataSource(this), QStringLiteral("DataSourceTavuri"));
  // The edits and the grid on this source are set read-only as well: the drill shows the content
  // and does not change it.
  DataSourceTavuri->AutoEdit = false;
  DataSourceTavuri->SetDataSet(QueryTavuri);

  PanelMuut = MakePanel(this, QStringLiteral("PanelMuut"));
  // Mouse events that nothing inside takes stop here. Without this a click beside a button would
  // climb to the window, whose mouseReleaseEvent shows the after stage.
  PanelMuut->setAttribute(Qt::WA_NoMousePropagation);
  PanelMuut->installEventFilter(this);
  PanelTiedot = MakePanel(PanelMuut, QStringLiteral("PanelTiedot"));
  PanelImage = MakePanel(PanelMuut, QStringLiteral("PanelImage"));
  ImageTavuri = Named(new TImage(PanelImage), QStringLiteral("ImageTavuri"));
  // The filter does two jobs for the picture's panel: it refits the picture on a resize, and in
  // child mode it turns a tap into a repeat.
  PanelImage->installEventFilter(this);
  ImageTavuri->SetStretch(true);

  MediaPlayerWav = Named(new TMediaPlayer(this), QStringLiteral("MediaPlayerWav"));
  // Sound and video have a player each but share this panel as their display.
  MediaPlayerWav->SetDisplay(PanelImage);
  MediaPlayerWav->hide();

  PanelOhjaimet = MakePanel(PanelTiedot, QStringLiteral("PanelOhjaimet"));
  MediaPlayerAvi = Named(new TMediaPlayer(PanelOhjaimet), QStringLiteral("MediaPlayerAvi"));
  MediaPlayerAvi->SetDisplay(PanelImage);
  MediaPlayerAvi->hide();
  ButtonOptiot = Named(new QPushButton(QStringLiteral("Optiot"), PanelOhjaimet), QStringLiteral("ButtonOptiot"));
  ButtonOptiot->setGeometry(0, 0, 57, 25);
  // Tab passes the button by; a click still gives it the focus.
  ButtonOptiot->setFocusPolicy(Qt::ClickFocus);

  TabbedNotebookOhjaimet = Named(new TTabbedNotebook(PanelOhjaimet), QStringLiteral("TabbedNotebookOhjaimet"));
  TabbedNotebookOhjaimet->setFocusPolicy(Qt::ClickFocus);
  TabbedNotebookOhjaimet->SetPageFont(MakeFont(QStringLiteral("Arial"), 11));
  TabbedNotebookOhjaimet->SetTabFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
  QWidget *pageTietokanta = TabbedNotebookOhjaimet->AddPage(QStringLiteral("Tietokanta"));
  QWidget *pageOptiot = TabbedNotebookOhjaimet->AddPage(QStringLiteral("Optiot"));

  // Page "Tietokanta".
  PanelTietokanta = MakePanel(pageTietokanta, QStringLiteral("PanelTietokanta"));
  (new QVBoxLayout(pageTietokanta))->addWidget(PanelTietokanta);
  pageTietokanta->layout()->setContentsMargins(0, 0, 0, 0);
  // The three small fields differ in name and column only. They are for looking at: read-only,
  // without a frame and outside the Tab order.
  auto makeDBEdit = [&](const QString &name, const QString &field) {
    auto *e = Named(new TDBEdit(PanelTietokanta), name);
    e->SetDataSource(DataSourceTavuri);
    e->SetDataField(field);
    e->SetReadOnly(true);
    e->setFrame(false);
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
  };
  DBEditKirjain = makeDBEdit(QStringLiteral("DBEditKirjain"), QStringLiteral("Kirjain"));
  DBEditWavNimi = makeDBEdit(QStringLiteral("DBEditWavNimi"), QStringLiteral("Ääni"));
  DBEditBmpNimi = makeDBEdit(QStringLiteral("DBEditBmpNimi"), QStringLiteral("Kuva"));
  DBEditKirjain->setMaximumWidth(28);
  MediaPlayerCD = Named(new TMediaPlayer(PanelTietokanta), QStringLiteral("MediaPlayerCD"));
  MediaPlayerCD->SetVisibleButtons(btPlay | btStop | btNext | btPrev | btEject);
  MediaPlayerCD->setAccessibleDescription(QStringLiteral("Tästä voit laittaa CD-levyn soimaan"));
  // Stays disabled and hidden until CheckBoxCDClick switches it on.
  MediaPlayerCD->setEnabled(false);
  MediaPlayerCD->hide();
  // Hints are off throughout this window, the player's buttons included.
  MediaPlayerCD->installEventFilter(this);
  DBGridTavuri = Named(new TDBGrid(PanelTietokanta), QStringLiteral("DBGridTavuri"));
  DBGridTavuri->SetDataSource(DataSourceTavuri);
  DBGridTavuri->SetReadOnly(true);
  DBGridTavuri->SetOptions(dgIndicator | dgColumnResize | dgTabs | dgRowSelect | dgConfirmDelete | dgCancelOnExit);
  DBGridTavuri->setFrameShape(QFrame::NoFrame);
  DBGridTavuri->setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
  {
    auto *v = new QVBoxLayout(PanelTietokanta);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(1);
    row->addWidget(DBEditKirjain);
    row->addWidget(DBEditWavNimi);
    row->addWidget(DBEditBmpNimi);
    row->addWidget(MediaPlayerCD);
    v->addLayout(row);
    v->addWidget(DBGridTavuri, 1);
  }

  // Page "Optiot".
  PanelOptiot = MakePanel(pageOptiot, QStringLiteral("PanelOptiot"));
  PanelOptiot->setFont(MakeFont(QStringLiteral("MS Sans Serif"), 11));
  (new QVBoxLayout(pageOptiot))->addWidget(PanelOptiot);
  pageOptiot->layout()->setContentsMargins(0, 0, 0, 0);
  // Has to come before the events below, which bind to the OK button and the font field it
  // creates.
  BuildOptionsPage();
  // The form is defined on its options page; start-up turns to the first page.
  TabbedNotebookOhjaimet->SetPageIndex(1);

  PanelNappulat = MakePanel(PanelTiedot, QStringLiteral("PanelNappulat"));
  // Both buttons have the same size and face and differ in caption and left edge. The text colour
  // is fixed to black on the button itself, so a palette inherited from the window does not change
  // it.
  auto makeLetterButton = [&](const QString &name, const QString &caption, int left) {
    auto *b = Named(new QPushButton(caption, PanelNappulat), name);
    b->setGeometry(left, 8, 161, 177);
    b->setFont(MakeFont(QStringLiteral("Arial"), 147, true));
    b->setFocusPolicy(Qt::ClickFocus);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    b->setPalette(pal);
    return b;
  };
  ButtonIsona = makeLetterButton(QStringLiteral("ButtonIsona"), QStringLiteral("K"), 8);
  // Left edge 8 + 161 + 4 = 173: the first button's margin and width, then a gap of four pixels.
  ButtonPienena = makeLetterButton(QStringLiteral("ButtonPienena"), QStringLiteral("k"), 8 + 161 + 4);

  PanelSana = MakePanel(this, QStringLiteral("PanelSana"));
  // As with the other panel, a click beside the word must not count as a click on the window.
  PanelSana->setAttribute(Qt::WA_NoMousePropagation);
  // Tells when the panel's width changes, so that the word can be stretched and fitted again.
  PanelSana->installEventFilter(this);
  DBEditSana = Named(new TDBEdit(PanelSana), QStringLiteral("DBEditSana"));
  DBEditSana->SetDataSource(DataSourceTavuri);
  DBEditSana->SetDataField(QStringLiteral("Sana"));
  DBEditSana->SetReadOnly(true);
  DBEditSana->setFocusPolicy(Qt::ClickFocus);
  // Agrees with CheckBoxIsotkirjaimet, which starts ticked. SetChecked runs a handler only on a
  // change, so a different case here would last until the box was first changed.
  DBEditSana->SetCharCase(TEditCharCase::ecUpperCase);
  DBEditSana->SetLookAhead(true);
  // 140 points give (140 * 96 + 36) / 72 = 187 pixels, the division rounding down after the added
  // half.
  m_wordFont = MakeFont(QStringLiteral("Arial"), PointsToPixels(140), true);
  DBEditSana->setFont(m_wordFont);
  // The text changes with every new row, and each word needs a size of its own.
  Bind(DBEditSana, &QLineEdit::textChanged, this, [this] { FitWord(); });
  {
    QPalette pal = DBEditSana->palette();
    pal.setColor(QPalette::Text, Qt::black);
    DBEditSana->setPalette(pal);
  }
  colors::SetColor(DBEditSana, 0x0080FFFF);
  DBEditSana->move(0, 0);
  // The height follows from the font at its chosen size. PanelSanaResize later alters the width
  // alone.
  DBEditSana->resize(DesignWidth, DBEditSana->sizeHint().height());

  // Colours.
  PopupMenuVari = Named(new QMenu(this), QStringLiteral("PopupMenuVari"));
  PopupVari = PopupMenuVari->addAction(QStringLiteral("&Väri"));
  PopupVari->setObjectName(QStringLiteral("PopupVari"));
  Bind(PopupVari, &QAction::triggered, this, [this] { PopupVariClick(PopupVari); });
  // The window, the picture, the letter buttons' panel and the word share one menu; which of them
  // was clicked is kept in m_popupComponent.
  AttachPopup(this);
  AttachPopup(PanelImage);
  AttachPopup(PanelNappulat);
  AttachPopup(DBEditSana);
  ColorChangeVari = Named(new TColorChange(this), QStringLiteral("ColorChangeVari"));
  // Names the file and section only; the colours are read in FormCreate, when the controls they
  // belong to exist.
  ColorChangeVari->SetIniName(IniFileName);
  ColorChangeVari->SetIniSection(QStringLiteral("colors"));

  // Events.
  KeyPreview = Named(new TKeyPreview(this, true), QStringLiteral("KeyPreview"));
  KeyPreview->OnKeyPress = [this](unsigned char &key) { FormKeyPress(this, key); };
  // The data layer knows no error handler: its events are guarded where they are bound.
  DataSourceTavuri->OnDataChange =
      Guarded([this](TField *field) { DataSourceTavuriDataChange(DataSourceTavuri, field); });
  DBGridTavuri->OnDblClick = [this](QObject *sender) { DBGridTavuriDblClick(sender); };
  for (QPushButton *b : {ButtonIsona, ButtonPienena})
    Bind(b, &QPushButton::clicked, this, [this, b] {
      // Decided at the moment of the click, since the mode can change while the window is open.
      // Both buttons do the same thing: for a child they repeat the entry, otherwise they show the
      // after stage.
      if (m_childMode)
        SayAgain();
      else
        ButtonIsonaClick(b);
    });
  Bind(ButtonOptiot, &QPushButton::clicked, this, [this] { ButtonOptiotClick(ButtonOptiot); });
  Bind(ButtonOptiotOK, &QPushButton::clicked, this, [this] { ButtonOptiotOKClick(ButtonOptiotOK); });
  TabbedNotebookOhjaimet->OnChange = [this](QObject *sender, int newTab, bool &allow) {
    TabbedNotebookOhjaimetChange(sender, newTab, allow);
  };
  // Leaving the notebook counts as OK: it turns back to the first page and hides again if the
  // database switch is off.
  TabbedNotebookOhjaimet->OnExit = [this](QObject *sender) { ButtonOptiotOKClick(sender); };
  MediaPlayerWav->OnNotify = [this](TMediaPlayer *sender) {
    // Installed only while a cue plays; the handler uninstalls itself by the flag.
    if (m_cueHandlerInstalled) MediaPlayerWavNotify(sender);
  };
  MaskEditFont->OnChange = [this](QObject *sender) { MaskEditFontChange(sender); };
}

// Makes the options page with its design values, then finds the profile's controls, binds the
// handlers and lays the page out. The values set here stand until LoadProfile replaces them, and
// the object names must match those in profiles::Keys.
void TFormTavuri::BuildOptionsPage() {
  QWidget *p = PanelOptiot;
  ComboBoxTaso = Named(new QComboBox(p), QStringLiteral("ComboBoxTaso"));
  ComboBoxTaso2 = Named(new QComboBox(p), QStringLiteral("ComboBoxTaso2"));
  // The list offers levels 1 to 20, but the fields can be typed in, and what is typed does not
  // join the list. A draw takes the text as it stands.
  for (QComboBox *c : {ComboBoxTaso, ComboBoxTaso2}) {
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(2);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    for (int i = 1; i <= 20; ++i) c->addItem(QString::number(i));
  }
  ComboBoxTaso->setEditText(QStringLiteral("1"));
  ComboBoxTaso2->setEditText(QStringLiteral("9"));
  Label_ = Named(new QLabel(QStringLiteral("-"), p), QStringLiteral("Label_"));
  Label_->setFont(MakeFont(QStringLiteral("MS Sans Serif"), 19, true));
  LabelTasoText = Named(new QLabel(QStringLiteral("Tas&o"), p), QStringLiteral("LabelTasoText"));
  LabelTasoText->setBuddy(ComboBoxTaso);

  GroupBoxNakyy = Named(new QGroupBox(QStringLiteral("Näkyy"), p), QStringLiteral("GroupBoxNakyy"));
  LabelEnsin = Named(new QLabel(QStringLiteral("Ensin"), GroupBoxNakyy), QStringLiteral("LabelEnsin"));
  LabelJalkeen = Named(new QLabel(QStringLiteral("Jälkeen"), GroupBoxNakyy), QStringLiteral("LabelJalkeen"));
  QWidget *g = GroupBoxNakyy;
  // The second column's boxes have a blank caption; the box to the left names the row for both.
  const QString one = QStringLiteral(" ");
  CheckBoxKuva = MakeCheckBox(g, QStringLiteral("CheckBoxKuva"), QStringLiteral("&Kuva"), true);
  CheckBoxKuva2 = MakeCheckBox(g, QStringLiteral("CheckBoxKuva2"), one, true);
  CheckBoxAani = MakeCheckBox(g, QStringLiteral("CheckBoxAani"), QStringLiteral("&Ääni"), true);
  CheckBoxAani2 = MakeCheckBox(g, QStringLiteral("CheckBoxAani2"), one, true);
  CheckBoxSana = MakeCheckBox(g, QStringLiteral("CheckBoxSana"), QStringLiteral("&Sana"), true);
  CheckBoxSana2 = MakeCheckBox(g, QStringLiteral("CheckBoxSana2"), one, true);
  CheckBoxIsoKirjain = MakeCheckBox(g, QStringLiteral("CheckBoxIsoKirjain"), QStringLiteral("Iso kir&jain"), true);
  CheckBoxIsokirjain2 = MakeCheckBox(g, QStringLiteral("CheckBoxIsokirjain2"), one, true);
  CheckBoxPieniKirjain =
      MakeCheckBox(g, QStringLiteral("CheckBoxPieniKirjain"), QStringLiteral("&Pieni kirjain"), true);
  CheckBoxPieniKirjain2 = MakeCheckBox(g, QStringLiteral("CheckBoxPieniKirjain2"), one, true);
  // Filled by position: picture, sound, word, capital letter, small letter, and the same for
  // m_after below. The stages hold the boxes and not their values, so a change on the page counts
  // from the next time Present runs.
  m_first = {CheckBoxKuva, CheckBoxAani, CheckBoxSana, CheckBoxIsoKirjain, CheckBoxPieniKirjain};
  m_after = {CheckBoxKuva2, CheckBoxAani2, CheckBoxSana2, CheckBoxIsokirjain2, CheckBoxPieniKirjain2};

  CheckBoxIsotkirjaimet =
      MakeCheckBox(p, QStringLiteral("CheckBoxIsotkirjaimet"), QStringLiteral("&Isot kirjaimet"), true);
  CheckBoxTietokanta = MakeCheckBox(p, QStringLiteral("CheckBoxTietokanta"), QStringLiteral("&Tietokanta"), true);
  CheckBoxKysymys = MakeCheckBox(p, QStringLiteral("CheckBoxKysymys"), QStringLiteral("Sanotaan k&ysymys"), true);
  CheckBoxHyva = MakeCheckBox(p, QStringLiteral("CheckBoxHyva"), QStringLiteral("Sanotaan &hyvä"), true);
  CheckBoxValilyontiArpoo =
      MakeCheckBox(p, QStringLiteral("CheckBoxValilyontiArpoo"), QStringLiteral("&Välilyönti arpoo"), false);
  CheckBoxVaikeat =
      MakeCheckBox(p, QStringLiteral("CheckBoxVaikeat"), QStringLiteral("&Harjoittele vaikeita"), false);
  EditArvottavat = Named(new TEdit(p), QStringLiteral("EditArvottavat"));
  EditArvottavat->SetCharCase(TEditCharCase::ecUpperCase);
  EditArvottavat->SetText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZÅÄÖ"));
  LabelFont = Named(new QLabel(QStringLiteral("&Fonttikoko"), p), QStringLiteral("LabelFont"));
  MaskEditFont = Named(new TMaskEdit(QStringLiteral("999;1;"), p), QStringLiteral("MaskEditFont"));
  MaskEditFont->SetText(QStringLiteral("140"));
  LabelFont->setBuddy(MaskEditFont);
  LabelEsto = Named(new QLabel(QStringLiteral("&Esto 1/10"), p), QStringLiteral("LabelEsto"));
  MaskEditEsto = Named(new TMaskEdit(QStringLiteral("099;1;"), p), QStringLiteral("MaskEditEsto"));
  // The mask has three places; the blank fills the one not used.
  MaskEditEsto->SetText(QStringLiteral("10 "));
  LabelEsto->setBuddy(MaskEditEsto);
  for (TMaskEdit *m : {MaskEditFont, MaskEditEsto}) m->setMaximumWidth(36);
  CheckBoxCD = MakeCheckBox(p, QStringLiteral("CheckBoxCD"), QStringLiteral("&CD"), false);
  CheckBoxLapsitila = MakeCheckBox(p, QStringLiteral("CheckBoxLapsitila"), QStringLiteral("&Lapsitila"), false);
  ButtonOptiotOK = Named(new QPushButton(QStringLiteral("OK"), p), QStringLiteral("ButtonOptiotOK"));
  // Qt lets Enter press a default button only in a dialog, and this window is a plain widget, so
  // the event filter does the pressing.
  ButtonOptiotOK->setDefault(true);
  // Enter anywhere on the page that no control takes for itself presses OK.
  PanelOptiot->installEventFilter(this);
  // m_profileControls runs parallel to profiles::Keys: LoadProfile and SaveProfile use one index
  // for both. A control renamed above must be renamed in that table too, and a key that is not of
  // the text kind must name a check box, since it is cast to one unchecked.
  for (const profiles::Key &k : profiles::Keys) {
    m_profileControls.push_back(PanelOptiot->findChild<QWidget *>(QString::fromLatin1(k.Control)));
    Q_ASSERT(m_profileControls.back());
  }

  BindClick(CheckBoxIsotkirjaimet, &TFormTavuri::CheckBoxIsotkirjaimetClick);
  BindClick(CheckBoxValilyontiArpoo, &TFormTavuri::CheckBoxValilyontiArpooClick);
  BindClick(CheckBoxCD, &TFormTavuri::CheckBoxCDClick);
  BindClick(CheckBoxLapsitila, &TFormTavuri::CheckBoxLapsitilaClick);

  // Layout: the group on the left; levels, switches and letters in the middle; the
  // number fields, the CD switch and OK along the right edge.
  auto *grid = new QGridLayout(GroupBoxNakyy);
  grid->setContentsMargins(2, 0, 2, 0);
  grid->setVerticalSpacing(0);
  grid->setHorizontalSpacing(2);
  grid->addWidget(LabelEnsin, 0, 0);
  grid->addWidget(LabelJalkeen, 0, 1);
  // Row 0 holds the headings, so pair r lands on row r + 1: the picture's boxes on row 1, the
  // small letter's on row 5.
  for (int r = 0; r < 5; ++r) {
    QCheckBox *firsts[] = {CheckBoxKuva, CheckBoxAani, CheckBoxSana, CheckBoxIsoKirjain, CheckBoxPieniKirjain};
    QCheckBox *afters[] = {CheckBoxKuva2, CheckBoxAani2, CheckBoxSana2, CheckBoxIsokirjain2, CheckBoxPieniKirjain2};
    grid->addWidget(firsts[r], r + 1, 0);
    grid->addWidget(afters[r], r + 1, 1, Qt::AlignHCenter);
  }

  auto *middle = new QVBoxLayout;
  middle->setSpacing(0);
  auto *levels = new QHBoxLayout;
  levels->setSpacing(2);
  levels->addWidget(LabelTasoText);
  levels->addWidget(ComboBoxTaso);
  levels->addWidget(Label_);
  levels->addWidget(ComboBoxTaso2);
  middle->addLayout(levels);
  for (QWidget *w : std::initializer_list<QWidget *>{CheckBoxIsotkirjaimet, CheckBoxTietokanta, CheckBoxKysymys,
                                                     CheckBoxHyva, CheckBoxValilyontiArpoo, CheckBoxVaikeat,
                                                     EditArvottavat})
    middle->addWidget(w);
  // Takes up the spare height, so the controls above stay together at the top.
  middle->addStretch(1);

  auto *right = new QVBoxLayout;
  right->setSpacing(0);
  for (QWidget *w : std::initializer_list<QWidget *>{LabelFont, MaskEditFont, LabelEsto, MaskEditEsto, CheckBoxCD,
                                                     CheckBoxLapsitila})
    right->addWidget(w);
  right->addStretch(1);
  right->addWidget(ButtonOptiotOK);

  auto *row = new QHBoxLayout(PanelOptiot);
  row->setContentsMargins(1, 1, 1, 1);
  row->setSpacing(3);
  row->addWidget(GroupBoxNakyy);
  row->addLayout(middle, 1);
  row->addLayout(right);

  // Without this Tab would follow the order the controls were made in, which is not the order they
  // are to be visited in.
  QWidget *order[] = {ComboBoxTaso,
                      ComboBoxTaso2,
                      CheckBoxIsotkirjaimet,
                      MaskEditFont,
                      CheckBoxTietokanta,
                      CheckBoxKuva,
                      CheckBoxKuva2,
                      CheckBoxAani,
                      CheckBoxAani2,
                      CheckBoxSana,
                      CheckBoxSana2,
                      CheckBoxIsoKirjain,
                      CheckBoxIsokirjain2,
                      CheckBoxPieniKirjain,
                      CheckBoxPieniKirjain2,
                      ButtonOptiotOK,
                      CheckBoxValilyontiArpoo,
                      CheckBoxVaikeat,
                      CheckBoxKysymys,
                      CheckBoxHyva,
                      EditArvottavat,
                      MaskEditEsto,
                      CheckBoxCD,
                      CheckBoxLapsitila};
  // Each call links one neighbour to the next, so the pairs must be set from first to last; the 24
  // controls take 23 calls.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

// Remembers the handler as well as binding it, because QCheckBox::clicked stays silent when code
// changes the box. SetChecked looks the handler up here.
void TFormTavuri::BindClick(QCheckBox *box, void (TFormTavuri::*handler)(QObject *)) {
  m_clickHandlers.insert(box, handler);
  // A click by the user; a change by code runs the handler through SetChecked.
  Bind(box, &QCheckBox::clicked, this, [this, box, handler] { (this->*handler)(box); });
}

// Changes a box as a user's click would: the new state first, then the handler, which reads that
// state from the box. An unchanged box runs nothing, and a box without a handler is merely set.
// Calling setChecked directly would leave out the consequences, such as opening the CD.
void TFormTavuri::SetChecked(QCheckBox *box, bool on) {
  if (box->isChecked() == on) return;
  box->setChecked(on);
  if (auto handler = m_clickHandlers.value(box)) (this->*handler)(box);
}

// The position arrives in the widget's own coordinates and the menu wants the screen's. popup
// returns at once and the choice comes later, so the widget has to be remembered before the menu
// opens.
void TFormTavuri::AttachPopup(QWidget *w) {
  w->setContextMenuPolicy(Qt::CustomContextMenu);
  Bind(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
    m_popupComponent = w;
    PopupMenuVari->popup(w->mapToGlobal(pos));
  });
}

// Panels are aligned as the form defines them: the word along the bottom, the left
// column at its width, the controls at the top of it, the picture filling the rest.
void TFormTavuri::ArrangeControls() {
  // The child's screen has a layout of its own and shares none of the geometry below.
  if (m_childMode) {
    ArrangeChildScreen();
    return;
  }
  // For example, a window of 650 by 600 with a word panel of 220 leaves 380 above it: the picture
  // gets 308 by 380, the controls 342 by 177, and the letter buttons the 203 below them.
  const int w = width(), h = height();
  const int sanaH = m_panelSanaHeight;
  PanelSana->setGeometry(0, h - sanaH, w, sanaH);
  // A large font can make the word's panel taller than the window; the rest then shrinks to
  // nothing and never to a negative height.
  const int muutH = std::max(0, h - sanaH);
  PanelMuut->setGeometry(0, 0, w, muutH);
  const int leftW = std::min(LeftColumnWidth, w);
  PanelTiedot->setGeometry(0, 0, leftW, muutH);
  PanelImage->setGeometry(leftW, 0, std::max(0, w - leftW), muutH);
  const int ohjH = std::min(ControlsHeight, muutH);
  PanelOhjaimet->setGeometry(0, 0, leftW, ohjH);
  PanelNappulat->setGeometry(0, ohjH, leftW, std::max(0, muutH - ohjH));
  TabbedNotebookOhjaimet->setGeometry(0, 0, leftW, ohjH);
  // Called directly because a panel whose size did not change sends no resize event, though the
  // word's font may have changed.
  PanelSanaResize(PanelSana);
}

void TFormTavuri::resizeEvent(QResizeEvent *e) {
  QWidget::resizeEvent(e);
  ArrangeControls();
}

// Watches several controls at once. Returning true ends an event here, as for hints and a child's
// taps; the resize branches only add their work and let the event go on to its widget. The
// branches exclude one another, so the first that matches decides.
bool TFormTavuri::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ToolTip) return true;
  if (watched == MediaPlayerCD && event->type() == QEvent::ChildAdded) {
    // The child may still be under construction when this event comes, so it is treated as a plain
    // QObject and nothing more is asked of it.
    static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
  } else if (watched == PanelMuut && event->type() == QEvent::ContextMenu) {
    // The panel keeps clicks from reaching the window, but not the right-click: one that
    // nothing inside took is the window's, for its own colour.
    auto *c = static_cast<QContextMenuEvent *>(event);
    // The event is rebuilt, not passed on, because its position must be in the window's
    // coordinates. The window then asks for its menu as if it had been clicked itself.
    QContextMenuEvent up(c->reason(), PanelMuut->mapTo(this, c->pos()), c->globalPos(), c->modifiers());
    QApplication::sendEvent(this, &up);
    // Hands the window's answer back to the original event, so Qt knows whether anyone took the
    // click.
    c->setAccepted(up.isAccepted());
    return true;
  } else if (watched == PanelSana && event->type() == QEvent::Resize) {
    PanelSanaResize(PanelSana);
  } else if (m_childMode && event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
             (watched == DBEditSana || watched == PanelImage ||
              (watched->isWidgetType() && static_cast<QWidget *>(watched)->parentWidget() == PanelImage))) {
    // The picture and the word are the largest targets a child has.
    TApplication::Guard([&] { SayAgain(); });
    // The tap is used up, so the widget under it does not act on the release as well.
    return true;
  } else if (watched == PanelImage && event->type() == QEvent::Resize) {
    // The picture fills its panel at any size, the maximised window's included.
    if (!ImageTavuri->isHidden()) FitPicture(ImageTavuri);
  } else if (watched == PanelOptiot && event->type() == QEvent::KeyPress) {
    const auto *k = static_cast<QKeyEvent *>(event);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && k->modifiers() == Qt::NoModifier) {
      ButtonOptiotOK->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Notes that a left press began on the window itself; the release alone could not tell.
void TFormTavuri::mousePressEvent(QMouseEvent *e) {
  m_clickPressed = e->button() == Qt::LeftButton;
  QWidget::mousePressEvent(e);
}

// A click is a left press and a left release both on the window, with the release inside its
// edges. The flag is cleared before anything else runs, so one press gives at most one click, and
// dragging out of the window cancels it.
void TFormTavuri::mouseReleaseEvent(QMouseEvent *e) {
  const bool click = m_clickPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  m_clickPressed = false;
  QWidget::mouseReleaseEvent(e);
  if (click) TApplication::Guard([&] { ButtonIsonaClick(this); });
}

void TFormTavuri::closeEvent(QCloseEvent *e) {
  // In child mode only the grown-up's menu or a termination signal closes the primer:
  // the window manager's close button and keys are the child's.
  if (m_childMode && !m_closeAllowed && !TApplication::ClosingBySignal()) {
    e->ignore();
    return;
  }
  // A settings file that cannot be written is reported, and the window closes all the
  // same: a window that can never be closed is worse than options not kept.
  TApplication::Guard([&] { FormClose(this); });
  e->accept();
}

// ---------------------------------------------------------------------------------------
// Start-up and closing.

void TFormTavuri::FormCreate(QObject *) {
  // Before the child mode comes on: it asks who plays.
  Records.Open();
  StartServerLink();
  // The string goes through the function the constructor set, so the data can come from elsewhere
  // without a change here.
  Connection->ConnectionString = ConnectionStringFor(QStringLiteral("tavri.mdb"));
  OpenOnContent(QueryTavuri);
  m_random.Seed();
  // The free drill's profile must be on the page before the quiz switch is set below. Turning that
  // switch on runs its handler, which first saves the page as the free drill's profile; without
  // this line it would save the design values over the user's own.
  LoadProfile(profiles::SectionFor(false));
  // From here on the page holds the user's values, and FormClose may write them.
  m_optionsLoaded = true;
  SetChecked(CheckBoxValilyontiArpoo,
             TIniFile(IniFileName).ReadBool(profiles::OptionsSection, profiles::QuizSwitchKey, false));
  // A CD that cannot be opened is reported and its switch goes off; start-up goes on.
  const bool cd = TIniFile(IniFileName).ReadBool(profiles::OptionsSection, profiles::CDKey, false);
  TApplication::Guard([&] { SetChecked(CheckBoxCD, cd); });
  // Read before the switch is set, so it tells whether the file already had the key; FormClose
  // uses it to decide whether to write one.
  m_childModeUsed = TIniFile(IniFileName).ValueExists(profiles::OptionsSection, profiles::ChildModeKey);
  SetChecked(CheckBoxLapsitila,
             TIniFile(IniFileName).ReadBool(profiles::OptionsSection, profiles::ChildModeKey, false));
  ColorChangeVari->SetIniName(IniFileName);
  ColorChangeVari->LoadColors();
  if (CheckBoxValilyontiArpoo->isChecked()) LoadProfile(profiles::SectionFor(true));
  TabbedNotebookOhjaimet->SetPageIndex(0);
  // The switch decides whether the notebook is seen; ButtonOptiotClick brings it up even when the
  // switch is off.
  TabbedNotebookOhjaimet->setVisible(CheckBoxTietokanta->isChecked());
  ChoosePlayer();
}

void TFormTavuri::FormClose(QObject *) {
  // A start-up that stopped before the options were read would write the design values
  // over the user's saved ones.
  if (!m_optionsLoaded) return;
  {
    // The block ends this object before SaveProfile opens the same file with one of its own.
    TIniFile ini(IniFileName);
    ini.WriteBool(profiles::OptionsSection, profiles::QuizSwitchKey, CheckBoxValilyontiArpoo->isChecked());
    ini.WriteBool(profiles::OptionsSection, profiles::CDKey, CheckBoxCD->isChecked());
    // A folder that never used the child mode keeps the bytes it had.
    if (m_childModeUsed)
      ini.WriteBool(profiles::OptionsSection, profiles::ChildModeKey, CheckBoxLapsitila->isChecked());
  }
  // Only the mode in use needs saving; the other mode's profile was written when it was left.
  SaveProfile(profiles::SectionFor(CheckBoxValilyontiArpoo->isChecked()));
}

// ---------------------------------------------------------------------------------------
// The window's own handlers.

void TFormTavuri::TabbedNotebookOhjaimetChange(QObject *, int NewTab, bool &) {
  // Page 1 is the options page. Keys typed there belong to its fields, so the window stops looking
  // at them first; on the other page they drive the drill again.
  KeyPreview->SetKeyPreview(NewTab != 1);
}

void TFormTavuri::ButtonOptiotClick(QObject *) {
  TabbedNotebookOhjaimet->SetPageIndex(1);
  // The notebook is hidden when the database switch is off, so turning the page alone would show
  // nothing.
  TabbedNotebookOhjaimet->setVisible(true);
}

// Serves the OK button and the notebook's loss of focus alike, so it must do no harm when run
// twice. The options need no applying here: the drill reads the controls when it uses them.
void TFormTavuri::ButtonOptiotOKClick(QObject *) {
  TabbedNotebookOhjaimet->SetPageIndex(0);
  TabbedNotebookOhjaimet->setVisible(CheckBoxTietokanta->isChecked());
  // Back to the child's screen, without the grown-ups' pages.
  if (m_childMode) ArrangeControls();
}

void TFormTavuri::PanelSanaResize(QObject *) {
  // The height belongs to the chosen font and is set in MaskEditFontChange.
  DBEditSana->resize(PanelSana->width(), DBEditSana->height());
  FitWord();
}

void TFormTavuri::FitWord() {
  // A word too long for its panel at the chosen size is drawn at the largest size that
  // fits; the chosen size stays the option's.
  const QFont base = WordFont();
  // Asks for the size the font really gets, in pixels, which also works when the font was set in
  // points.
  const int chosen = QFontInfo(base).pixelSize();
  const int frame = DBEditSana->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, DBEditSana);
  // A field 650 wide with a frame of 2 leaves 650 - 4 - 4 = 642 pixels for the word.
  const int room = DBEditSana->width() - 2 * frame - 4;
  QFont f = base;
  const QString word = DBEditSana->text();
  // An empty word has nothing to fit and takes the chosen size. Otherwise the word is measured at
  // the sizes FittingPixelSize asks about, with f as the scratch font.
  const int pixels = word.isEmpty() ? chosen : childmode::FittingPixelSize(chosen, room, [&](int px) {
    f.setPixelSize(px);
    return QFontMetrics(f).horizontalAdvance(word);
  });
  // Nothing to do when the field already has this size and family.
  if (QFontInfo(DBEditSana->font()).pixelSize() == pixels && DBEditSana->font().family() == base.family()) return;
  // The measuring left f at whichever size was tried last, so it starts again from the chosen
  // font.
  f = base;
  f.setPixelSize(pixels);
  DBEditSana->setFont(f);
}

// ---------------------------------------------------------------------------------------
// The drill.

QString TFormTavuri::FieldText(TField *field) const {
  // A query closed by a failed draw presents as an empty entry.
  if (!QueryTavuri->Active() || QueryTavuri->IsEmpty()) return QString();
  return field->AsString();
}

void TFormTavuri::FormKeyPress(QObject *, unsigned char &Key) {
  // The mode is looked up at each key, so switching it on the options page counts from the next
  // key.
  if (CheckBoxValilyontiArpoo->isChecked())
    QuizKey(Key);
  else
    LetterKey(Key);
}

void TFormTavuri::DataSourceTavuriDataChange(QObject *, TField *) {
  // Moving through the grid presents the first stage of the row reached. During a draw the flag
  // holds this back, since the closing, opening and moving would each present something too early.
  if (!SuppressDataChange) ShowFirst();
}

void TFormTavuri::DBGridTavuriDblClick(QObject *) { ShowAfter(); }

void TFormTavuri::ButtonIsonaClick(QObject *) { ShowAfter(); }

void TFormTavuri::ShowLetterButtons() {
  // With no entry the text is empty, and the buttons follow from what FormsOfLetter makes of that.
  const drill::LetterForms forms = drill::FormsOfLetter(FieldText(QueryTavuriKirjain));
  // A letter is shown as it is, never taken as an accelerator.
  ButtonIsona->setText(forms.Capital == QLatin1String("&") ? QStringLiteral("&&") : forms.Capital);
  ButtonPienena->setText(forms.Small);
}

// Run before the draw: the word is bound to the data and changes as soon as the new row is in. If
// it were still visible from the after stage, a word the options hide at first would give the
// answer away.
void TFormTavuri::PrepareFirstView() {
  ImageTavuri->setVisible(CheckBoxKuva->isChecked());
  DBEditSana->setVisible(CheckBoxSana->isChecked());
  ButtonIsona->setVisible(CheckBoxIsoKirjain->isChecked());
  ButtonPienena->setVisible(CheckBoxPieniKirjain->isChecked());
}

// Shows one stage of the current row. The boxes decide part by part, the letter buttons get their
// captions even when hidden, and the data-change flag is released at the end.
void TFormTavuri::Present(const Stage &stage) {
  if (stage.Sound->isChecked()) {
    // Only the name is kept, and a later stage overwrites it, so when the deferral ends the newest
    // sound is the one played.
    if (m_soundDeferred) {
      m_deferredSound = FieldText(QueryTavuriAani);
      m_haveDeferredSound = true;
    } else {
      MediaPlayerWav->Close();
      PlayWav(FieldText(QueryTavuriAani), MediaPlayerWav);
    }
  }
  if (stage.Picture->isChecked()) {
    ShowPicture(FieldText(QueryTavuriKuva), ImageTavuri, MediaPlayerAvi);
    ImageTavuri->setVisible(true);
  } else {
    // A video may still be running on the panel: it is closed, and the panel is painted again to
    // remove what was left on it.
    MediaPlayerAvi->Close();
    ImageTavuri->setVisible(false);
    PanelImage->update();
  }
  DBEditSana->setVisible(stage.Word->isChecked());
  ButtonIsona->setVisible(stage.Capital->isChecked());
  ButtonPienena->setVisible(stage.Small->isChecked());
  ShowLetterButtons();
  // The stage is up and the draw is over; from here a move in the grid presents its row again.
  SuppressDataChange = false;
}

// Between the calls with true and false, Present keeps its sound back. The call with false plays
// the last one kept, or nothing if no stage with sound came in between.
void TFormTavuri::DeferSound(bool on) {
  m_soundDeferred = on;
  if (on || !m_haveDeferredSound) return;
  m_haveDeferredSound = false;
  MediaPlayerWav->Close();
  PlayWav(m_deferredSound, MediaPlayerWav);
}

void TFormTavuri::ShowFirst() { Present(m_first); }

void TFormTavuri::ShowAfter() { Present(m_after); }

// False means there is nothing to show, either because the key gives no condition or because no
// row meets it. In the first case the query is not touched and the previous entry stays open.
bool TFormTavuri::DrawEntry(unsigned char Key) {
  PrepareFirstView();
  const auto cond = drill::LetterCondition(Key, EditArvottavat->Text());
  return cond && DrawRow(Key, *cond);
}

// Replaces the statement, opens it and moves to one of its rows. When no row is found the query
// stays open and empty, which FieldText reads as empty text.
bool TFormTavuri::DrawRow(unsigned char Key, const QString &condition) {
  QueryTavuri->Close();
  QueryTavuri->SQL().clear();
  QueryTavuri->SQL() << drill::DrawStatement(condition, ComboBoxTaso->currentText(), ComboBoxTaso2->currentText());
  OpenOnContent(QueryTavuri);
  const int n = QueryTavuri->RecordCount();
  if (n == 0) return false;
  // The hard letters weigh the choice among the rows the plain draw found; the
  // statement stays the plain one.
  const bool weighted = Key == drill::Blank && CheckBoxValilyontiArpoo->isChecked() && CheckBoxVaikeat->isChecked();
  // The hard letters count only for the quiz's own draw. Either way r is a row's distance from the
  // first one, which holds for ChooseRow because DrawnLetters lists the letters in row order.
  const int r = weighted ? Records.ChooseRow(DrawnLetters(), Random) : Random(n);
  // The query opens on its first row: with five rows and r = 3 the fourth is shown, and r = 0
  // needs no move.
  if (r >= 1) QueryTavuri->MoveBy(r);
  return true;
}

// Gives one letter per row, in the query's order, so an index here is a row there. The rows are
// read by number and the current row is left alone, as DrawRow still counts its move from the
// first.
std::vector<QString> TFormTavuri::DrawnLetters() const {
  const int column = QueryTavuri->Fields().indexOf(QueryTavuriKirjain);
  std::vector<QString> letters;
  letters.reserve(QueryTavuri->RecordCount());
  for (int i = 0; i < QueryTavuri->RecordCount(); ++i)
    letters.push_back(TDataSet::DisplayText(QueryTavuri->ValueAt(i, column)));
  return letters;
}

// The free drill: a letter draws an entry for that letter and shows its first stage, while the
// blank and the codes below it show the after stage of the entry on screen.
void TFormTavuri::LetterKey(unsigned char Key) {
  SuppressDataChange = true;
  if (Key <= drill::Blank) {
    ShowAfter();
    return;
  }
  // Asked before the draw and kept, as the blocking of keys and the closing of the old sound both
  // depend on it.
  const bool playing = MediaPlayerWav->Mode() == TMPModes::mpPlaying;
  if (m_childMode) {
    // The block time matters only while a sound plays; in silence the next key is taken at once.
    if (playing && drill::KeyBlocked(MaskEditEsto->Text(), TimeOfDay(), LastDrawTime)) return;
    // A child's key that has no entry keeps the entry on screen and plays nothing.
    if (!DrawOrKeep(Key)) {
      // Nothing is presented on this path, so Present does not release the flag, and without this
      // line moves in the grid would show nothing.
      SuppressDataChange = false;
      return;
    }
    if (DBGridTavuri->isVisible() && DBGridTavuri->isEnabled()) DBGridTavuri->setFocus();
    // The old sound is cut only now that a new entry is certain.
    if (playing) MediaPlayerWav->Close();
    // Taken after the draw, so that the time a slow query needs is not counted off the block.
    LastDrawTime = TimeOfDay();
    ShowFirst();
    Records.FreeDraw(FieldText(QueryTavuriKirjain), Key);
    return;
  }
  if (DBGridTavuri->isVisible() && DBGridTavuri->isEnabled()) DBGridTavuri->setFocus();
  if (playing) {
    if (drill::KeyBlocked(MaskEditEsto->Text(), TimeOfDay(), LastDrawTime)) return;
    MediaPlayerWav->Close();
  }
  // Unlike the child's key, one without an entry goes on to ShowFirst and shows an empty screen;
  // only a real draw is recorded.
  const bool drawn = DrawEntry(Key);
  LastDrawTime = TimeOfDay();
  ShowFirst();
  if (drawn) Records.FreeDraw(FieldText(QueryTavuriKirjain), Key);
}

// The quiz: while any sound plays, the question included, keys are dropped. Otherwise Judge
// decides whether to draw a new entry and which cue comes next, and the stage follows the cue, or
// comes at once when the cue is switched off.
void TFormTavuri::QuizKey(unsigned char Key) {
  if (MediaPlayerWav->Mode() == TMPModes::mpPlaying) return;
  SuppressDataChange = true;
  // This and the letter asked are read first: Judge can change the quiz's state, and a draw
  // replaces the row.
  const bool asking = !Quiz.Answered;
  const QString asked = FieldText(QueryTavuriKirjain);
  const quiz::Move move = Quiz.Judge(Key, asked);
  // Recorded only while a question is open, and as right exactly when the answer leads to the
  // after cue.
  if (asking) Records.QuizAnswer(asked, Key, move.Cue == quiz::After);
  if (move.Draw) {
    DrawEntry(drill::Blank);
    Quiz.Drawn();
  }
  if (m_childMode && move.Cue == quiz::After) Reward->Play();
  // Praise goes with the after cue and the question with the other; each has its own switch.
  if ((move.Cue == quiz::After ? CheckBoxHyva : CheckBoxKysymys)->isChecked())
    PlayCue(quiz::CueName(move.Cue), move.Cue);
  else
    PresentCueStage(move.Cue);
  Quiz.Presented(move);
}

// A stage whose cue is off or cannot be played is presented at once: a key that shows
// nothing looks broken to a child.
void TFormTavuri::PresentCueStage(int stage) {
  // Stage 1 is the question, and it counts as asked only when it is on screen, not while its cue
  // is still being spoken. Stage 2 is the answer; another number shows nothing.
  if (stage == 1) {
    ShowFirst();
    Records.Asked();
  } else if (stage == 2) {
    ShowAfter();
  }
}

void TFormTavuri::PlayCue(const QString &Name, int Stage) {
  // The flag and the stage are set before the player starts, so that a notification finds them
  // ready however early it comes.
  m_cueHandlerInstalled = true;
  CueStage = Stage;
  if (PlayMedia(QStringLiteral(".\\") + Name + QStringLiteral(".wav"), MediaPlayerWav, true) != 0) {
    // A result other than 0 means the cue did not play. No end will be notified, so the handler is
    // switched off and the stage shown from here.
    m_cueHandlerInstalled = false;
    PresentCueStage(Stage);
  }
}

void TFormTavuri::MediaPlayerWavNotify(QObject *) {
  const TMPNotifyValues value = MediaPlayerWav->NotifyValue;
  // Superseded or aborted: whoever cut the cue off presents what comes next. A cue
  // that failed while playing still leads to its stage.
  if (value == TMPNotifyValues::nvSuperseded || value == TMPNotifyValues::nvAborted) return;
  MediaPlayerWav->Notify = false;
  // Must come before the stage is presented: the stage can play its own sound on this same player,
  // and the end of that sound would otherwise present the stage again.
  m_cueHandlerInstalled = false;
  PresentCueStage(CueStage);
}

// ---------------------------------------------------------------------------------------
// Options.

namespace {
// Covers the kinds of control a text key may name. Anything else ends in a failed reference cast,
// which throws, so a wrong name in the key table shows at once.
QString ControlText(QWidget *w) {
  if (auto *c = dynamic_cast<QComboBox *>(w)) return c->currentText();
  if (auto *m = dynamic_cast<TMaskEdit *>(w)) return m->Text();
  return dynamic_cast<TEdit &>(*w).Text();
}

// The counterpart of ControlText. A combo box takes text that is not in its list, so a level above
// 20 read from the file is kept.
void SetControlText(QWidget *w, const QString &text) {
  if (auto *c = dynamic_cast<QComboBox *>(w))
    c->setEditText(text);
  else if (auto *m = dynamic_cast<TMaskEdit *>(w))
    m->SetText(text);
  else
    dynamic_cast<TEdit &>(*w).SetText(text);
}
} // namespace

// Puts a stored profile on the page. The quiz starts afresh, since its open question was drawn
// under the old options. Boxes go through SetChecked so their handlers run, which is how the
// stored capitals switch reaches the word.
void TFormTavuri::LoadProfile(const QString &Section) {
  Quiz.Restart();
  const TIniFile ini(IniFileName);
  const profiles::Profile profile = profiles::Read(ini, Section);
  for (size_t i = 0; i < profiles::Keys.size(); ++i) {
    if (profiles::Keys[i].Type == profiles::Kind::Text)
      SetControlText(m_profileControls[i], profile[i].Text);
    else
      SetChecked(static_cast<QCheckBox *>(m_profileControls[i]), profile[i].On);
  }
  // Only the quiz has hard letters; the free drill leaves its switch as it was.
  const bool quiz = Section == profiles::SectionFor(true);
  if (quiz) SetChecked(CheckBoxVaikeat, profiles::ReadHardLetters(ini, Section));
  CheckBoxVaikeat->setEnabled(quiz);
}

// Reads the page as it stands and writes it under the given section. The caller must name the mode
// the page belongs to, or one mode's options end up in the other's.
void TFormTavuri::SaveProfile(const QString &Section) {
  profiles::Profile profile;
  for (size_t i = 0; i < profiles::Keys.size(); ++i) {
    if (profiles::Keys[i].Type == profiles::Kind::Text)
      profile[i].Text = ControlText(m_profileControls[i]);
    else
      profile[i].On = static_cast<QCheckBox *>(m_profileControls[i])->isChecked();
  }
  TIniFile ini(IniFileName);
  profiles::Write(ini, Section, profile);
  if (Section == profiles::SectionFor(true)) profiles::WriteHardLetters(ini, Section, CheckBoxVaikeat->isChecked());
}

void TFormTavuri::CheckBoxValilyontiArpooClick(QObject *) {
  // The page's profile goes to the mode being left; the page then shows the new mode's.
  const bool quiz = CheckBoxValilyontiArpoo->isChecked();
  // The box already has its new state here. Ticking it makes quiz true: the page is saved as the
  // free drill's and the quiz's is loaded. Saving has to come first, because loading overwrites
  // the controls.
  SaveProfile(profiles::SectionFor(!quiz));
  LoadProfile(profiles::SectionFor(quiz));
}

void TFormTavuri::CheckBoxIsotkirjaimetClick(QObject *) {
  DBEditSana->SetCharCase(CheckBoxIsotkirjaimet->isChecked() ? TEditCharCase::ecUpperCase : TEditCharCase::ecNormal);
  // The word on screen is taken again in the new case; with no open query the case simply waits
  // for the next word.
  if (QueryTavuri->Active()) QueryTavuri->Refresh();
}

// Works for a click and for SetChecked alike. The device type is set before Open, which needs to
// know it is to open a CD.
void TFormTavuri::CheckBoxCDClick(QObject *) {
  if (CheckBoxCD->isChecked()) {
    MediaPlayerCD->DeviceType = TMPDeviceTypes::dtCDAudio;
    MediaPlayerCD->setEnabled(true);
    MediaPlayerCD->setVisible(true);
    try {
      MediaPlayerCD->Open();
    } catch (...) {
      // Off, and so stored off: a drive that is missing fails every start the same way.
      SetChecked(CheckBoxCD, false);
      // Passes the original failure on, so whoever guards the call can report it.
      throw;
    }
  } else {
    MediaPlayerCD->setEnabled(false);
    MediaPlayerCD->DeviceType = TMPDeviceTypes::dtAutoSelect;
    MediaPlayerCD->setVisible(false);
  }
}

void TFormTavuri::MaskEditFontChange(QObject *) {
  // Three digits hold at most 999 points; a hand-edited file may hold anything.
  int points = std::min(std::abs(drill::ReadNumberPrefix(MaskEditFont->Text())), 999);
  // A copy of the present word font, so the family and the boldness stay and only the size
  // changes.
  QFont f = m_wordFont;
  if (points == 0)
    f.setPointSizeF(QApplication::font().pointSizeF());
  else
    f.setPixelSize(PointsToPixels(points));
  m_wordFont = f;
  DBEditSana->setFont(f);
  // Measured at the chosen size, before FitWord may shrink the letters, so the panel keeps one
  // height for short and long words.
  DBEditSana->resize(DBEditSana->width(), DBEditSana->sizeHint().height());
  m_panelSanaHeight = DBEditSana->height();
  ArrangeControls();
  FitWord();
}

// ---------------------------------------------------------------------------------------
// Colours.

void TFormTavuri::PopupVariClick(QObject *) {
  // Nothing has been right-clicked yet while this is null, and there is no control to colour.
  if (m_popupComponent) ColorChangeVari->ChangeColor(m_popupComponent);
}
