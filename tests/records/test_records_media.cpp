/*
 * Exercises MediaCache against a temporary data root on disk and an in-process fake HTTP server.
 * Before each test a new root and a clock set to 1'700'000'000'000 are put in place, so the names
 * MediaCache builds can be predicted up to a short hex tail. A typical test writes an input with
 * source(), awaits one MediaCache call, then checks the returned path with named() and the bytes
 * on disk with readFile(). Error texts are compared through messageOf(), and the download tests
 * also inspect what the fake server received.
 */
#include "core/failures.h"
#include "core/http_client.h"
#include "core/plain_http_client.h"
#include "services/media_cache.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/fake_cloud_server.h"
#include "support/fake_url_launcher_service.h"
#include "support/temp_data_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QTest>

#include "support/test_files.h"

#include <memory>

using testing::await;
using testing::readFile;
using testing::writeFile;

namespace {

// Returns a fixed marker when the action ends normally, so a comparison with an expected message
// then fails with readable output. Exceptions that are not a Failure pass through to the test
// runner.
QString messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return QStringLiteral("<no failure>");
}

}  // namespace

class TestRecordsMedia : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::TempDataRoot> m_root;
    std::unique_ptr<testing::FakeClock> m_clock;

    QString media(const QString& relative) const { return m_root->path("Documents/Corvanta/" + relative); }
    // Writes the file before returning its path. The default bytes are no real image, which is
    // enough for tests that look only at names and content.
    QString source(const QString& name, const QByteArray& bytes = "data")
    {
        const QString path = m_root->path("src/" + name);
        writeFile(path, bytes);
        return path;
    }
    // "<folder>/<stem>-<time stamp><ext>" under the data root.
    static bool named(const QString& path, const QString& folder, const QString& stem, const QString& ext)
    {
        // The stem and extension are escaped, so the point in "step.1" matches only a point; the
        // folder goes in unescaped and must be a plain word. Only the end is anchored, since the
        // root can lie anywhere. For example,
        // ".../Documents/Corvanta/images/a-1700000000000-3f.png" matches folder "images", stem "a"
        // and extension ".png".
        return QRegularExpression("/Documents/Corvanta/" + folder + "/" + QRegularExpression::escape(stem) +
                                  "-1700000000000-[0-9a-f]{1,4}" + QRegularExpression::escape(ext) + "$")
            .match(path)
            .hasMatch();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so files made by
    // one row cannot be seen by the next.
    void init()
    {
        m_root = std::make_unique<testing::TempDataRoot>();
        m_clock = std::make_unique<testing::FakeClock>(1'700'000'000'000);
    }
    void cleanup()
    {
        // Torn down in the reverse order of init().
        m_clock.reset();
        m_root.reset();
    }

    // An empty hint means the stem is taken from the source name. The extension picks the folder,
    // and one that is not a known media type, or none at all, leads to "output".
    void foldersByExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ext");
        QTest::newRow("png") << "a.png"
                             << ""
                             << "images"
                             << "a"
                             << ".png";
        // Case is ignored when choosing the folder but kept in the copied name.
        QTest::newRow("HEIC") << "a.HEIC"
                              << "h"
                              << "images"
                              << "h"
                              << ".HEIC";
        QTest::newRow("MOV keeps case") << "clip.MOV"
                                        << ""
                                        << "videos"
                                        << "clip"
                                        << ".MOV";
        QTest::newRow("flac") << "s.flac"
                              << ""
                              << "audio"
                              << "s"
                              << ".flac";
        QTest::newRow("txt") << "n.txt"
                             << ""
                             << "output"
                             << "n"
                             << ".txt";
        QTest::newRow("no extension") << "raw"
                                      << ""
                                      << "output"
                                      << "raw"
                                      << "";
        // Outer blanks are trimmed and each run of blanks or unsafe characters becomes one
        // underscore: the two spaces give one, and "?:" gives one, hence "my_pic_x".
        QTest::newRow("unsafe hint") << "a.png"
                                     << " my  pic?:x "
                                     << "images"
                                     << "my_pic_x"
                                     << ".png";
        // Only the part after the last point is dropped from a hint, so "step.1.final" keeps
        // "step.1".
        QTest::newRow("hint with point") << "a.png"
                                         << "step.1.final"
                                         << "images"
                                         << "step.1"
                                         << ".png";
        // Without its extension this hint is only blanks, so the fallback stem "dup" is used and
        // not the source's own "a".
        QTest::newRow("blank hint stem") << "a.png"
                                         << "  .png"
                                         << "images"
                                         << "dup"
                                         << ".png";
        // Unicode blanks count as blanks too: two U+3000 collapse to one underscore and the single
        // U+00A0 gives another.
        QTest::newRow("unicode blanks") << "a.png" << QStringLiteral("我的\u3000\u3000图\u00A0片") << "images"
                                        << QStringLiteral("我的_图_片") << ".png";
    }
    void foldersByExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, hint);
        QFETCH(QString, folder);
        QFETCH(QString, stem);
        QFETCH(QString, ext);
        const QString src = source(name, "BYTES");
        const QString copy = await(MediaCache::copyLocalFile(src, hint));
        QVERIFY2(named(copy, folder, stem, ext), qPrintable(copy));
        QCOMPARE(readFile(copy), QByteArray("BYTES"));
        // The source must still be there with the same bytes, which tells a copy from a move.
        QCOMPARE(readFile(src), QByteArray("BYTES"));
        // Dropping the last path section compares the folders alone, so the two copies may have
        // different names.
        QCOMPARE(await(MediaCache::copyLocalImage(src, hint)).section('/', 0, -2), copy.section('/', 0, -2));
    }

    void copyToOutput()
    {
        // With neither an extension nor a hint, both fallbacks show: stem "file" and extension
        // ".png".
        QVERIFY(named(await(MediaCache::copyToOutput(source("noext"), "")), "output", "file", ".png"));
        // The extension comes from the source, not from the hint: "Result.PNG" supplies only
        // "Result", and ".MP4" stays.
        QVERIFY(named(await(MediaCache::copyToOutput(source("a.MP4"), "Result.PNG")), "output", "Result", ".MP4"));
        // This hint is the caller's own stem and is used as it stands.
        QVERIFY(named(await(MediaCache::copyToOutput(source("b.jpg"), "x y")), "output", "x y", ".jpg"));
        const QString missing = m_root->path("nope.png");
        QCOMPARE(messageOf([&] { await(MediaCache::copyToOutput(missing, "h")); }), "文件不存在：" + missing);
        QCOMPARE(messageOf([&] { await(MediaCache::copyLocalFile(missing, "h")); }), "文件不存在：" + missing);
    }

    void localFileTest()
    {
        const QString file = source("f.png");
        QVERIFY(MediaCache::isLocalFile(file));
        // An existing directory is not a local file.
        QVERIFY(!MediaCache::isLocalFile(m_root->path("src")));
        QVERIFY(!MediaCache::isLocalFile(std::nullopt));
        QVERIFY(!MediaCache::isLocalFile(QString()));
        QVERIFY(!MediaCache::isLocalFile(QStringLiteral("https://h/f.png")));
        QVERIFY(!MediaCache::isLocalFile(m_root->path("missing.png")));
    }

    void evictDropsCachedImages()
    {
        const QString file = source("e.png");
        QPixmap pixmap(4, 4);
        pixmap.fill(Qt::red);
        // The placeholder bytes from source() cannot be decoded, so a real PNG is saved over them.
        QVERIFY(pixmap.save(file, "PNG"));
        QPixmap loaded;
        QVERIFY(loaded.load(file));
        QPixmapCache::insert(MediaCache::imageCacheKey(file), pixmap);
        QPixmap found;
        QVERIFY(QPixmapCache::find(MediaCache::imageCacheKey(file), &found));

        // Replace the file under the same name, size and second: the old decoding must go.
        QPixmap green(4, 4);
        green.fill(Qt::green);
        // Read before the second save, because saving changes the modification time that is put
        // back below.
        const QDateTime stamp = QFileInfo(file).lastModified();
        QVERIFY(green.save(file, "PNG"));
        QFile touched(file);
        // setFileTime() works only on an open file, and ReadWrite opens it without truncating the
        // new image.
        QVERIFY(touched.open(QIODevice::ReadWrite));
        touched.setFileTime(stamp, QFileDevice::FileModificationTime);
        touched.close();
        await(MediaCache::evictLocalImage(file));
        QVERIFY(!QPixmapCache::find(MediaCache::imageCacheKey(file), &found));
        // Loading by path must decode the file again. A red pixel here would mean that an old
        // decoding kept by Qt itself had survived the eviction.
        QVERIFY(loaded.load(file));
        QCOMPARE(loaded.toImage().pixelColor(0, 0), QColor(Qt::green));

        // None, empty and web addresses are ignored.
        await(MediaCache::evictLocalImage(std::nullopt));
        await(MediaCache::evictLocalImage(QStringLiteral("https://h/e.png")));
    }

    void openLocal()
    {
        // Not passed to openLocal(), so it has to exist before the call that it records.
        testing::FakeUrlLauncherService launcher;
        const QString file = source("o.mp4");
        await(MediaCache::openLocal(file));
        QCOMPARE(launcher.openedDocuments, QStringList{file});
        const QString missing = m_root->path("gone.mp4");
        QCOMPARE(messageOf([&] { await(MediaCache::openLocal(missing)); }), "文件不存在：" + missing);
        // Still one entry: a missing file is reported before the launcher is asked to open
        // anything.
        QCOMPARE(launcher.openedDocuments.size(), 1);
    }

    void localPathsAreNotDownloaded()
    {
        MediaCache cache;
        const QString image = source("l.png");
        QCOMPARE(await(cache.downloadImage(image, "h")), image);
        QCOMPARE(await(cache.downloadVideo(image)), image);
        // Local paths come back unchanged and nothing is copied. The check also holds if the
        // folder was never created.
        QVERIFY(QDir(media("images")).isEmpty());
        const QString missing = m_root->path("m.png");
        QCOMPARE(messageOf([&] { await(cache.downloadImage(missing, "h")); }), "本地图片不存在：" + missing);
        QCOMPARE(messageOf([&] { await(cache.downloadVideo(missing)); }), "本地视频不存在：" + missing);
        QCOMPARE(messageOf([&] { await(cache.downloadImage("", "h")); }), QStringLiteral("url empty"));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, await(cache.downloadVideo("")));
    }

    // The stem comes from the hint without its extension, or is "img" when the hint is empty. The
    // saved extension follows the address, so "h.PNG" with "/x.webp" ends in ".webp".
    void downloads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("ext");
        // The query is ignored when the extension is read, and ".JPEG" is normalised to ".jpg".
        QTest::newRow("JPEG with query") << "/files/a.JPEG?sig=1"
                                         << "shot"
                                         << "shot"
                                         << ".jpg";
        QTest::newRow("no image extension") << "/files/render"
                                            << ""
                                            << "img"
                                            << ".png";
        QTest::newRow("webp") << "/x.webp"
                              << "h.PNG"
                              << "h"
                              << ".webp";
        QTest::newRow("gif") << "/x.gif"
                             << "h.jpeg"
                             << "h"
                             << ".gif";
    }
    void downloads()
    {
        QFETCH(QString, path);
        QFETCH(QString, hint);
        QFETCH(QString, stem);
        QFETCH(QString, ext);
        testing::FakeCloudServer server;
        // The route is registered without the query. The answer is typed image/png in every row,
        // so the ".gif" and ".webp" results must come from the address.
        server.on("GET", QUrl(path).path(), testing::FakeAnswer::text("IMAGEBYTES", 200, "image/png"));
        MediaCache cache;
        const QString file = await(cache.downloadImage(server.url() + path, hint));
        QVERIFY2(named(file, "images", stem, ext), qPrintable(file));
        QCOMPARE(readFile(file), QByteArray("IMAGEBYTES"));
        QCOMPARE(server.countOf("GET", QUrl(path).path()), 1);
        // Media requests must not carry an authorization header.
        QVERIFY(!server.last().hasHeader("authorization"));
    }

    void videoDownloads()
    {
        testing::FakeCloudServer server;
        // Three MiB, 3,145,728 bytes, compared in full below to show that a large body reaches the
        // disk complete.
        const QByteArray big(3 * 1024 * 1024, 'v');
        server.on("GET", "/v/clip.webm", testing::FakeAnswer::text(big, 200, "video/webm"));
        MediaCache cache;
        const QString named1 = await(cache.downloadVideo(server.url() + "/v/clip.webm", QStringLiteral("Step1.MP4")));
        // Videos are named ".mp4" here even though both the address and the content type say webm.
        QVERIFY2(named(named1, "videos", "Step1", ".mp4"), qPrintable(named1));
        QCOMPARE(readFile(named1), big);
        const QString plain = await(cache.downloadVideo(server.url() + "/v/clip.webm"));
        QVERIFY2(named(plain, "videos", "video", ".mp4"), qPrintable(plain));
        // An empty hint, unlike the omitted one above, is a value that is present; both must fall
        // back to "video".
        const QString empty = await(cache.downloadVideo(server.url() + "/v/clip.webm", QString()));
        QVERIFY(named(empty, "videos", "video", ".mp4"));
    }

    void downloadFailuresPassThrough()
    {
        testing::FakeCloudServer server;
        server.on("GET", "/gone.png", testing::FakeAnswer::html(404));
        MediaCache cache;
        // Written out by hand because the status has to be read from the caught object, while
        // QVERIFY_THROWS_EXCEPTION checks only the type.
        try {
            await(cache.downloadImage(server.url() + "/gone.png", "h"));
            QFAIL("no failure");
        } catch (const HttpFailure& failure) {
            QCOMPARE(failure.status(), std::optional<int>(404));
        }
        // A failed download must leave no file behind, not even a partial one.
        QVERIFY(QDir(media("images")).isEmpty());
        QVERIFY_THROWS_EXCEPTION(HttpFailure,
                                 await(cache.downloadVideo(testing::FakeCloudServer::refusedUrl() + "/v.mp4")));
    }
};

// QPixmap needs a GUI application object, so the guiless variant of this macro would not do.
QTEST_MAIN(TestRecordsMedia)
#include "test_records_media.moc"
