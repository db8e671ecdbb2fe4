#pragma once

#include "corvanta_engine.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class QWindow;

// The view of the engine: a widget that hosts the app's root widget. It starts as a
// top-level window of its own; a host may re-parent its native window (embedInto). On
// Windows its native window is made frameless, as it only ever lives inside the host's.
class CV_ENGINE_EXPORT EngineView : public QWidget {
    Q_OBJECT
public:
    EngineView(int width, int height);
    ~EngineView() override;
    Q_DISABLE_COPY(EngineView)

    static EngineView* fromRef(CvViewRef ref) { return reinterpret_cast<EngineView*>(ref); }
    CvViewRef ref() { return reinterpret_cast<CvViewRef>(this); }

    // Takes ownership; a previous root is deleted.
    void setRootWidget(QWidget* root);
    QWidget* rootWidget() const { return m_root; }

    // Calls `callback` once the root widget's next frame is ready: after it has been drawn
    // while the view is on screen; while it is not, once every widget is polished and laid
    // out for it, so hosts that keep their window hidden until the first frame still get it
    // and the paint after showing draws the whole frame.
    void setNextFrameCallback(std::function<void()> callback);
    void forceRedraw();

    // The main window closes: the root widget is deleted (its pages make their last saves)
    // and the app's close wait runs, so what they started is done before the program ends.
    // Only the first call deletes; the wait runs each time (also within a wait under way) and
    // returns at once with nothing under way.
    void closeRoot();
    bool isClosing() const { return m_closings > 0; }

    // A message of the host's top-level window (host_window_message.h): true when the view
    // answered it itself, with the answer in `result`. A close while a close waits is that same
    // close; the end of the session is never vetoed, and its end closes as a close does before
    // it is answered.
    bool handleHostWindowMessage(unsigned int message, uintptr_t wparam, intptr_t* result);

    // Makes the view a child of a foreign native window (a host's HWND or X11 window).
    void embedInto(WId parentWindow);
    QWindow* foreignParent() const { return m_foreignParent; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // As a top-level window of its own (the Linux runner), its close is the main window's.
    void closeEvent(QCloseEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void requestFrame();
    void prepareOffscreen();
    // Fires the callback that frame `serial` was drawn for, unless another was set since.
    void frameDrawn(quint64 serial);
    // The view's window has drawn what was due. The root's paint tells it, and so do the
    // window's update requests and exposes: a page that paints every pixel of its own spares
    // the root its paints.
    // `serial` names the callback that was pending when the frame was drawn.
    void frameSynced(quint64 serial);
    bool isOnScreen() const;
    void fitToHostClientArea();

    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_root;
    QWindow* m_foreignParent = nullptr;
    std::function<void()> m_nextFrame;
    // Counts the callbacks set: a frame fires only the one set before it was drawn.
    quint64 m_nextFrameSerial = 0;
    bool m_offscreenQueued = false;
    // The root has painted while the view was on screen.
    bool m_frameShown = false;
    // Closes under way: the end of the session may come while a close waits.
    int m_closings = 0;
};
