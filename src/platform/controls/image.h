#pragma once
// The picture control: a widget placed inside its panel (no layout), that loads Windows
// bitmaps, icons, metafiles and the other formats Qt reads, and draws them stretched or
// at their own size.
#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>

class TImage : public QWidget {
  Q_OBJECT
public:
  explicit TImage(QWidget *parent = nullptr);
  ~TImage() override;

  // Replaces the picture held; throws Exception on any failure and keeps the old one.
  // The format follows the extension: .bmp/.dib, .ico, .cur, .wmf, and whatever else Qt
  // reads (.png, .jpg, .gif, ...); .emf is refused. The name goes through
  // filenames::ResolveFileName first.
  void LoadFromFile(const QString &fileName);
  int PictureWidth() const;
  int PictureHeight() const;
  bool HasPicture() const;

  bool Stretch() const { return m_stretch; }
  void SetStretch(bool on);

  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);

  // Files larger than this are refused before they are read.
  static constexpr qint64 MaxFileBytes = 256 * 1024 * 1024;

protected:
  void paintEvent(QPaintEvent *) override;
  void showEvent(QShowEvent *) override;
  void resizeEvent(QResizeEvent *) override;

private:
  void updateOpaque();
  struct Impl;
  std::unique_ptr<Impl> d;
  bool m_stretch = false;
};
