#pragma once
// Colour values as the forms' component library keeps them, and the colour of a control.
//
// A TColor is a signed 32-bit value: an RGB colour as 0x00BBGGRR, or a system colour with
// the top bit set and the index of the system colour in the low byte.
//
// Every widget is a control with a colour. Windows (top-level widgets) start with
// clBtnFace, text fields, combo boxes and lists with clWindow, and all other widgets take
// their parent's colour (ParentColor) until they are given one. The colour shows as the
// background of windows, panels, group boxes, labels and check boxes, and as the field
// colour of text fields, combo boxes and lists; push buttons and tab bars keep their own
// look, as native buttons do.
#include <QColor>
#include <QList>
#include <QObject>
#include <QWidget>
#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0x80000000u | unsigned(index)); }

constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

namespace colors {

constexpr bool IsSystemColor(TColor c) { return c < 0; }
// 0x00BBGGRR of a colour; a system colour gives the colour it stands for now.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor &c); // an RGB TColor

// The colour the control has: its own, or the one it takes from its parent.
TColor GetColor(const QWidget *w);
// Gives the control its own colour (it stops taking its parent's); its children that
// take their parent's colour follow it.
void SetColor(QWidget *w, TColor c);
bool ParentColor(const QWidget *w);
// On: the control takes its parent's colour from now on. Off: it keeps the colour it
// has as its own.
void SetParentColor(QWidget *w, bool on);
// Whether the control's colour shows on screen (see the list above).
bool ShowsColor(const QWidget *w);

} // namespace colors

// The colour-dialog component: Color is the colour the dialog opens with and, after the
// user has confirmed it, the colour chosen. Custom colours last while the component lives.
class TColorDialog : public QObject {
  Q_OBJECT
public:
  explicit TColorDialog(QObject *owner = nullptr);
  ~TColorDialog() override;

  TColor Color() const { return m_color; }
  void SetColor(TColor c) { m_color = c; }

  // Shows the dialog; true when the user confirmed a colour.
  virtual bool Execute();

protected:
  TColor m_color = clBlack;
  QList<QColor> m_customColors;
};
