#include "widgets/save_to_library.h"

QCoro::Task<std::optional<TemplateItem>> savePathToLibrary(const ScreenContext&, QString, TemplateKind, QString,
                                                           QList<TemplateKind>)
{
    co_return std::nullopt;
}

QList<TemplateKind> saveKindsFor(TemplateKind kind, const QList<TemplateKind>&) { return {kind}; }
QList<TemplateKind> pickerKindsFor(TemplateKind kind, const QList<TemplateKind>&) { return {kind}; }
