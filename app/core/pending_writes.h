#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/background.h"

#include <coroutine>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The writes of records and of the library index that have been started and not yet
// completed. Writes of one file run one after another in the order they were started, so
// the last one started decides what the file holds. Reads of a file take their turn in the
// same line, so a read sees every write started before it. When the app's root view is torn down (the main window
// closes), the engine waits here for the writes still under way, a few seconds at most, before the program ends.
class PendingWrites : public QObject {
    Q_OBJECT

public:
    // How long the program's end waits for writes still under way.
    static constexpr int kCloseWaitMs = 5000;

    static PendingWrites& instance();
    Q_DISABLE_COPY(PendingWrites)

    // Runs `write` once every write or read of `file` started before it has completed. It
    // counts as under way from this call on, also while it waits for its turn.
    template <typename T> QCoro::Task<T> inOrder(QString file, std::function<QCoro::Task<T>()> write)
    {
        Turn turn(*this, std::move(file), Turn::Kind::write);
        co_await turn.come();
        co_return co_await write();
    }

    // Runs `read` once every write of `file` started before it has completed; the writes of
    // that file started after it wait until `read` has ended. A read is not under way: the
    // program's end does not wait for it.
    template <typename T> QCoro::Task<T> readFileInTurn(QString file, std::function<QCoro::Task<T>()> read)
    {
        Turn turn(*this, std::move(file), Turn::Kind::read);
        co_await turn.come();
        co_return co_await read();
    }

    // Reads each of `files` with `readOne` on the thread pool once every write of that file
    // started before this call has completed, and gives what the reads found, in no set
    // order. No file waits for another: a file without a write under way is read at once,
    // side by side with the others, and keeps no write of it waiting; a file with one takes
    // its turn behind that write and ends it as soon as the file has been read. So a write
    // started meanwhile waits for no file but its own, and for that one only while it is read.
    template <typename T>
    QCoro::Task<QList<T>> readInTurn(QStringList files, std::function<std::optional<T>(const QString&)> readOne)
    {
        files.removeDuplicates();
        QStringList atOnce;
        // Started here, each takes its place in its file's line before this call goes on.
        std::vector<QCoro::Task<std::optional<T>>> inTurn;
        for (QString& file : files) {
            if (writing(file)) {
                inTurn.push_back(readOneInTurn<T>(std::move(file), readOne));
            } else {
                atOnce.append(std::move(file));
            }
        }
        const auto readSlice = [readOne](QStringList slice) {
            QList<T> found;
            for (const QString& file : slice) {
                if (std::optional<T> one = readOne(file)) {
                    found.append(std::move(*one));
                }
            }
            return found;
        };
        QList<T> found = co_await runSlicedInBackground(std::move(atOnce), 200, readSlice);
        for (auto& task : inTurn) {
            if (std::optional<T> one = co_await std::move(task)) {
                found.append(std::move(*one));
            }
        }
        co_return found;
    }

    // The files in `folder` (not in its sub-folders) that have writes under way.
    QStringList filesUnderWayIn(const QString& folder) const;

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
    // The turns of `file` taken and not yet ended: the one that runs and those that wait.
    int turnsOf(const QString& file) const;
    // Serves the event loop until no write is under way or `timeoutMs` have passed; true
    // when none is left. Returns at once when none is under way.
    bool waitUntilDone(int timeoutMs);

Q_SIGNALS:
    void allDone();

private:
    PendingWrites();

    // Whether a write of `file` has been started and not completed.
    bool writing(const QString& file) const;

    template <typename T>
    QCoro::Task<std::optional<T>> readOneInTurn(QString file, std::function<std::optional<T>(const QString&)> readOne)
    {
        Turn turn(*this, file, Turn::Kind::read);
        co_await turn.come();
        auto read = [readOne, file = std::move(file)] { return readOne(file); };
        co_return co_await runInBackground(std::move(read));
    }

    // One write's or read's place in its file's line, from its start to its end.
    class Turn {
    public:
        enum class Kind { write, read };
        Turn(PendingWrites& writes, QString file, Kind kind);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        // Awaited: resumes when the turns of the file before this one have ended.
        struct Awaiter {
            Turn* turn;
            bool await_ready() const noexcept { return turn->m_ready; }
            void await_suspend(std::coroutine_handle<> waiting) { turn->m_waiting = waiting; }
            void await_resume() const noexcept {}
        };
        Awaiter come() { return Awaiter{this}; }

    private:
        friend class PendingWrites;

        PendingWrites& m_writes;
        QString m_file;
        Kind m_kind;
        bool m_ready = false;
        // The coroutine that awaits this turn, once it does.
        std::coroutine_handle<> m_waiting;
        // The turn of the same file taken after this one.
        Turn* m_next = nullptr;
    };

    // The turns of one file in the order they were taken; the first one runs. Linked
    // through the turns themselves: a listing takes thousands at once on the UI thread.
    struct Line {
        Turn* first = nullptr;
        Turn* last = nullptr;
    };

    QHash<QString, Line> m_lines;
    int m_underWay = 0;
};
