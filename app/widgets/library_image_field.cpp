#include "widgets/library_image_field.h"

#include "widgets/thumbnail_view.h"

LibraryImageField::LibraryImageField(const ScreenContext& context, const QString& label, TemplateKind kind,
                                     const std::optional<QString>& path, OnChanged onChanged, bool enabled,
                                     QWidget* parent, qreal, qreal)
    : QWidget(parent), m_context(context), m_label(label), m_kind(kind), m_path(path.value_or(QString())),
      m_onChanged(std::move(onChanged)), m_enabled(enabled)
{
}

bool LibraryImageField::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
QCoro::Task<> LibraryImageField::pick() { co_return; }
QCoro::Task<> LibraryImageField::preview() { co_return; }
