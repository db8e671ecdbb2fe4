/*
 * Works out which library kinds to offer for a file, asks the user for kind and name, and imports
 * the file. savePathToLibrary runs its steps in sequence: check the file, ask the gender for a
 * voice, show the save dialog, import. A cancelled dialog or a vanished host before the import
 * ends it with no item.
 */
#include "widgets/save_to_library.h"

#include "services/template_library_store.h"
#include "widgets/library_dialogs.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/save_to_library_dialog.h"
#include "widgets/screen_context.h"
#include "core/failures.h"

#include <QFileInfo>
#include <QPointer>

namespace {

// The allowed kinds in order without repeats, `kind` in front when they lack it.
QList<TemplateKind> offeredKinds(TemplateKind kind, const QList<TemplateKind>& allowedKinds)
{
    // A kind that is already listed keeps its place. For kind voice, the list scene, model, scene
    // becomes voice, scene, model.
    QList<TemplateKind> kinds;
    for (TemplateKind allowed : allowedKinds) {
        if (!kinds.contains(allowed)) {
            kinds.append(allowed);
        }
    }
    if (!kinds.contains(kind)) {
        kinds.prepend(kind);
    }
    return kinds;
}

}  // namespace

QList<TemplateKind> pickerKindsFor(TemplateKind kind, const QList<TemplateKind>& allowedKinds)
{
    if (allowedKinds.isEmpty()) {
        return {kind};
    }
    return offeredKinds(kind, allowedKinds);
}

QList<TemplateKind> saveKindsFor(TemplateKind kind, const QList<TemplateKind>& allowedKinds)
{
    // The caller's list wins; the four image kinds are only the default for an image.
    if (!allowedKinds.isEmpty()) {
        return offeredKinds(kind, allowedKinds);
    }
    if (TemplateKindX::isImage(kind)) {
        return {TemplateKind::assetImage, TemplateKind::scene, TemplateKind::model, TemplateKind::fusion};
    }
    return {kind};
}

QCoro::Task<std::optional<TemplateItem>> savePathToLibrary(const ScreenContext& context, QString suggestedName,
                                                           TemplateKind kind, QString path,
                                                           QList<TemplateKind> allowedKinds)
{
    // The coroutine outlives the call's first suspension, when the caller's context may be gone,
    // so it keeps a copy.
    const ScreenContext ctx = context;
    Q_ASSERT(ctx.host);
    // The calling screen may close while a dialog is open; notices then stay unshown.
    QPointer<QWidget> host(ctx.host);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        showNotice(ctx, QStringLiteral("文件不存在，无法入库"));
        co_return std::nullopt;
    }
    const QList<TemplateKind> kinds = saveKindsFor(kind, allowedKinds);
    std::optional<VoiceGender> gender;
    if (kind == TemplateKind::voice) {
        gender = co_await LibraryDialogs::askVoiceGender(ctx, false);
        if (!gender || !host) {
            co_return std::nullopt;
        }
    }
    auto* dialog = new OverlayDialog(ctx.host);
    auto* box = new SaveToLibraryDialog(kinds, kind, suggestedName);
    dialog->setBox(box, 420, 40, 0.9);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // An invalid value means the dialog closed without a choice, so choiceOf is reached only with
    // an answer.
    if (!value.isValid() || !host) {
        co_return std::nullopt;
    }
    const auto choice = SaveToLibraryDialog::choiceOf(value);
    const QString trimmed = choice.name.trimmed();
    // A blank name falls back to the label of the chosen kind, which may differ from the suggested
    // one.
    const QString name = trimmed.isEmpty() ? TemplateKindX::itemLabel(choice.kind) : trimmed;
    try {
        // The gender was asked for the suggested kind; if the user switched from voice to another
        // kind, it is dropped.
        const TemplateItem item = co_await TemplateLibraryStore::instance().importFile(
            choice.kind, path, name, choice.kind == TemplateKind::voice ? gender : std::nullopt);
        if (host) {
            showNotice(ctx,
                       QStringLiteral("已存入") + TemplateKindX::label(choice.kind) + QStringLiteral("：") + item.name);
        }
        // The item is returned even when the host has gone by now; only the notice is left out.
        co_return item;
    } catch (const std::exception& failure) {
        if (host) {
            showNotice(ctx, QStringLiteral("保存失败：") + failureMessage(failure));
        }
    }
    // A failed import returns the same empty result as a cancelled one; only the notice tells them
    // apart.
    co_return std::nullopt;
}
