#include "engine_view.h"

#include "close_wait.h"
#include "first_frame_gate.h"
#include "host_window_message.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#ifdef Q_OS_WIN
#include <windows.h>
#ifndef WM_DPICHANGED_AFTERPARENT
#define WM_DPICHANGED_AFTERPARENT 0x02E3
#endif
#endif

EngineView::EngineView(int width, int height)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    resize(qMax(width, 1), qMax(height, 1));
#ifdef Q_OS_WIN
    // Qt keeps the frame margins a native window was made with after it has become a child,
    // and would go on taking a caption and borders off the host's client area: the page
    // would stop short of the edges and popups would open displaced by the frame.
    setWindowFlag(Qt::FramelessWindowHint);
#endif
    FirstFrameGate::viewWaiting(this);
}

EngineView::~EngineView()
{
    FirstFrameGate::viewDone(this);
    if (m_root) {
        m_root->removeEventFilter(this);
    }
}

void EngineView::setRootWidget(QWidget* root)
{
    if (root == m_root) {
        return;
    }
    if (m_root) {
        m_root->removeEventFilter(this);
        delete m_root.data();
    }
    m_root = root;
    if (!root) {
        return;
    }
    m_layout->addWidget(root);
    root->installEventFilter(this);
    root->show();
    if (m_nextFrame) {
        requestFrame();
    }
}

void EngineView::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
    ++m_nextFrameSerial;
    if (m_nextFrame) {
        requestFrame();
    }
}

void EngineView::forceRedraw()
{
    update();
    if (m_root) {
        m_root->update();
    }
    if (m_nextFrame) {
        requestFrame();
    }
}

void EngineView::closeRoot()
{
    // The wait serves the event loop, where the view may be ended: after it, only a view that
    // is still there counts its close as done.
    const QPointer<EngineView> self(this);
    ++m_closings;
    if (m_root) {
        m_root->removeEventFilter(this);
        delete m_root.data();
    }
    CloseWait::run();
    if (self) {
        --m_closings;
    }
}

bool EngineView::handleHostWindowMessage(unsigned int message, uintptr_t wparam, intptr_t* result)
{
    const auto answer = [result](intptr_t value) {
        if (result) {
            *result = value;
        }
        return true;
    };
    switch (message) {
    case HostWindowMessage::close:
        // A close (the caption's button, the taskbar's menu) while the first still waits for
        // the saves is that close: the host's own handling would destroy the window under it.
        if (isClosing()) {
            return answer(0);
        }
        // The pages make their last saves while the window and the event loop are still there;
        // the host's own handling then closes the window.
        closeRoot();
        return false;
    case HostWindowMessage::queryEndSession: return answer(1);
    case HostWindowMessage::endSession:
        if (wparam == 0) {
            return false;  // the end of the session was called off
        }
        // The program ends with the session once this is answered: the pages' last saves are
        // made and waited for first, also when a close already waits for its own.
        closeRoot();
        return answer(0);
    default: return false;
    }
}

void EngineView::closeEvent(QCloseEvent* event)
{
    // A second close while the first still waits for the saves is the same close.
    if (isClosing()) {
        event->ignore();
        return;
    }
    closeRoot();
    QWidget::closeEvent(event);
}

void EngineView::embedInto(WId parentWindow)
{
    if (parentWindow == 0 || parentWindow == winId()) {
        return;
    }
    if (m_foreignParent && m_foreignParent->winId() == parentWindow) {
        return;
    }
    QWindow* foreign = QWindow::fromWinId(parentWindow);
    if (!foreign) {
        return;
    }
    // The native window keeps its id (the host may already hold it); only its parent changes,
    // and as a child it has no frame of its own.
    winId();
#ifdef Q_OS_WIN
    // The host has already made the window a child with SetParent; Qt then sees no change of
    // parent and keeps the top-level frame and style. Handing it back to the desktop first lets
    // Qt make it a real child window.
    const HWND own = reinterpret_cast<HWND>(winId());
    if (::GetAncestor(own, GA_PARENT) == reinterpret_cast<HWND>(parentWindow)) {
        ::SetParent(own, nullptr);
    }
#endif
    windowHandle()->setParent(foreign);
    delete m_foreignParent;
    m_foreignParent = foreign;
    show();
}

bool EngineView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest && m_root && isOnScreen()) {
        // The update request has synced the window: what was due is drawn.
        frameSynced(m_nextFrameSerial);
    } else if (event->type() == QEvent::WinIdChange && windowHandle()) {
        windowHandle()->installEventFilter(this);
    }
    return handled;
}

bool EngineView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_root && event->type() == QEvent::Paint) {
        frameSynced(m_nextFrameSerial);
    } else if (watched == windowHandle() && event->type() == QEvent::Expose) {
        // The window draws its exposed part while it handles the expose; count it after.
        QTimer::singleShot(0, this, [this, serial = m_nextFrameSerial] {
            if (m_root && isOnScreen()) {
                frameSynced(serial);
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

bool EngineView::isOnScreen() const
{
    const QWindow* shownIn = windowHandle() ? windowHandle() : window()->windowHandle();
    return shownIn && shownIn->isExposed();
}

void EngineView::frameSynced(quint64 serial)
{
    if (m_nextFrame) {
        // Report after the paint has finished, not from inside it.
        QTimer::singleShot(0, this, [this, serial] { frameDrawn(serial); });
    }
    // A frame drawn off screen (for the host's first-frame callback) does not count.
    if (!m_frameShown && isOnScreen()) {
        m_frameShown = true;
        FirstFrameGate::viewDone(this);
    }
}

bool EngineView::nativeEvent(const QByteArray& eventType, void* message, qintptr* result)
{
#ifdef Q_OS_WIN
    // After the host has fitted the view to its new client area, Windows tells the child of the
    // new DPI and Qt scales the child's size by the DPI ratio once more. Qt handles the message
    // first (it moves the view to the new screen); the host's client area is fitted after it.
    if (eventType == "windows_generic_MSG" && m_foreignParent &&
        static_cast<const MSG*>(message)->message == WM_DPICHANGED_AFTERPARENT) {
        QMetaObject::invokeMethod(this, &EngineView::fitToHostClientArea, Qt::QueuedConnection);
    }
#endif
    return QWidget::nativeEvent(eventType, message, result);
}

void EngineView::fitToHostClientArea()
{
#ifdef Q_OS_WIN
    const HWND own = reinterpret_cast<HWND>(winId());
    const HWND host = ::GetAncestor(own, GA_PARENT);
    RECT client{};
    RECT current{};
    // A minimised host has no client area to fill; its next WM_SIZE fits the view.
    if (!m_foreignParent || host != reinterpret_cast<HWND>(m_foreignParent->winId()) || ::IsIconic(host) ||
        !::GetClientRect(host, &client) || !::GetWindowRect(own, &current)) {
        return;
    }
    POINT origin{0, 0};
    ::MapWindowPoints(own, host, &origin, 1);
    if (origin.x != 0 || origin.y != 0 || current.right - current.left != client.right ||
        current.bottom - current.top != client.bottom) {
        ::MoveWindow(own, 0, 0, client.right, client.bottom, TRUE);
    }
#endif
}

void EngineView::requestFrame()
{
    if (!m_root) {
        return;  // the frame that counts is the app's; it comes with the root widget
    }
    QWindow* window = windowHandle();
    if (isVisible() && window && window->isExposed()) {
        m_root->update();
        return;
    }
    if (!m_offscreenQueued) {
        m_offscreenQueued = true;
        QTimer::singleShot(0, this, [this] { prepareOffscreen(); });
    }
}

void EngineView::prepareOffscreen()
{
    m_offscreenQueued = false;
    if (!m_nextFrame || !m_root) {
        return;
    }
    QWindow* window = windowHandle();
    if (isVisible() && window && window->isExposed()) {
        m_root->update();
        return;
    }
    // The frame is made ready but not painted: every widget polished and laid out, so the
    // paint that follows the host's showing of the window draws the whole page at once.
    // Painting it here as well, where nobody sees it, cost start-up more than it saved that
    // paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ensurePolished();
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    if (QLayout* own = layout()) {
        own->activate();
    }
    // Parents come before their children here, so each layout sees its final size.
    for (QWidget* widget : widgets) {
        if (QLayout* own = widget->layout()) {
            own->activate();
        }
    }
    frameDrawn(m_nextFrameSerial);
}

void EngineView::frameDrawn(quint64 serial)
{
    // Several notices of one frame can be queued; a callback set from the first waits for a
    // frame of its own.
    if (!m_nextFrame || serial != m_nextFrameSerial) {
        return;
    }
    auto callback = std::move(m_nextFrame);
    m_nextFrame = nullptr;
    callback();
}
