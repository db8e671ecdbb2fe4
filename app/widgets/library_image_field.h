#pragma once

#include "models/template_library.h"
#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class ThumbnailView;

// The image slot of a module page filled from the template library: the label, a
// 110 x 140 slot showing the image (crop to fill) with a "预览" badge and, when enabled, a
// clear badge; empty, it reads "从" + the kind's label + "选择". A tap opens the asset picker.
// Keeps no state: the screen owns the path and builds the field anew after each change.
// A pick is reported while the field's parent widget still exists (the field itself may
// have been rebuilt meanwhile).
class LibraryImageField : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(std::optional<QString>)>;

    LibraryImageField(const ScreenContext& context, const QString& label, TemplateKind kind,
                      const std::optional<QString>& path, OnChanged onChanged, bool enabled, QWidget* parent = nullptr,
                      qreal height = 140, qreal width = 110);
    Q_DISABLE_COPY(LibraryImageField)

    // A file exists at the path (tested when the field was built).
    bool hasFile() const { return m_hasFile; }
    QWidget* slot() const { return m_slot; }
    ThumbnailView* thumbnail() const { return m_thumb; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> pick();
    QCoro::Task<> preview();

    ScreenContext m_context;
    QString m_label;
    TemplateKind m_kind;
    QString m_path;
    OnChanged m_onChanged;
    bool m_enabled;
    bool m_hasFile = false;
    QWidget* m_slot = nullptr;
    ThumbnailView* m_thumb = nullptr;
};
