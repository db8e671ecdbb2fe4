#pragma once

#include <QScrollArea>

class QLabel;

// A card of text that can be selected and copied, scrolling when it is long (a result's
// text or the server's raw answer).
class SelectableTextCard : public QScrollArea {
    Q_OBJECT

public:
    explicit SelectableTextCard(QWidget* parent = nullptr);
    Q_DISABLE_COPY(SelectableTextCard)

    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_label = nullptr;
};
