#pragma once

#include <QByteArray>
#include <QString>

namespace testing {

// Stands a named pipe in the place of a file, so whoever reads that file waits inside the
// read (as on a slow disk) until the test releases it. Linux only, as the tests run there.
// A reader still waiting when the held file goes is let go with no bytes, so a failing test
// never leaves a pool thread stuck.
class HeldFile {
public:
    // Replaces the file at `path` (if any) by the pipe.
    explicit HeldFile(QString path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool isHeld() const { return m_held; }
    // True once a reader has opened the file and waits for its bytes.
    bool readerWaiting();
    // Puts `bytes` in a plain file in the pipe's place and hands them to the waiting reader,
    // if there is one.
    void release(const QByteArray& bytes);
    // Moves the pipe out of the file's place and puts a plain file with `bytes` there, while
    // the reader already waiting stays held: later readers read that file at once. release()
    // then only hands its bytes to the held reader.
    void standAside(const QByteArray& bytes);

private:
    void letGo(const QByteArray& bytes);

    QString m_path;
    // Where the pipe is: the file's place until it stands aside.
    QString m_pipe;
    int m_writer = -1;
    bool m_held = false;
};

}  // namespace testing
