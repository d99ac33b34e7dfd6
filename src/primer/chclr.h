#pragma once
// The colour component: lets the user recolour controls owned by its owner and keeps the
// chosen colours in a section of the settings file, one key per control name.
#include "colors.h"
#include "inifile.h"

#include <QList>
#include <QString>

// One remembered colour; the name is cut to 30 characters.
class cColorCompItem {
public:
  cColorCompItem(const QString &name, TColor color);
  const QString &Name() const { return m_name; }
  TColor Color() const { return m_color; }
  // True when the colour differs from the old one.
  bool SetColor(TColor color);

  static constexpr int MaxNameLength = 30;

private:
  QString m_name;
  TColor m_color;
};

// The remembered colours, in the order they were first stored; owns its items.
class cColorCompList {
public:
  cColorCompList() = default;
  cColorCompList(const cColorCompList &) = delete;
  cColorCompList &operator=(const cColorCompList &) = delete;
  ~cColorCompList(); // frees the items, the last first

  int Count() const { return int(m_items.size()); }
  cColorCompItem *Items(int index) const { return m_items.at(index); }
  // The first item whose name equals key, both in capitals by the Windows-1252 rules.
  cColorCompItem *FindItem(const QString &key) const;
  // False for an empty key. Sets the found item's colour (true when it changed), or
  // appends a new item (true).
  bool StoreColor(const QString &key, TColor color);

private:
  QList<cColorCompItem *> m_items;
};

class TColorChange : public TColorDialog {
  Q_OBJECT
public:
  static constexpr TColor NoColor = -2;

  // owner is Root: its own colour and those of the objects below it can be remembered.
  explicit TColorChange(QObject *owner);
  // Saves when AutoSave is on and not Saved. A write that fails there is shown by the
  // default error handler. (The destructor uses this class's SaveColors.)
  ~TColorChange() override;

  virtual bool IsStored(QObject *component);
  virtual QString ComponentKey(QObject *component);
  virtual QObject *FindComponentByKey(const QString &key);
  virtual TColor GetControlColor(QObject *control);
  virtual bool SetControlColor(QObject *control, TColor color, bool remember);
  virtual bool ApplyColor(QObject *control, TColor color);
  virtual bool ChangeColor(QObject *control);
  virtual TColor ReadColor(TIniFile &ini, const QString &section, const QString &key);
  virtual void WriteColor(TIniFile &ini, const QString &section, const QString &key, TColor color);
  virtual void LoadComponentColor(TIniFile &ini, const QString &section, const QString &key, QObject *component);
  virtual void SaveControlColor(TIniFile &ini, const QString &section, const QString &key, QObject *control);
  virtual bool LoadColors();
  virtual bool SaveColors();

  const QString &IniName() const { return m_iniName; }
  void SetIniName(const QString &name) { m_iniName = name; }
  const QString &IniSection() const { return m_iniSection; }
  void SetIniSection(const QString &section) { m_iniSection = section; }
  bool AutoSave() const { return m_autoSave; }
  void SetAutoSave(bool on) { m_autoSave = on; }
  bool Saved() const { return m_saved; }
  QObject *Root() const { return m_root; }
  const cColorCompList &Items() const { return m_items; }

protected:
  QString m_iniSection = QStringLiteral("colors");
  QString m_iniName;
  QObject *m_root;
  cColorCompList m_items;
  bool m_saved = true;
  bool m_autoSave = true;
};
