#pragma once

#include <QWidget>

// Text on at most `maxLines` lines, wrapped at words and cut with an ellipsis at the end
// of the last line when it does not fit. A line break in the text starts a new line (and
// counts against the limit); on a label of one line it reads as a space.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    ElidedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ElidedLabel)

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // Whether the last layout had to cut the text.
    bool isElided() const { return m_elided; }
    // The lines as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // One line is as tall at every width: layouts around it then skip height-for-width passes.
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width, bool* elided) const;
    QStringList layoutLines(int width, bool* elided) const;
    // The text as laid out: one paragraph per line break, or one line with spaces for them.
    QStringList paragraphs() const;

    QString m_text;
    int m_maxLines;
    QColor m_color;
    bool m_elided = false;
    // The lines of the last width laid out: grids repaint many labels while scrolling.
    mutable int m_cachedWidth = -1;
    mutable QStringList m_cachedLines;
    mutable bool m_cachedElided = false;
};
