// The reference program of bench_startup: a bare Qt Widgets program that shows one label
// at the app's window size and prints "first-frame" once the label has been painted. The
// label shows the login page's name and subtitle in the app's font, so both programs load
// the same Chinese face before their first frame. With CORVANTA_REPORT_FIRST_FRAME=exit it
// ends right after reporting and with "stop" it halts there, as the runner does.
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

class FirstPaintReporter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_reported) {
            m_reported = true;
            // After the paint has gone through, as the runner reports after its first frame.
            QTimer::singleShot(0, [] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                const QByteArray mode = qgetenv("CORVANTA_REPORT_FIRST_FRAME");
                if (mode == "exit") {
                    std::_Exit(0);
                } else if (mode == "stop") {
                    std::raise(SIGSTOP);
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_reported = false;
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Corvanta 登录云账号"));
    label.setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    label.setWindowTitle(QStringLiteral("Corvanta"));
    label.resize(1280, 720);
    FirstPaintReporter reporter;
    label.installEventFilter(&reporter);
    label.show();
    return app.exec();
}
