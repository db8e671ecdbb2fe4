#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// The single film of the video screens (lip-sync, merge): an optional heading, the buttons
// "预览成片" (always enabled) and "存入素材视频" (off while busy), and the film's path in
// small grey text. Hidden while there is no film on disk.
class VideoResultRow : public QWidget {
    Q_OBJECT

public:
    VideoResultRow(const QString& heading, std::function<void()> onPreview, std::function<void()> onSave,
                   QWidget* parent = nullptr);
    Q_DISABLE_COPY(VideoResultRow)

    // Shows the row when `path` names an existing file.
    void set(const std::optional<QString>& path, bool busy);

    QPushButton* previewButton() const { return m_preview; }
    QPushButton* saveButton() const { return m_save; }
    QString shownPath() const;

private:
    QLabel* m_heading = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_path = nullptr;
};
