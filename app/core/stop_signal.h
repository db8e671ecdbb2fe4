#pragma once

#include <QObject>

#include <atomic>

// Tells work under way that it is to stop. Work on the UI thread hears stopped() at once and
// lets go of its files there; work on the thread pool asks isSet() between its steps and holds a
// Hold for as long as it holds files, so whoever stops it can wait until it has let go. Kept in
// a shared pointer: pool work may outlive the owner of the signal by a moment.
class StopSignal : public QObject {
    Q_OBJECT

public:
    StopSignal() = default;
    Q_DISABLE_COPY(StopSignal)

    bool isSet() const { return m_set.load(); }
    // Sets it and tells the work on the UI thread, once; on the UI thread.
    void set();

    // Counts as work holding files for its lifetime, on any thread. Taken before the work
    // asks isSet(), so a stop either is seen by the work or waits for it.
    class Hold {
    public:
        explicit Hold(StopSignal& signal);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        StopSignal& m_signal;
    };

    // Blocks until no Hold is left or `timeoutMs` have passed; true when none is left.
    bool waitUntilLetGo(int timeoutMs) const;

Q_SIGNALS:
    void stopped();

private:
    std::atomic<bool> m_set{false};
    std::atomic<int> m_holds{0};
};
