#include <QTest>
class TestVideoPreview : public QObject { Q_OBJECT };
QTEST_MAIN(TestVideoPreview)
#include "test_video_preview.moc"
