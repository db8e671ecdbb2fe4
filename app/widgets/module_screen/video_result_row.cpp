/*
 * Shows the two buttons and the path of a finished video, and hides itself as long as there is no
 * local file to act on. The constructor builds everything and leaves the row hidden; each set()
 * then decides from the path whether it shows. The callbacks take no path, so the owner has to
 * know which video is meant.
 */
#include "widgets/module_screen/video_result_row.h"

#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "widgets/paragraph_label.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

VideoResultRow::VideoResultRow(const QString& heading, std::function<void()> onPreview, std::function<void()> onSave,
                               QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_heading = new QLabel(heading, this);
    m_heading->setFont(CorvantaTheme::font(16, 800));
    // A hidden label takes no space in the layout, so a row without a heading starts at its
    // buttons.
    m_heading->setVisible(!heading.isEmpty());
    column->addWidget(m_heading);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_preview = new QPushButton(QStringLiteral("预览成片"), this);
    CorvantaTheme::setRole(m_preview, CorvantaTheme::Role::Tonal);
    m_preview->setCursor(Qt::PointingHandCursor);
    m_save = new QPushButton(QStringLiteral("存入素材视频"), this);
    CorvantaTheme::setRole(m_save, CorvantaTheme::Role::Outlined);
    m_save->setCursor(Qt::PointingHandCursor);
    // Both callbacks are called without a test, so the caller must pass them set: an empty
    // std::function throws when called.
    connect(m_preview, &QPushButton::clicked, this, [onPreview] { onPreview(); });
    connect(m_save, &QPushButton::clicked, this, [onSave] { onSave(); });
    buttons->addWidget(m_preview);
    buttons->addWidget(m_save);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_path = new ParagraphLabel(this);
    CorvantaTheme::setTextRole(m_path, CorvantaTheme::TextRole::Muted);
    m_path->setFont(CorvantaTheme::font(12));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_path);
    // Hidden explicitly, so showing the parent does not bring the row up before set() does.
    setVisible(false);
}

void VideoResultRow::set(const std::optional<QString>& path, bool busy)
{
    const bool shown = MediaCache::isLocalFile(path);
    setVisible(shown);
    // Emptied when not shown, so shownPath() does not return the path of an earlier result.
    m_path->setText(shown ? *path : QString());
    // Being busy blocks only saving; the preview button stays usable during a run.
    m_save->setEnabled(!busy);
}

QString VideoResultRow::shownPath() const { return m_path->text(); }
