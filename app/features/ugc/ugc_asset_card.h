#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PreferLocalImage;
class QLabel;
class QToolButton;

// One material card of the studio (model, product, voice sample, fusion image), 148 x 168:
// its picture (or icon and hint), a preview badge, a busy veil and a footer with the title,
// one grey line and the action label. The whole card is the tap target.
class UgcAssetCard : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString actionLabel = QStringLiteral("选择");
        bool forceActionLabel = false;
        bool isAudio = false;
    };
    // What the card shows; the page sets it from the studio state.
    struct View {
        std::optional<QString> localPath;
        std::optional<QString> networkUrl;
        QString actionLabel;
        bool busy = false;
        bool aiBusy = false;
        bool playing = false;
        // The preview has something to show (a card may hold a path whose file is gone).
        bool previewable = true;
        bool operator==(const View&) const = default;
    };

    UgcAssetCard(const QString& title, const QString& hint, char32_t icon, const Options& options,
                 std::function<void()> onTap, std::function<void()> onPreview, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcAssetCard)

    void apply(const View& view);
    const View& view() const { return m_view; }
    bool hasContent() const;

    // What it shows (tests).
    QString title() const;
    QString footerLine() const;
    QString actionText() const;
    QToolButton* previewBadge() const { return m_badge; }
    PreferLocalImage* picture() const { return m_picture; }
    bool showsBusyVeil() const;
    // Taps the card as the user does.
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();

    QString m_hint;
    Options m_options;
    std::function<void()> m_onTap;
    std::function<void()> m_onPreview;
    View m_view;
    bool m_applied = false;
    // The placeholder's look last set: -1 none, 0 plain, 1 audio.
    int m_placeholderLook = -1;

    PreferLocalImage* m_picture = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderIcon = nullptr;
    QLabel* m_placeholderText = nullptr;
    QToolButton* m_badge = nullptr;
    QWidget* m_veil = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_line = nullptr;
    QLabel* m_action = nullptr;
};
