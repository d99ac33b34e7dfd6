#pragma once
// Data-aware controls over a TDataSource: an edit bound to one field, a grid of the data
// set's fields, and a navigator. They follow the current row, start an edit on typing only
// when the data source's AutoEdit is on (or the data set is already editing), and post or
// cancel as the data set does on every move.
#include "database.h"
#include "dragdrop.h"
#include "edit.h"

#include <QFlags>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>

class QToolButton;

namespace dbcontrols {

// Asks a yes/no question (the delete prompts); tests replace it to answer without a dialog.
using ConfirmHandler = std::function<bool(QWidget *parent, const QString &question)>;
void SetConfirmHandler(ConfirmHandler handler);
bool Confirm(QWidget *parent, const QString &question);

// The prompt before a row is deleted.
QString DeletePrompt();

} // namespace dbcontrols

// A one-line edit bound to a field of the current row.
class TDBEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TDBEdit(QWidget *parent = nullptr);
  ~TDBEdit() override;

  void SetDataSource(TDataSource *source);
  TDataSource *DataSource() const { return m_source; }
  void SetDataField(const QString &name);
  const QString &DataField() const { return m_fieldName; }
  TField *Field() const { return m_field; }

  // Never edits when set (the primer's edits).
  void SetReadOnly(bool on);
  bool ReadOnly() const { return m_readOnly; }
  // Shows and takes text in capitals (or small letters); may be switched at any time.
  void SetCharCase(TEditCharCase c);
  TEditCharCase CharCase() const { return m_charCase; }
  // The typing limit: the field's declared size (0: none).
  int MaxLength() const;

  // Typed text not yet written into the field.
  bool Modified() const { return m_modified; }
  // Writes typed text into the field (done on exit and before a post).
  void UpdateRecord();
  // Shows the field's value again, dropping typed text.
  void Reset();

  // While it only shows a value (read-only, without focus or selection), its text is drawn
  // on another thread as soon as it changes, and a paint copies it: large letters take
  // milliseconds to draw. The pixels are QLineEdit's own. Off unless switched on.
  void SetLookAhead(bool on);
  bool LookAhead() const { return m_look != nullptr; }
  // Whether the last paint copied a look drawn ahead.
  bool PaintedAhead() const { return m_paintedAhead; }

  // Focus entering and leaving the control within its window (after the field is written).
  std::function<void(QObject *sender)> OnEnter;
  std::function<void(QObject *sender)> OnExit;
  // Typing was refused only because the data source does not start edits by itself.
  std::function<void(QObject *sender)> OnEditRefused;

protected:
  void keyPressEvent(QKeyEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  void changeEvent(QEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
  struct Look;
  bool showsOnly() const;
  void prepareLook();
  bool paintAhead(QPaintEvent *e);
  void catchUpScroll();
  void linkEvent(TDataEvent event, TField *field);
  void resolveField();
  void showField();
  void updateReadOnly();
  bool ensureEditing();
  void textWasEdited(const QString &text);

  QPointer<TDataSource> m_source;
  int m_link = 0;
  QString m_fieldName;
  TField *m_field = nullptr;
  bool m_readOnly = false;
  TEditCharCase m_charCase = TEditCharCase::ecNormal;
  bool m_modified = false;
  bool m_quiet = false; // our own changes to the row: do not show it again
  QString m_lastText;
  std::unique_ptr<Look> m_look;
  bool m_showing = false; // inside showField: the look is asked for once it is done
  bool m_paintedAhead = false;
  bool m_scrollBehind = false; // QLineEdit's own paint keeps the offset the mouse goes by
  bool m_ownPaint = false;
};

enum TDBGridOption {
  dgEditing = 0x1,
  dgAlwaysShowEditor = 0x2,
  dgTitles = 0x4,
  dgIndicator = 0x8,
  dgColumnResize = 0x10,
  dgColLines = 0x20,
  dgRowLines = 0x40,
  dgTabs = 0x80,
  dgRowSelect = 0x100,
  dgAlwaysShowSelection = 0x200,
  dgConfirmDelete = 0x400,
  dgCancelOnExit = 0x800,
};
Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGridOptions)

class TDBGridModel;
class TDBGridDelegate;

// A grid over the data set's fields in their order. Rows are read from the data set only
// as they are painted, so a large result opens as fast as the query.
class TDBGrid : public QTableView {
  Q_OBJECT
public:
  explicit TDBGrid(QWidget *parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(TDataSource *source);
  TDataSource *DataSource() const { return m_source; }

  void SetOptions(TDBGridOptions options);
  TDBGridOptions Options() const { return m_options; }
  void SetReadOnly(bool on);
  bool ReadOnly() const { return m_readOnly; }

  // The selected column (index among the fields) and its field.
  int SelectedIndex() const { return m_selectedColumn; }
  void SetSelectedIndex(int column);
  TField *SelectedField() const;

  // A press and release of the left button at the grid's left edge at height y (grid
  // coordinates): takes the focus, writes a pending cell edit, and makes the data row at
  // that height current (posting or cancelling as any move). The title row moves nothing.
  // Left-button press/release events sent to the grid itself do the same.
  void ClickAtLeftEdge(int y);

  // Events for the form.
  std::function<void(QObject *sender)> OnDblClick;
  std::function<void(QObject *sender)> OnColEnter;
  std::function<void(QObject *sender)> OnColExit;
  // Typing into a cell was refused only because the data source does not start edits by
  // itself.
  std::function<void(QObject *sender)> OnEditRefused;

  // Drag over and drop on the whole grid (title row, indicator and cells), through the
  // window's drag and drop; positions in grid coordinates. Setting them makes the grid
  // a drop target. DragOver/DragDrop call them and may be overridden instead.
  void SetDragHandlers(dragdrop::DragOverFn over, dragdrop::DragDropFn drop);
  virtual bool DragOver(QWidget *source, QPoint pos, dragdrop::TDragState state);
  virtual void DragDrop(QWidget *source, QPoint pos);

  // Whether typing may change the current cell now (may start an edit under AutoEdit).
  bool CanEditModify();

protected:
  bool event(QEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
  bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
  void keyboardSearch(const QString &) override {}

private:
  friend class TDBGridModel;
  friend class TDBGridDelegate;
  void linkEvent(TDataEvent event, TField *field);
  void followRows();
  void syncFromDataSet();
  void applyOptions();
  void gridExit();
  void commitEditor();
  bool editingAllowed() const;
  TDataSet *dataSet() const;

  TDBGridModel *m_model;
  TDBGridDelegate *m_delegate;
  QPointer<TDataSource> m_source;
  int m_link = 0;
  QPointer<TDataSet> m_rowSet; // the data set whose row changes the model follows
  int m_rowLink = 0;
  dragdrop::DragOverFn m_dragOver;
  dragdrop::DragDropFn m_dragDrop;
  TDBGridOptions m_options;
  bool m_readOnly = false;
  int m_selectedColumn = 0;
  bool m_syncing = false;
  QPointer<QWidget> m_editor;
};

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };

// Buttons that move through and edit the data set; enabled as the data set allows.
class TDBNavigator : public QWidget {
  Q_OBJECT
public:
  explicit TDBNavigator(QWidget *parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(TDataSource *source);
  TDataSource *DataSource() const { return m_source; }
  bool ConfirmDelete = true;

  QToolButton *Button(TNavigateBtn b) const { return m_buttons[int(b)]; }
  // What a click on the button does (errors go to the default error handler).
  void BtnClick(TNavigateBtn b);
  // After a button's action.
  std::function<void(QObject *sender, TNavigateBtn button)> OnClick;

private:
  void updateButtons();
  QPointer<TDataSource> m_source;
  int m_link = 0;
  QToolButton *m_buttons[10];
};
