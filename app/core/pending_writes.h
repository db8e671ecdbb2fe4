#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <utility>

// The writes of records and of the library index that have been started and not yet
// completed. Writes of one file run one after another in the order they were started, so
// the last one started decides what the file holds. When the app's root view is torn down
// (the main window closes), the engine waits here for the writes still under way, a few
// seconds at most, before the program ends.
class PendingWrites : public QObject {
    Q_OBJECT

public:
    // How long the program's end waits for writes still under way.
    static constexpr int kCloseWaitMs = 5000;

    static PendingWrites& instance();
    Q_DISABLE_COPY(PendingWrites)

    // Runs `write` once every write of `file` started before it has completed. It counts as
    // under way from this call on, also while it waits for its turn.
    template <typename T> QCoro::Task<T> inOrder(QString file, std::function<QCoro::Task<T>()> write)
    {
        Turn turn(*this, std::move(file));
        co_await turn.come();
        co_return co_await write();
    }

    // Counts as a write under way for its lifetime, in no file's line. A coroutine holds one
    // over work that a write will name (the copy of a file its record or index is to list),
    // so the program's end waits for that work as it waits for the write.
    class UnderWay {
    public:
        UnderWay();
        ~UnderWay();
        UnderWay(const UnderWay&) = delete;
        UnderWay& operator=(const UnderWay&) = delete;
    };

    // Writes started and not yet completed.
    int underWay() const { return m_underWay; }
    // Serves the event loop until no write is under way or `timeoutMs` have passed; true
    // when none is left. Returns at once when none is under way.
    bool waitUntilDone(int timeoutMs);

Q_SIGNALS:
    void allDone();

private:
    PendingWrites();

    // One write's place in its file's line, from its start to its end.
    class Turn {
    public:
        Turn(PendingWrites& writes, QString file);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Awaited: resumes when the writes of the file before this one have completed.
        struct Awaiter {
            Turn* turn;
            bool await_ready() const noexcept { return turn->m_ready; }
            void await_suspend(std::coroutine_handle<> waiting) { turn->wait(waiting); }
            void await_resume() const noexcept {}
        };
        Awaiter come() { return Awaiter{this}; }

    private:
        void wait(std::coroutine_handle<> waiting);

        // Counted from its start until its end, after the next write of the file was woken.
        UnderWay m_counted;
        PendingWrites& m_writes;
        QString m_file;
        bool m_ready = false;
    };

    // The writes of one file after the one that runs.
    struct Line {
        std::deque<std::coroutine_handle<>> waiting;
    };

    QHash<QString, Line> m_lines;
    int m_underWay = 0;
};
