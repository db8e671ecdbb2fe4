#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

// The try-on result: the whole image, scaled down to the space it has and aligned to the
// top left. The file is decoded off the UI thread; a file that does not decode shows nothing.
class TryonResultView : public QWidget {
    Q_OBJECT

public:
    explicit TryonResultView(QWidget* parent = nullptr);
    Q_DISABLE_COPY(TryonResultView)

    // Shows the image of `path`; an empty path shows nothing.
    void setPath(const QString& path);
    QString path() const { return m_path; }
    // The image decoded from the path, null until it has been read.
    const QImage& image() const { return m_image; }

Q_SIGNALS:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(quint64 generation);

    QString m_path;
    QImage m_image;
    quint64 m_generation = 0;
};
