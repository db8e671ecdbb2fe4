#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

// A row of choice chips: one value selected; pressing another selects it and reports it.
class ChoiceChips : public QWidget {
    Q_OBJECT

public:
    // Each choice is (value, shown text).
    ChoiceChips(const QList<QPair<QString, QString>>& choices, std::function<void(const QString&)> onSelect,
                QWidget* parent = nullptr);
    Q_DISABLE_COPY(ChoiceChips)

    void setSelected(const QString& value);
    QString selected() const { return m_selected; }
    bool contains(const QString& value) const;
    QPushButton* chip(const QString& text) const;

private:
    QList<QPair<QString, QString>> m_choices;
    QList<QPushButton*> m_chips;
    QString m_selected;
    std::function<void(const QString&)> m_onSelect;
};
