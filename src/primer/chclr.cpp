/*
 * Lets colours of controls be changed, remembers the changes by component name and keeps them in
 * an ini file. ChangeColor and ApplyColor lead to SetControlColor, which records the new colour in
 * m_items; SaveColors writes that list. LoadColors goes the other way, from key to component, and
 * sets colours without recording them. m_saved turns false when a recorded colour changes, and the
 * destructor uses it to decide on saving.
 */
#include "chclr.h"
#include "application.h"
#include "edit.h"

#include <QCoreApplication>
#include <QWidget>

namespace {
QString upper(const QString &s) { return TEdit::ApplyCase(s, TEditCharCase::ecUpperCase); }
} // namespace

// ---- cColorCompItem, cColorCompList ----

cColorCompItem::cColorCompItem(const QString &name, TColor color) : m_name(name.left(MaxNameLength)), m_color(color) {}

// Tells whether the colour differed, so that StoreColor can report a real change and storing the
// same colour again leaves m_saved alone.
bool cColorCompItem::SetColor(TColor color) {
  const bool changed = color != m_color;
  m_color = color;
  return changed;
}

cColorCompList::~cColorCompList() {
  while (!m_items.isEmpty()) delete m_items.takeLast();
}

cColorCompItem *cColorCompList::FindItem(const QString &key) const {
  const QString k = upper(key);
  for (cColorCompItem *item : m_items)
    if (upper(item->Name()) == k) return item;
  return nullptr;
}

bool cColorCompList::StoreColor(const QString &key, TColor color) {
  if (key.isEmpty()) return false;
  if (cColorCompItem *item = FindItem(key)) return item->SetColor(color);
  m_items.append(new cColorCompItem(key, color));
  return true;
}

// ---- TColorChange ----

TColorChange::TColorChange(QObject *owner) : TColorDialog(owner), m_root(owner) {}

// SaveColors needs only the list and the ini names, not the controls, so it does not matter here
// whether they still exist.
TColorChange::~TColorChange() {
  if (!m_autoSave || m_saved) return;
  // The program is ending: say that the colours were not kept.
  TApplication::Guard([this] { TColorChange::SaveColors(); });
}

// The component itself counts, so the root is stored too.
bool TColorChange::IsStored(QObject *component) {
  if (!component || !m_root) return false;
  for (QObject *o = component; o; o = o->parent())
    if (o == m_root) return true;
  return false;
}

QString TColorChange::ComponentKey(QObject *component) {
  if (!component) return QString();
  const QString name = component->objectName();
  if (component == m_root && name.isEmpty()) return QStringLiteral("root");
  return name;
}

// Descendants are searched before the root, so a child named "root" wins over the root's own key.
// Case is ignored.
QObject *TColorChange::FindComponentByKey(const QString &key) {
  if (key.isEmpty() || !m_root) return nullptr;
  const QString k = upper(key);
  const QList<QObject *> owned = m_root->findChildren<QObject *>();
  for (QObject *o : owned)
    if (upper(o->objectName()) == k) return o;
  if (k == upper(m_root->objectName()) || k == QLatin1String("ROOT")) return m_root;
  return nullptr;
}

TColor TColorChange::GetControlColor(QObject *control) {
  auto *w = qobject_cast<QWidget *>(control);
  return w ? colors::GetColor(w) : NoColor;
}

// True means that the control now has the colour, even if it had it before; false means that it is
// no widget or has no colour to change.
bool TColorChange::SetControlColor(QObject *control, TColor color, bool remember) {
  auto *w = qobject_cast<QWidget *>(control);
  if (!w) return false;
  if (GetControlColor(control) == NoColor) return false;
  if (GetControlColor(control) == color) return true;
  colors::SetColor(w, color);
  if (remember && IsStored(control) && m_items.StoreColor(ComponentKey(control), color)) m_saved = false;
  return true;
}

bool TColorChange::ApplyColor(QObject *control, TColor color) { return SetControlColor(control, color, true); }

bool TColorChange::ChangeColor(QObject *control) {
  const TColor current = GetControlColor(control);
  if (current == NoColor) return false;
  SetColor(current);
  if (!Execute()) return false;
  return ApplyColor(control, Color());
}

// NoColor doubles as the answer for a missing key.
TColor TColorChange::ReadColor(TIniFile &ini, const QString &section, const QString &key) {
  return ini.ReadInteger(section, key, NoColor);
}

void TColorChange::WriteColor(TIniFile &ini, const QString &section, const QString &key, TColor color) {
  if (color == NoColor) return;
  // Written as hexadecimal after a dollar sign: 255 becomes $FF. The unsigned cast keeps a minus
  // sign out of the text.
  ini.WriteString(section, key, QLatin1Char('$') + QString::number(quint32(color), 16).toUpper());
}

void TColorChange::LoadComponentColor(TIniFile &ini, const QString &section, const QString &key, QObject *component) {
  if (!component) return;
  const TColor color = ReadColor(ini, section, key);
  if (color != NoColor) SetControlColor(component, color, false);
}

void TColorChange::SaveControlColor(TIniFile &ini, const QString &section, const QString &key, QObject *control) {
  WriteColor(ini, section, key, GetControlColor(control));
}

bool TColorChange::LoadColors() {
  if (m_iniName.isEmpty()) return false;
  TIniFile ini(m_iniName);
  const QStringList keys = ini.ReadSection(m_iniSection);
  // A key that matches no component gives null, which LoadComponentColor skips.
  for (const QString &key : keys) LoadComponentColor(ini, m_iniSection, key, FindComponentByKey(key));
  m_saved = true;
  return true;
}

bool TColorChange::SaveColors() {
  if (m_iniName.isEmpty()) return false;
  TIniFile ini(m_iniName);
  for (int i = 0; i < m_items.Count(); ++i)
    WriteColor(ini, m_iniSection, m_items.Items(i)->Name(), m_items.Items(i)->Color());
  m_saved = true;
  return true;
}

// Built with this unit, so that linking it does not pull in the moc code of other units.
#include "moc_chclr.cpp"
