// Two small owner-painted controls: the button strip (a caption followed by
// bitmap cells new, delete, up, down that post list commands to an editable
// list) and the font list box (the entries of a font catalogue with a
// picture of the kind of font and the full name as tooltip).
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

class FontCatalog;

// Strip bitmaps: four cells each.
constexpr int IDB_STRIP_ENABLED = 378;
constexpr int IDB_STRIP_DISABLED = 377;
// Font kind bitmaps.
constexpr int IDB_FONT_OWN = 375;
constexpr int IDB_FONT_TTF = 373;

// The pictures of a bitmap resource (the strips are 16-pixel cells side by
// side on the transparent grey 192,192,192).
QPixmap strip_bitmap(int id);

class CButtonStrip : public QWidget {
    Q_OBJECT
public:
    // The text is the caption, then after each '\n' the tooltip of a cell.
    CButtonStrip(int bitmap_id, int cells, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // Window receiving the list commands; none means the parent.
    void setTarget(QWidget* target) { target_ = target; }
    QWidget* target() const { return target_; }

    int cellCount() const { return n_; }
    int cellWidth() const { return cell_w_; }
    QRect cellRect(int k) const;
    int hotCell() const { return hot_; }
    bool pressed() const { return pressed_; }
    // The cell under a point, n when none.
    int cellAt(const QPoint& p) const;
    // The tooltip of cell k.
    QString cellTip(int k) const;
    QString caption() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPixmap bitmap_;
    int n_;
    int bw_ = 0, bh_ = 0;
    int cell_w_ = 0;
    int hot_;
    bool pressed_ = false;
    QPointer<QWidget> target_;
    QString text_;
};

class CFontListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CFontListBox(QWidget* parent = nullptr);

    void setCatalog(const FontCatalog* cat) { cat_ = cat; }
    const FontCatalog* catalog() const { return cat_; }
    int itemHeight() const { return item_h_; }
    static constexpr int kBitmapX = 4;
    static constexpr int kTextX = 22;
    // The tooltip of a point of the viewport: the full display name of the
    // entry shown in that row position (empty when no item is there).
    QString tipAt(const QPoint& pos) const;

protected:
    bool viewportEvent(QEvent* e) override;

private:
    const FontCatalog* cat_ = nullptr;
    int item_h_ = 16;
};
