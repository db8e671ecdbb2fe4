#pragma once

#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QString>

#include <functional>
#include <optional>

class LocalPathLine;
class QPushButton;
class QVBoxLayout;
class UgcMediaThumb;

// The merged film of the studio, on an accent tint: "成片", "重新合并" while a merge may
// run, the poster (the last step's first frame) that opens the preview, and its path.
class UgcFilmCard : public CardFrame {
    Q_OBJECT

public:
    struct View {
        QString mergedUrl;
        std::optional<QString> posterLocalPath;
        std::optional<QString> posterUrl;
        bool canMerge = false;
        bool operator==(const View&) const = default;
    };

    UgcFilmCard(const ScreenContext& context, std::function<void()> onPreview, std::function<void()> onMerge,
                QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcFilmCard)

    void apply(const View& view);
    const View& view() const { return m_view; }
    QPushButton* mergeButton() const { return m_merge; }
    UgcMediaThumb* thumb() const { return m_thumb; }
    LocalPathLine* pathLine() const { return m_path; }

private:
    ScreenContext m_context;
    View m_view;
    bool m_applied = false;
    QPushButton* m_merge = nullptr;
    UgcMediaThumb* m_thumb = nullptr;
    QVBoxLayout* m_column = nullptr;
    LocalPathLine* m_path = nullptr;
};
