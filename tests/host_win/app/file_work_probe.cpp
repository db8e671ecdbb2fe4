// Steps of the Windows end-to-end run on the program's own file work, without its window:
//   file_work_probe.exe delete <e-mail> <task id>
//       sets the named event "corvanta.test.let_go" (app_driver's "hold" lets go of the task's
//       record 300 ms later), then deletes the task from the history as the history screen
//       does; prints "deleted" once the record's file is gone
//   file_work_probe.exe merge-end <local clip | ->
//       merges the clip (or, for "-", a web clip) with a web clip, both from a server of its own
//       that sends the first part of each clip and then nothing more; once the first clip's copy
//       or download has written into the merge's work folder, ends the work as the program's
//       end does and exits. Prints "stage copy" or "stage download" (what was under way) and
//       "folder <path>" of the work folder.
// Exit code 0 when the step ran; what failed is printed.
#include "core/failures.h"
#include "services/local_video_merge.h"
#include "services/task_history_store.h"
#include "utils/child_process_group.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <windows.h>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int deleteTask(QCoreApplication& app, const QString& email, const QString& id)
{
    const QString file = QDir(TaskHistoryStore::historyDir(email)).filePath(id + QStringLiteral(".json"));
    if (!QFileInfo::exists(file)) {
        say(QStringLiteral("FAIL no record at ") + file);
        return 1;
    }
    HANDLE letGo = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"corvanta.test.let_go");
    if (letGo == nullptr) {
        say(QStringLiteral("FAIL nothing holds the record"));
        return 1;
    }
    ::SetEvent(letGo);
    ::CloseHandle(letGo);
    auto run = [email, id, file]() -> QCoro::Task<> {
        int code = 1;
        try {
            TaskHistoryStore store;
            co_await store.remove(id, email);
            code = QFileInfo::exists(file) ? 1 : 0;
            say(code == 0 ? QStringLiteral("deleted") : QStringLiteral("FAIL the record is still there"));
        } catch (const std::exception& error) {
            say(QStringLiteral("FAIL ") + failureText(error));
        }
        std::exit(code);
    };
    std::optional<QCoro::Task<>> deleting;
    QTimer::singleShot(0, &app, [&] { deleting.emplace(run()); });
    return app.exec();
}

// Answers every request with the first part of a long clip, then holds the connection open.
class StallingServer : public QTcpServer {
public:
    StallingServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
                    socket->setProperty("head", head);
                    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool()) {
                        return;
                    }
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100000000\r\n\r\n");
                    socket->write(QByteArray(256 * 1024, '\0'));
                });
            }
        });
    }
};

// The one work folder of a merge with a file in it that has bytes, or nothing.
QFileInfo workFolderWithBytes()
{
    const QFileInfoList folders =
        QDir(QDir::tempPath()).entryInfoList({QStringLiteral("corvanta-merge-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    if (folders.size() != 1) {
        return {};
    }
    for (const QFileInfo& file : QDir(folders.first().filePath()).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (file.size() > 0) {
            return folders.first();
        }
    }
    return {};
}

int endMidMerge(QCoreApplication& app, const QString& localClip)
{
    StallingServer server;
    if (!server.listen(QHostAddress::LocalHost)) {
        say(QStringLiteral("FAIL the server does not listen"));
        return 1;
    }
    const QString web = QStringLiteral("http://127.0.0.1:%1/clip-%2.mp4").arg(server.serverPort());
    const QStringList sources{localClip == u"-" ? web.arg(0) : localClip, web.arg(1)};
    LocalVideoMerge merge;
    QCoro::Task<QString> running = merge.merge(sources);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const QFileInfo folder = workFolderWithBytes();
        if (!folder.exists()) {
            return;
        }
        poll.stop();
        const QFileInfo firstPart(QDir(folder.filePath()).filePath(QStringLiteral("part-0.mp4")));
        const bool copying = localClip != u"-" && firstPart.size() < QFileInfo(localClip).size();
        say(QStringLiteral("stage ") + (copying ? QStringLiteral("copy") : QStringLiteral("download")));
        // As the main window closes; then the program ends, as it does after its close.
        ChildProcessGroup::endAll();
        say(QStringLiteral("folder ") + QDir::toNativeSeparators(folder.absoluteFilePath()));
        std::exit(0);
    });
    poll.start(5);
    QTimer::singleShot(60000, &app, [] {
        say(QStringLiteral("FAIL the merge wrote nothing into a work folder within a minute"));
        std::exit(1);
    });
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == u"delete") {
        return deleteTask(app, arguments.at(2), arguments.at(3));
    }
    if (arguments.size() == 3 && arguments.at(1) == u"merge-end") {
        return endMidMerge(app, arguments.at(2));
    }
    std::fprintf(stderr, "usage: file_work_probe delete <e-mail> <task id> | merge-end <local clip | ->\n");
    return 2;
}
