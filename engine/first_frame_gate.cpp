#include "first_frame_gate.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <set>
#include <vector>

namespace {

// Longest wait for a first frame; a start-up takes well under a second.
constexpr int kLongestWaitMs = 3000;

struct Pending {
    QPointer<QObject> context;
    std::function<void()> work;
};

std::set<const void*> s_waitingViews;
std::vector<Pending> s_pending;

QTimer& deadline();

void runPending()
{
    // A view that began waiting since the gate opened holds the work back again.
    if (!FirstFrameGate::isOpen()) {
        if (!s_pending.empty() && !deadline().isActive()) {
            deadline().start();
        }
        return;
    }
    std::vector<Pending> due;
    due.swap(s_pending);
    for (Pending& item : due) {
        if (item.context) {
            item.work();
        }
    }
}

void open();

// Opens the gate when the views take too long; lives as long as the application.
QTimer& deadline()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(kLongestWaitMs);
        QObject::connect(timer, &QTimer::timeout, timer, [] { open(); });
    }
    return *timer;
}

void open()
{
    s_waitingViews.clear();
    deadline().stop();
    // From the event loop: the frame that opened the gate is finished first.
    QTimer::singleShot(0, &deadline(), [] { runPending(); });
}

}  // namespace

void FirstFrameGate::whenOpen(QObject* context, std::function<void()> work)
{
    if (isOpen()) {
        work();
        return;
    }
    s_pending.push_back(Pending{context, std::move(work)});
    if (!deadline().isActive()) {
        deadline().start();
    }
}

bool FirstFrameGate::isOpen() { return s_waitingViews.empty(); }

void FirstFrameGate::viewWaiting(const void* view) { s_waitingViews.insert(view); }

void FirstFrameGate::viewDone(const void* view)
{
    if (s_waitingViews.erase(view) > 0 && s_waitingViews.empty()) {
        open();
    }
}
