#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

// The tile that adds a reference (110 x 140 unless told): an icon (add-photo unless told)
// and a label; reacts to taps only while enabled.
class AddTile : public QWidget {
    Q_OBJECT

public:
    AddTile(const QString& label, std::function<void()> onAdd, QWidget* parent = nullptr);
    AddTile(const QString& label, std::function<void()> onAdd, char32_t icon, QSize size, QWidget* parent = nullptr);
    Q_DISABLE_COPY(AddTile)

    void setLabel(const QString& label);
    QString label() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_onAdd;
    char32_t m_iconGlyph;
    QLabel* m_icon = nullptr;
    QLabel* m_label = nullptr;
};
