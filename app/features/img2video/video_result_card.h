#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
struct ScreenContext;

// One video result: a dark poster with a play mark (the reference image, darkened, when
// its file exists), a bold headline, lines of detail, the prompt on two lines at most, the
// actions, and the local path line when the result has a local file.
class VideoResultCard : public QWidget {
    Q_OBJECT

public:
    struct Detail {
        QString text;
        int maxLines = 1;
        bool muted = true;
    };
    struct Content {
        QString id;
        QSize posterSize;
        std::optional<QString> posterPath;
        QString headline;
        QList<Detail> details;  // shown in order, empty ones left out
        std::optional<QString> localPath;
        std::function<void()> preview;  // also a tap on the poster
        QList<QPair<QString, std::function<void()>>> actions;
    };

    VideoResultCard(const ScreenContext& context, Content content, bool enabled, QWidget* parent = nullptr);
    Q_DISABLE_COPY(VideoResultCard)

    const QString& resultId() const { return m_id; }
    QPushButton* button(const QString& text) const;
    bool posterShowsImage() const { return m_posterShowsImage; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_id;
    bool m_enabled;
    std::function<void()> m_preview;
    QWidget* m_poster = nullptr;
    bool m_posterShowsImage = false;
};
