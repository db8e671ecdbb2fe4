#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The title row of the pickers and players: the title in bold on one line (cut with an
// ellipsis) and a close button (a cross).
class DialogTitleRow : public QWidget {
    Q_OBJECT

public:
    explicit DialogTitleRow(const QString& title, QWidget* parent = nullptr);
    Q_DISABLE_COPY(DialogTitleRow)

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return m_title; }
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elide();

    QString m_fullTitle;
    QLabel* m_title = nullptr;
    QToolButton* m_close = nullptr;
};
