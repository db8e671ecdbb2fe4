#pragma once

#include <QString>
#include <QWidget>

#include "widgets/screen_context.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

// One grey line with a local path (cut with an ellipsis) and the button "打开路径", which
// shows the file in the system file manager.
class LocalPathLine : public QWidget {
    Q_OBJECT

public:
    LocalPathLine(const ScreenContext& context, const QString& path,
                  const std::optional<QString>& prefix = std::nullopt, qreal fontSize = 12, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LocalPathLine)

    QString shownText() const { return m_text; }
    QPushButton* openButton() const { return m_open; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> open();
    void refresh();

    ScreenContext m_context;
    QString m_path;
    QString m_text;
    QLabel* m_label = nullptr;
    QPushButton* m_open = nullptr;
};
