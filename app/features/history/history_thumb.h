#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

// The picture of a history card, 64 x 84: the first local image among the record's
// candidates, decoded off the UI thread at a width of 192, cropped to fill; a play layer
// over it for video tasks; the module's sign on a light accent panel when there is no
// image or it does not decode; a pin badge at the top right for pinned records.
class HistoryThumb : public QWidget {
    Q_OBJECT

public:
    explicit HistoryThumb(QWidget* parent = nullptr);
    Q_DISABLE_COPY(HistoryThumb)

    void show(const QStringList& candidates, bool showsPlay, char32_t sign, bool pinned);
    // The image file shown (or being decoded); empty when the sign stands in.
    QString imagePath() const { return m_path; }
    bool hasPicture() const { return !m_picture.isNull(); }

    QSize sizeHint() const override { return {64, 84}; }

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(QString path, quint64 generation);

    QString m_path;
    QPixmap m_picture;
    bool m_showsPlay = false;
    char32_t m_sign = 0;
    bool m_pinned = false;
    quint64 m_generation = 0;
};
