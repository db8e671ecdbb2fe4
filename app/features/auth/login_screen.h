#pragma once

#include <QImage>
#include <QTimeLine>
#include <QWidget>

#include <QCoroTask>

#include "widgets/screen_context.h"

#include <array>
#include <optional>

class BusyButton;
class CaptionedField;
class CardFrame;
class ErrorLine;
class QLabel;
class QLineEdit;
class QPushButton;

// The page at "/login": signs an account in or registers one, over three demo covers
// that change every 5 s. It never navigates: the router leaves this page when the
// signed-in state changes.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LoginScreen)

    int coverIndex() const { return m_coverIndex; }
    // Whether a cover has come from its background preparation.
    bool hasCover() const { return m_shown >= 0; }
    // Whether the backdrop is cross-fading from one cover to the next.
    bool isFading() const { return m_fade.state() == QTimeLine::Running; }
    // How many backdrops the page has prepared and kept so far: each cover once per page size.
    int backdropsPrepared() const { return m_backdropsPrepared; }
    // Whether a preparation is under way.
    bool isPreparing() const { return m_preparing; }
    static QString coverPath(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int kCoverCount = 3;

    QCoro::Task<> submit();
    void switchMode();
    void nextCover();
    // Prepares, off the UI thread, every backdrop the page lacks at its size, the one due
    // on screen first; one run at a time, which goes on until none is missing.
    QCoro::Task<> prepareBackdrops();
    bool isPrepared(int index) const;
    // Brings the cover on screen, fading over the one shown before.
    void showCover(int index);
    void drawBackdrop(QPainter& painter, int index) const;
    void refresh();
    // The part of the page a fade frame redraws: all but the card's opaque box.
    QRegion fadeRegion() const;

    ScreenContext m_context;
    bool m_registerMode = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    int m_coverIndex = 0;
    // Covers are decoded off the UI thread; the first preparation starts once the page is
    // on screen, and the page draws its wash alone until the first cover has come.
    bool m_coverRequested = false;
    bool m_preparing = false;
    int m_backdropsPrepared = 0;
    // Each cover's whole backdrop (cover and wash), prepared once per page size, so a fade
    // frame only blends two pictures. A picture of an older size is drawn stretched until
    // its successor comes.
    std::array<QImage, kCoverCount> m_backdrops;
    // The display scale each backdrop was prepared for.
    std::array<qreal, kCoverCount> m_backdropRatios{};
    // The cover on screen, and the one fading out under it; -1 for none.
    int m_shown = -1;
    int m_under = -1;
    QTimeLine m_fade;
    qreal m_fadeValue = 1;

    CardFrame* m_card = nullptr;

    QLabel* m_subtitle = nullptr;
    CaptionedField* m_nicknameField = nullptr;
    QLineEdit* m_nickname = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    ErrorLine* m_errorLine = nullptr;
    BusyButton* m_submit = nullptr;
    QPushButton* m_switch = nullptr;
};
