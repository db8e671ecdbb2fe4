#pragma once

#include <QImage>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <QCoroTask>

#include "widgets/screen_context.h"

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
    // Whether a cover has come from its background load.
    bool hasCover() const { return !m_cover.isNull(); }
    // Whether the backdrop is cross-fading from one cover to the next.
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }
    static QString coverPath(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> submit();
    void switchMode();
    void nextCover();
    QCoro::Task<> loadCover(int index);
    void refresh();
    // The part of the page a fade frame redraws: all but the card's opaque box.
    QRegion fadeRegion() const;

    ScreenContext m_context;
    bool m_registerMode = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    int m_coverIndex = 0;
    QTimer m_coverTimer;
    // Covers are decoded off the UI thread; the first load starts once the page is on
    // screen, and the page draws its wash alone until the cover has come.
    bool m_coverRequested = false;
    QImage m_cover;
    QImage m_previousCover;
    // Each backdrop prepared whole (cover and wash) once per page size, so a fade frame
    // only blends the two pictures.
    QImage m_backdrop;
    QImage m_previousBackdrop;
    QSize m_backdropFor;
    QVariantAnimation m_fade;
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
