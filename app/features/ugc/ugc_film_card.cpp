/*
 * Lays out the card of the merged film and updates it from a view value. The constructor builds
 * the fixed parts, a header with the merge button and the poster, and hands each callback to the
 * part that triggers it. The path line is missing until the first apply, which appends it at the
 * bottom of the column.
 */
#include "features/ugc/ugc_film_card.h"

#include "features/ugc/ugc_media_thumb.h"
#include "theme/corvanta_theme.h"
#include "widgets/local_path_line.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

UgcFilmCard::UgcFilmCard(const ScreenContext& context, std::function<void()> onPreview, std::function<void()> onMerge,
                         QWidget* parent)
    : CardFrame(Style{CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.07),
                      CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.3),
                      1,
                      16,
                      {}},
                parent),
      m_context(context)
{
    setPadding(QMargins(18, 14, 18, 14));
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("成片"), this);
    title->setFont(CorvantaTheme::font(16, QFont::Bold));
    title->setObjectName(QStringLiteral("cvUgcFilmTitle"));
    header->addWidget(title);
    header->addStretch(1);
    m_merge = new QPushButton(QStringLiteral("重新合并"), this);
    CorvantaTheme::setRole(m_merge, CorvantaTheme::Role::Text);
    m_merge->setCursor(Qt::PointingHandCursor);
    // Calling an empty std::function throws, so a card built without a merge callback ignores the
    // click.
    connect(m_merge, &QPushButton::clicked, this, [onMerge = std::move(onMerge)] {
        if (onMerge) {
            onMerge();
        }
    });
    header->addWidget(m_merge);
    m_column->addLayout(header);
    m_thumb = new UgcMediaThumb(QStringLiteral("成片预览"), UgcMediaThumb::Kind::Video, std::move(onPreview), this);
    m_column->addWidget(m_thumb, 0, Qt::AlignLeft);
}

void UgcFilmCard::apply(const View& view)
{
    // The flag lets the first call through even when the view equals a default one; otherwise the
    // path line would not be created.
    if (m_applied && view == m_view) {
        return;
    }
    // Must be worked out before m_view is overwritten, or the addresses would compare equal.
    const bool newPath = !m_applied || view.mergedUrl != m_view.mergedUrl;
    m_applied = true;
    m_view = view;
    m_merge->setVisible(view.canMerge);
    m_thumb->setPicture(view.posterLocalPath, view.posterUrl);
    if (newPath) {
        // The line receives its address in the constructor, so a new address means a new widget.
        // Deleting the old one also takes it out of the layout, and on the first call the pointer
        // is null.
        delete m_path;
        m_path = new LocalPathLine(m_context, view.mergedUrl, std::nullopt, 12, this);
        m_column->addWidget(m_path);
    }
}
