#pragma once

#include <QHash>
#include <QLabel>

#include <memory>
#include <optional>

class QTextLayout;

// A label of plain text that wraps and sets its lines a multiple of the font's pixel size
// apart (`lineHeight`, as the design counts line heights): a plain QLabel knows no line
// height, and rich text would make text() give markup. text() stays the plain text. With
// Qt::TextSelectableByMouse the text is selected with the mouse and copied with the copy
// key or the context menu, as on a plain label.
class ParagraphLabel : public QLabel {
    Q_OBJECT

public:
    // Body text.
    static constexpr qreal kBodyLineHeight = 1.45;

    explicit ParagraphLabel(const QString& text = QString(), QWidget* parent = nullptr,
                            qreal lineHeight = kBodyLineHeight);
    explicit ParagraphLabel(QWidget* parent, qreal lineHeight = kBodyLineHeight)
        : ParagraphLabel(QString(), parent, lineHeight)
    {
    }
    ~ParagraphLabel() override;
    Q_DISABLE_COPY(ParagraphLabel)

    qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal lineHeight);
    // The distance from one line to the next, in pixels.
    qreal lineStep() const;

    // The selected part of text() (empty when nothing is selected).
    QString selection() const;
    void selectAll();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool selectable() const;
    // Lays the text out `width` wide into `layout`; gives the size it takes.
    QSizeF layOut(QTextLayout& layout, qreal width) const;
    QSizeF measure(qreal width) const;
    // Drops what was measured when the text or the font changed since.
    void sync() const;
    QMargins around() const;
    QSize withMargins(const QSizeF& size) const;
    QRect textArea() const;
    // The layout for the current width and where its top left stands.
    QTextLayout& shownLayout(QPointF* origin) const;
    int positionAt(const QPointF& point) const;
    void select(int anchor, int cursor);
    void copy() const;

    qreal m_lineHeight;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_selecting = false;
    mutable QString m_syncedText;
    mutable QFont m_syncedFont;
    // Sizes of the text alone, for the text and font synced.
    mutable QHash<int, qreal> m_heights;
    mutable std::optional<QSizeF> m_hint;
    mutable std::optional<QSizeF> m_minimum;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable qreal m_layoutWidth = -1;
    mutable QSizeF m_layoutSize;
};
