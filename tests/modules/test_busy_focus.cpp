// Every button that disables itself while its work runs, pressed as a user presses it on
// the pages hosted as in the app: the keyboard stays with the button (on its card while the
// button is disabled, on the button again once it is not) and the page does not scroll,
// when the work starts, when it fails and when it ends.

#include "features/auth/login_screen.h"
#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "features/img2video/video_gen_screen.h"
#include "features/library/library_card.h"
#include "features/library/library_screen.h"
#include "features/lipsync/lipsync_screen.h"
#include "features/merge/merge_screen.h"
#include "features/tryon/tryon_screen.h"
#include "features/ugc/ugc_locale_variant_editor.h"
#include "features/ugc/ugc_locale_variants_card.h"
#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_studio_state.h"
#include "features/img2video/video_result_card.h"
#include "widgets/module_screen/result_card.h"
#include "widgets/video_preview_dialog.h"
#include "widgets/range_slider.h"
#include "support/fake_video_player.h"
#include "support/fake_video_player_service.h"
#include "module_test_host.h"
#include "services/task_history_store.h"
#include "services/template_library_store.h"
#include "services/ugc_history_store.h"
#include "support/test_files.h"
#include "ugc/studio_drafts.h"
#include "ugc/ugc_studio_cloud.h"
#include "utils/ffmpeg_bin.h"
#include "widgets/captioned_text_box.h"
#include "widgets/choice_chip.h"
#include "widgets/module_screen/image_gen_screen.h"
#include "widgets/overlay_dialog.h"

#include "../ui/ui_helpers.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using modtest::FakeAnswer;
using modtest::ModuleTestHost;
using ugctest::StudioCloud;

namespace {

constexpr int kWorkMs = 800;

Json submitAnswer() { return Json{{"ok", true}, {"job", {{"id", "j1"}, {"status", "queued"}}}}; }
Json doneJob(Json result)
{
    return Json{{"ok", true}, {"job", {{"id", "j1"}, {"status", "completed"}, {"result", result}}}};
}

void writeRecord(ModuleTestHost& host, const QString& id, const char* module, Json payload)
{
    Json record{{"id", json::toStd(id)}, {"module", module},   {"createdAt", 1}, {"updatedAt", 2},
                {"title", "旧标题"},     {"summary", nullptr}, {"pinnedAt", 0}};
    for (auto& [key, value] : payload.items()) {
        record[key] = value;
    }
    testing::writeFile(host.historyFile(id), json::dumpPretty(record));
}

QScrollArea* scrollAreaOf(QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            return scroll;
        }
    }
    return nullptr;
}

QString describe(const QWidget* widget)
{
    if (!widget) {
        return QStringLiteral("nothing");
    }
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    } else if (!widget->accessibleName().isEmpty()) {
        text += QStringLiteral(" \"") + widget->accessibleName() + QLatin1Char('"');
    }
    return text;
}

}  // namespace

class TestBusyFocus;
// Opens a page, scripts its work (answered kWorkMs late, or failing) and gives the button.
using OpenRow = std::function<QAbstractButton*(TestBusyFocus&)>;
Q_DECLARE_METATYPE(OpenRow)
// A page of cards, the card (its result) and the button of it to press, how to answer the
// dialog that opens, and where the keyboard is to be once the cards are made again.
struct CardRow {
    std::function<QWidget*(TestBusyFocus&)> open;
    QString key;
    QString control;
    std::function<bool(TestBusyFocus&)> answer;
    QString focusKey;
    QString focusText;   // empty: the control pressed; "*": any control of the card
    bool remade = true;  // the screen makes the card anew (else it keeps the card)
};
Q_DECLARE_METATYPE(CardRow)

class TestBusyFocus : public QObject {
    Q_OBJECT

public:
    std::unique_ptr<ModuleTestHost> m_host;
    std::unique_ptr<QTemporaryDir> m_media;
    std::unique_ptr<StudioCloud> m_cloud;

    ModuleTestHost& host() { return *m_host; }
    StudioCloud& cloud() { return *m_cloud; }

    // A stored studio draft of `steps` steps with scripts and first frames (and, with
    // `videos`, a step video each and a voice sample), opened once restored.
    UgcScreen* studio(int steps, bool videos)
    {
        UgcDraft draft = ugctest::studioDraft(host(), cloud(), steps, videos);
        if (videos) {
            draft.voiceLocalPath = host().file("voice.m4a");
            QFile::copy(cloud().clip(), *draft.voiceLocalPath);
        }
        testing::await(UgcHistoryStore().save(draft, QStringLiteral("a@b.c")));
        auto* screen = host().openAt<UgcScreen>(QStringLiteral("/ugc"), draft.id);
        if (!screen || !QTest::qWaitFor(
                           [screen] {
                               return !screen->makingPage() && !screen->state().restoring &&
                                      !screen->makingStepCards() && screen->variantsCard();
                           },
                           5000)) {
            return nullptr;
        }
        cloud().delaySubmits(kWorkMs);
        return screen;
    }
    // The studio with the variant "zh" ticked and, with `scripted`, its speeches written.
    UgcLocaleVariantsCard* variants(bool scripted)
    {
        UgcScreen* screen = studio(3, true);
        auto* card = screen ? qobject_cast<UgcLocaleVariantsCard*>(screen->variantsCard()) : nullptr;
        if (!card || !QTest::qWaitFor([card] { return card->isVisible() && card->chip("zh"); })) {
            return nullptr;
        }
        uitest::click(card->chip("zh"));
        if (scripted) {
            cloud().delaySubmits(0);
            uitest::click(card->scriptsButton());
            if (!QTest::qWaitFor([screen] { return !screen->state().aiBusy(); }, 10000)) {
                return nullptr;
            }
            cloud().delaySubmits(kWorkMs);
        }
        return card;
    }

    // An image-to-image task with one reference, its job answered late; with `fails` its
    // upload fails.
    QAbstractButton* img2img(bool fails)
    {
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        writeRecord(host(), id, "img2img", Json{{"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
        host().server().on("POST", "/api/v1/upload/image",
                           fails ? FakeAnswer::json(Json{{"detail", "upload refused"}}, 500).delayed(kWorkMs)
                                 : FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up1.png"}}));
        host().server().on("POST", "/api/v1/ai/img2img", FakeAnswer::json(submitAnswer()).delayed(kWorkMs));
        host().server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(doneJob({{"image_url", "/media/out.png"}})));
        host().serveImage("/media/out.png", host().makePng("out.png"));
        return startOf(host().openAt<ImageGenScreen>(QStringLiteral("/img2img"), id));
    }
    QAbstractButton* img2video(bool fails)
    {
        const QString id = TaskHistoryStore::newId(TaskModule::img2video);
        writeRecord(host(), id, "img2video",
                    Json{{"model", "sora"}, {"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
        host().server().on("POST", "/api/v1/upload/image",
                           fails ? FakeAnswer::json(Json{{"detail", "upload refused"}}, 500).delayed(kWorkMs)
                                 : FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up1.png"}}));
        host().server().on("POST", "/api/v1/ai/img2video", FakeAnswer::json(submitAnswer()).delayed(kWorkMs));
        host().server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(doneJob({{"video_url", "/media/out.mp4"}})));
        host().server().on("GET", "/media/out.mp4", FakeAnswer::file(cloud().clip(), "video/mp4"));
        return startOf(host().openAt<VideoGenScreen>(QStringLiteral("/img2video"), id));
    }
    QAbstractButton* seedance()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::img2videoSeedance);
        writeRecord(
            host(), id, "img2videoSeedance",
            Json{{"prompt", "@Image1 镜头推进"}, {"imagePaths", json::fromStringList({host().makePng("ref.png")})}});
        host().server().on("POST", "/api/v1/upload/image",
                           FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up1.png"}}));
        host().server().on("POST", "/api/v1/ai/img2video/seedance", FakeAnswer::json(submitAnswer()).delayed(kWorkMs));
        host().server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(doneJob({{"video_url", "/media/out.mp4"}})));
        host().server().on("GET", "/media/out.mp4", FakeAnswer::file(cloud().clip(), "video/mp4"));
        return startOf(host().openAt<VideoGenScreen>(QStringLiteral("/img2video-seedance"), id));
    }
    // A try-on task with both pictures; its submit answered late.
    QAbstractButton* tryon()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::tryon);
        writeRecord(host(), id, "tryon",
                    Json{{"modelLocalPath", json::toStd(host().makePng("model.png"))},
                         {"garmentLocalPath", json::toStd(host().makePng("garment.png"))}});
        host().server().on("POST", "/api/v1/upload/image",
                           FakeAnswer::json(Json{{"ok", true}, {"url", "/media/up1.png"}}));
        host().server().on("POST", "/api/v1/ai/tryon", FakeAnswer::json(submitAnswer()).delayed(kWorkMs));
        host().server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(doneJob({{"image_url", "/media/out.png"}})));
        host().serveImage("/media/out.png", host().makePng("out.png"));
        auto* page = host().openAt<TryonScreen>(QStringLiteral("/tryon"), id);
        if (!page || !QTest::qWaitFor([page] { return page->modelPath() && page->garmentPath(); })) {
            return nullptr;
        }
        return uitest::button(page, QStringLiteral("开始试衣"));
    }
    QAbstractButton* txt2img()
    {
        host().server().on("POST", "/api/v1/ai/txt2img", FakeAnswer::json(submitAnswer()).delayed(kWorkMs));
        host().server().on("GET", "/api/v1/ai/jobs/j1", FakeAnswer::json(doneJob({{"image_url", "/media/out.png"}})));
        host().serveImage("/media/out.png", host().makePng("out.png"));
        return startOf(host().openAt<ImageGenScreen>(QStringLiteral("/txt2img")), false);
    }
    // A lip-sync task with its video, voice and speech, its dub answered late.
    QAbstractButton* lipsync()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::lipsync);
        const QString video = host().file("face.mp4");
        const QString voice = host().file("voice.m4a");
        QFile::copy(cloud().clip(), video);
        QFile::copy(cloud().clip(), voice);
        writeRecord(
            host(), id, "lipsync",
            Json{{"videoLocalPath", json::toStd(video)}, {"voiceLocalPath", json::toStd(voice)}, {"speech", "大家好"}});
        cloud().delaySubmits(kWorkMs);
        return startWhenRestored(host().openAt<LipsyncScreen>(QStringLiteral("/lipsync"), id),
                                 QStringLiteral("开始对口型"));
    }
    // A merge task of two clips: the work is the local ffmpeg run.
    QAbstractButton* merge()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::videoMerge);
        QStringList clips;
        for (const char* name : {"a.mp4", "b.mp4"}) {
            clips << host().file(QString::fromLatin1(name));
            QFile::copy(cloud().clip(), clips.last());
        }
        writeRecord(host(), id, "videoMerge", Json{{"videoPaths", json::fromStringList(clips)}});
        return startWhenRestored(host().openAt<MergeScreen>(QStringLiteral("/merge"), id), QStringLiteral("开始合并"));
    }
    template <typename Screen> QAbstractButton* startWhenRestored(Screen* page, const QString& text)
    {
        if (!page || !QTest::qWaitFor([page] { return !page->isRestoring(); })) {
            return nullptr;
        }
        return uitest::button(page, text);
    }

    // The update check of the About dialog (a dialog's own busy button), answered late.
    QAbstractButton* updateCheck()
    {
        host().server().on("GET", "/api/v1/site/app/update",
                           FakeAnswer::json(Json{{"update_available", false}}).delayed(kWorkMs));
        QAbstractButton* about = uitest::button(host().root(), QStringLiteral("关于"));
        if (!about) {
            return nullptr;
        }
        uitest::click(about);
        QAbstractButton* check = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (check = uitest::button(host().root(), QStringLiteral("检查更新"))) != nullptr; })) {
            qWarning("the About dialog did not show its check button");
        }
        return check;
    }

    // The billing dialog, its body taller than the dialog (so it scrolls), listed at once;
    // from then on its listing and a recharge request are answered late. Gives the button
    // with that text.
    QAbstractButton* billing(const char* text)
    {
        Json movements = Json::array();
        for (int i = 0; i < 12; ++i) {
            movements.push_back(Json{{"amount", i - 3}, {"note", "流水 " + std::to_string(i)}});
        }
        const Json requests = Json::array({Json{{"credits_requested", 100}, {"status", "pending"}}});
        const Json wallet{{"credits", 12}, {"recharge_hint", "转账后填写参考号，审核通过后到账。"}};
        const auto serve = [&](int late) {
            host().server().on("GET", "/api/v1/billing/wallet", FakeAnswer::json(wallet).delayed(late));
            host().server().on("GET", "/api/v1/billing/transactions",
                               FakeAnswer::json(Json{{"items", movements}}).delayed(late));
            host().server().on("GET", "/api/v1/billing/recharge-requests",
                               FakeAnswer::json(Json{{"items", requests}}).delayed(late));
        };
        serve(0);
        host().server().on("POST", "/api/v1/billing/recharge-requests",
                           FakeAnswer::json(Json{{"ok", true}}).delayed(kWorkMs));
        QAbstractButton* opener = uitest::button(host().root(), QStringLiteral("充值"));
        if (!opener) {
            return nullptr;
        }
        uitest::click(opener);
        QAbstractButton* button = nullptr;
        if (!QTest::qWaitFor([&] {
                return uitest::hasText(host().root(), QStringLiteral("当前算力：12.0")) &&
                       (button = uitest::button(host().root(), QString::fromUtf8(text))) && button->isEnabled();
            })) {
            qWarning("the billing dialog did not list");
            return nullptr;
        }
        serve(kWorkMs);
        return button;
    }

    // The sign-in page after a sign-out, with a sign-in that the server refuses late.
    QAbstractButton* signIn()
    {
        host().server().on("POST", "/api/v1/auth/logout", FakeAnswer::json(Json{{"ok", true}}));
        host().server().on("POST", "/api/v1/auth/login",
                           FakeAnswer::json(Json{{"detail", "invalid credentials"}}, 401).delayed(kWorkMs));
        testing::await(host().container().read(authUserProvider).logout());
        QWidget* page = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (page = qobject_cast<LoginScreen*>(host().hosted().app().currentPage())); })) {
            return nullptr;
        }
        for (QLineEdit* field : page->findChildren<QLineEdit*>()) {
            field->setText(QStringLiteral("a@b.c"));
        }
        return uitest::button(page, QStringLiteral("登录"));
    }

    // A page of three results (ids "r-1" to "r-3", newest first), restored from a record.
    QWidget* videoResults(bool seedance)
    {
        const char* module = seedance ? "img2videoSeedance" : "img2video";
        const QString id = TaskHistoryStore::newId(seedance ? TaskModule::img2videoSeedance : TaskModule::img2video);
        Json results = Json::array();
        for (int i = 1; i <= 3; ++i) {
            const QString clip = host().file(QStringLiteral("result-%1.mp4").arg(i));
            QFile::copy(cloud().clip(), clip);
            results.push_back(Json{{"id", "r-" + std::to_string(i)},
                                   {"model", "veo"},
                                   {"duration", 8},
                                   {"createdAt", 10 - i},
                                   {"localVideoPath", json::toStd(clip)},
                                   {"prompt", "镜头 " + std::to_string(i)},
                                   {"remark", ""}});
        }
        writeRecord(host(), id, module, Json{{"model", "veo"}, {"results", results}});
        auto* page = host().openAt<VideoGenScreen>(
            seedance ? QStringLiteral("/img2video-seedance") : QStringLiteral("/img2video"), id);
        if (!page || !QTest::qWaitFor([page] { return page->findChildren<VideoResultCard*>().size() == 3; })) {
            return nullptr;
        }
        return page;
    }
    QWidget* imageResults()
    {
        const QString id = TaskHistoryStore::newId(TaskModule::img2img);
        Json results = Json::array();
        for (int i = 1; i <= 3; ++i) {
            results.push_back(Json{{"id", "r-" + std::to_string(i)},
                                   {"createdAt", 10 - i},
                                   {"localPath", json::toStd(host().makePng(QStringLiteral("out-%1.png").arg(i)))},
                                   {"prompt", "画面 " + std::to_string(i)}});
        }
        writeRecord(host(), id, "img2img",
                    Json{{"imagePaths", json::fromStringList({host().makePng("ref.png")})}, {"results", results}});
        auto* page = host().openAt<ImageGenScreen>(QStringLiteral("/img2img"), id);
        if (!page || !QTest::qWaitFor([page] { return page->findChildren<ResultCard*>().size() == 3; })) {
            return nullptr;
        }
        return page;
    }
    // The library's model tab with twelve entries (three rows of cards).
    QWidget* library()
    {
        for (int i = 1; i <= 12; ++i) {
            const QString png = host().makePng(QStringLiteral("model-%1.png").arg(i));
            testing::await(TemplateLibraryStore::instance().importFile(TemplateKind::model, png,
                                                                       QStringLiteral("模特 %1").arg(i)));
        }
        auto* page = host().openAt<LibraryScreen>(QStringLiteral("/library"));
        if (!page || !QTest::qWaitFor([page] { return page->cards().size() == 12; })) {
            return nullptr;
        }
        return page;
    }
    // The history with twelve records, newest first: a page of eight cards.
    QWidget* history()
    {
        for (int i = 1; i <= 12; ++i) {
            const QString id = TaskHistoryStore::newId(TaskModule::img2img);
            writeRecord(host(), id, "img2img",
                        Json{{"updatedAt", 1000 + i}, {"title", json::toStd(QStringLiteral("任务 %1").arg(i))}});
        }
        auto* page = host().openAt<HistoryScreen>(QStringLiteral("/history"));
        if (!page || !QTest::qWaitFor([page] { return !page->isLoading() && page->shownCards().size() == 8; })) {
            return nullptr;
        }
        return page;
    }
    // The history has listed its records again after a change, `count` of them.
    bool historyShown(qsizetype count)
    {
        auto* screen = qobject_cast<HistoryScreen*>(host().hosted().app().currentPage());
        return screen && QTest::qWaitFor([screen, count] {
                   return !screen->isLoading() && screen->records().size() == count &&
                          screen->shownCards().constFirst()->entry().isPinned() == (count == 12);
               });
    }
    // The key of a card given by its place: "#2" is the third card of the page in reading
    // order; any other key stands for itself.
    static QString cardAt(QWidget* page, const QString& key)
    {
        if (!key.startsWith(QLatin1Char('#'))) {
            return key;
        }
        const int at = key.mid(1).toInt();
        if (auto* history = qobject_cast<HistoryScreen*>(page)) {
            return at < history->shownCards().size() ? history->shownCards().at(at)->entry().id() : QString();
        }
        auto* screen = qobject_cast<LibraryScreen*>(page);
        return screen && at < screen->cards().size() ? screen->cards().at(at)->item().id : QString();
    }
    // Picks `text` from the menu of the card around the focused menu button.
    bool chooseFromMenu(const QString& text)
    {
        QWidget* focused = host().root()->window()->focusWidget();
        for (QWidget* w = focused; w; w = w->parentWidget()) {
            if (auto* card = qobject_cast<LibraryCard*>(w)) {
                return card->triggerMenu(text);
            }
        }
        return false;
    }
    // Names the entry anew in the rename dialog and saves with Enter.
    bool renameTo(const QString& name)
    {
        QLineEdit* field = nullptr;
        if (!QTest::qWaitFor([&] { return shownDialog() && (field = shownDialog()->findChild<QLineEdit*>()); }) ||
            !QTest::qWaitFor([field] { return field->hasFocus(); })) {
            return false;
        }
        field->selectAll();
        uitest::typeText(field, name);
        QTest::keyClick(field, Qt::Key_Return);
        return QTest::qWaitFor([this] { return !shownDialog(); });
    }
    // The library has read its list again and made the cards in view.
    bool libraryShown()
    {
        auto* screen = qobject_cast<LibraryScreen*>(host().hosted().app().currentPage());
        return screen && QTest::qWaitFor([screen] { return screen->cards().size() >= 11; });
    }

    // The button with `text` of the shown card of `key` on `page`.
    static QAbstractButton* cardButton(QWidget* page, const QString& key, const QString& text)
    {
        for (QWidget* card : page->findChildren<QWidget*>()) {
            const bool isCard = qobject_cast<VideoResultCard*>(card) || qobject_cast<ResultCard*>(card) ||
                                qobject_cast<UgcStepCard*>(card) || qobject_cast<LibraryCard*>(card) ||
                                qobject_cast<HistoryCard*>(card);
            if (isCard && card->isVisible() && cardKeyOf(card) == key) {
                return uitest::button(card, text);
            }
        }
        return nullptr;
    }
    // The result that the card around `widget` shows; empty outside cards.
    static QString cardKeyOf(const QWidget* widget)
    {
        for (const QWidget* w = widget; w; w = w->parentWidget()) {
            if (const auto* video = qobject_cast<const VideoResultCard*>(w)) {
                return video->resultId();
            }
            if (const auto* image = qobject_cast<const ResultCard*>(w)) {
                return image->resultId();
            }
            if (const auto* entry = qobject_cast<const LibraryCard*>(w)) {
                return entry->item().id;
            }
            if (const auto* record = qobject_cast<const HistoryCard*>(w)) {
                return record->entry().id();
            }
            // A step by its speech (each step of the stored draft has its own).
            if (const auto* step = qobject_cast<const UgcStepCard*>(w)) {
                return step->speechBox()->text();
            }
        }
        return QString();
    }
    // The open dialog on top, none when no dialog shows.
    OverlayDialog* shownDialog()
    {
        OverlayDialog* shown = nullptr;
        for (OverlayDialog* d : host().root()->findChildren<OverlayDialog*>()) {
            if (d->isVisible()) {
                shown = d;
            }
        }
        return shown;
    }
    // Answers the dialog the button opened: types a remark and saves it.
    bool saveRemark()
    {
        OverlayDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = shownDialog()) && dialog->findChild<QPlainTextEdit*>(); })) {
            return false;
        }
        auto* field = dialog->findChild<QPlainTextEdit*>();
        if (!QTest::qWaitFor([field] { return field->hasFocus(); })) {
            return false;
        }
        uitest::typeText(field, QStringLiteral("微笑版"));
        uitest::click(uitest::button(dialog, QStringLiteral("保存")));
        return QTest::qWaitFor([this] { return !shownDialog(); });
    }
    // Confirms the dialog with its button `text` ("删除").
    bool confirm(const QString& text)
    {
        QAbstractButton* yes = nullptr;
        if (!QTest::qWaitFor([&] { return shownDialog() && (yes = uitest::button(shownDialog(), text)); })) {
            return false;
        }
        uitest::click(yes);
        return QTest::qWaitFor([this] { return !shownDialog(); });
    }
    // The studio has made its page and cards after a change.
    bool studioSettled()
    {
        auto* screen = qobject_cast<UgcScreen*>(host().hosted().app().currentPage());
        return screen && QTest::qWaitFor([screen] {
                   return !screen->makingPage() && !screen->makingStepCards() && !screen->state().aiBusy();
               });
    }
    // Trims the previewed clip to its second half and confirms it.
    bool trim()
    {
        VideoPreviewDialog* preview = nullptr;
        if (!QTest::qWaitFor([&] {
                preview = host().root()->findChild<VideoPreviewDialog*>();
                return preview && preview->isReady();
            })) {
            return false;
        }
        preview->rangeSlider()->dragThumbTo(true, 300);
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        if (!confirm(QStringLiteral("确认裁剪"))) {
            return false;
        }
        return QTest::qWaitFor([this] { return !host().root()->findChild<VideoPreviewDialog*>(); }, 20000);
    }

    // The page's start button, once the page shows its restored record.
    template <typename Screen> QAbstractButton* startOf(Screen* page, bool restored = true)
    {
        if (!page || (restored && !QTest::qWaitFor([page] {
                          return page->status() == std::optional<QString>(QStringLiteral("已从历史恢复"));
                      }))) {
            return nullptr;
        }
        return uitest::button(page, QStringLiteral("开始生成"));
    }

    void screenshot(const QString& name)
    {
        QTest::qWait(300);
        QVERIFY(host().hosted().save(QStringLiteral(CORVANTA_SCREENSHOT_DIR), name));
    }

private Q_SLOTS:
    void init()
    {
        m_host = std::make_unique<ModuleTestHost>();
        QVERIFY(m_host->ready());
        m_media = std::make_unique<QTemporaryDir>();
        m_cloud = std::make_unique<StudioCloud>(host().server(), m_media->path(), QStringLiteral("a@b.c"));
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    }
    void cleanup()
    {
        m_host->close();
        QTest::qWait(50);
        m_host.reset();
        m_cloud.reset();
        m_media.reset();
        FfmpegBin::overrideProgramDirForTesting(QString());
    }

    void busyButtonKeepsTheKeyboardAndThePage_data()
    {
        QTest::addColumn<OpenRow>("open");
        const auto stepButton = [](int steps, bool videos, int index, QPushButton* (UgcStepCard::*button)() const) {
            return OpenRow([=](TestBusyFocus& t) -> QAbstractButton* {
                UgcScreen* screen = t.studio(steps, videos);
                return screen ? (screen->stepCards().at(index)->*button)() : nullptr;
            });
        };
        QTest::newRow("studio-step1-video") << stepButton(3, false, 0, &UgcStepCard::videoButton);
        QTest::newRow("studio-step2-first-frame") << stepButton(3, false, 1, &UgcStepCard::frameButton);
        QTest::newRow("studio-step3-dub") << stepButton(3, true, 2, &UgcStepCard::dubButton);
        const auto toolbar = [](bool videos, const char* text) {
            return OpenRow([=](TestBusyFocus& t) -> QAbstractButton* {
                UgcScreen* screen = t.studio(3, videos);
                return screen ? screen->toolbarButton(QString::fromUtf8(text)) : nullptr;
            });
        };
        QTest::newRow("studio-scripts") << toolbar(false, "生成段落脚本");
        QTest::newRow("studio-merge") << toolbar(true, "合并成片");
        QTest::newRow("variants-scripts") << OpenRow([](TestBusyFocus& t) -> QAbstractButton* {
            UgcLocaleVariantsCard* card = t.variants(false);
            return card ? card->scriptsButton() : nullptr;
        });
        QTest::newRow("variants-dub-and-merge") << OpenRow([](TestBusyFocus& t) -> QAbstractButton* {
            UgcLocaleVariantsCard* card = t.variants(true);
            return card ? card->dubButton() : nullptr;
        });
        QTest::newRow("variant-step-dub") << OpenRow([](TestBusyFocus& t) -> QAbstractButton* {
            UgcLocaleVariantsCard* card = t.variants(true);
            UgcLocaleVariantEditor* editor = card ? card->editor("zh") : nullptr;
            return editor ? editor->dubButton(0) : nullptr;
        });
        QTest::newRow("img2img-ends") << OpenRow([](TestBusyFocus& t) { return t.img2img(false); });
        QTest::newRow("img2img-fails") << OpenRow([](TestBusyFocus& t) { return t.img2img(true); });
        QTest::newRow("img2video-ends") << OpenRow([](TestBusyFocus& t) { return t.img2video(false); });
        QTest::newRow("img2video-fails") << OpenRow([](TestBusyFocus& t) { return t.img2video(true); });
        QTest::newRow("seedance-ends") << OpenRow([](TestBusyFocus& t) { return t.seedance(); });
        QTest::newRow("tryon-ends") << OpenRow([](TestBusyFocus& t) { return t.tryon(); });
        QTest::newRow("txt2img-ends") << OpenRow([](TestBusyFocus& t) { return t.txt2img(); });
        QTest::newRow("lipsync-ends") << OpenRow([](TestBusyFocus& t) { return t.lipsync(); });
        QTest::newRow("merge-ends") << OpenRow([](TestBusyFocus& t) { return t.merge(); });
        QTest::newRow("about-update-check") << OpenRow([](TestBusyFocus& t) { return t.updateCheck(); });
        // Buttons in a dialog whose body scrolls: its reload must not throw it to the top.
        QTest::newRow("billing-refresh") << OpenRow([](TestBusyFocus& t) { return t.billing("刷新"); });
        QTest::newRow("billing-submit") << OpenRow([](TestBusyFocus& t) { return t.billing("提交申请"); });
        QTest::newRow("sign-in-fails") << OpenRow([](TestBusyFocus& t) { return t.signIn(); });
    }
    void busyButtonKeepsTheKeyboardAndThePage()
    {
        QFETCH(OpenRow, open);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QWidget* window = host().root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<QAbstractButton> button = open(*this);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        // The button in view, the page scrolled away from its top where it can be.
        QScrollArea* scroll = scrollAreaOf(button);
        // (Once laid out: a card made in this turn gets its place from a layout pass to come,
        // and a page made in parts lays out again: seen in view twice, a screenshot apart.)
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(QTest::qWaitFor([&] {
                if (scroll) {
                    scroll->ensureWidgetVisible(button, 0, scroll->viewport()->height() / 3);
                }
                return !button->visibleRegion().isEmpty();
            }));
            screenshot(QStringLiteral("busy-focus-") + row + QStringLiteral("-before"));
        }
        QScrollBar* bar = scroll ? scroll->verticalScrollBar() : nullptr;
        const int scrolled = bar ? bar->value() : 0;
        // A page that gets shorter meanwhile (a banner gone before the error line comes)
        // holds its scroll where it can: no lower than its end.
        auto lowestEnd = std::make_shared<int>(bar ? bar->maximum() : 0);
        if (bar) {
            connect(bar, &QScrollBar::rangeChanged, button,
                    [lowestEnd](int, int end) { *lowestEnd = qMin(*lowestEnd, end); });
        }

        uitest::click(button);
        QVERIFY(button);
        QTRY_VERIFY(!button->isEnabled());
        QWidget* focused = window->focusWidget();
        QVERIFY2(focused && (focused == button || focused->isAncestorOf(button)), qPrintable(describe(focused)));
        if (bar) {
            QCOMPARE(bar->value(), qMin(scrolled, *lowestEnd));
        }
        // The user still sees where the keyboard is: the button stays in view, waiting.
        screenshot(QStringLiteral("busy-focus-") + row + QStringLiteral("-busy"));
        QVERIFY2(!button->visibleRegion().isEmpty(), "the busy button went out of view");

        // ... and all the while the work runs (a body hidden for a moment, then shown again,
        // would have thrown the keyboard out of sight meanwhile).
        auto outOfView = std::make_shared<int>(0);
        QTimer watch;
        connect(&watch, &QTimer::timeout, button, [button, outOfView] {
            if (!button->isEnabled() && button->visibleRegion().isEmpty()) {
                ++*outOfView;
            }
        });
        watch.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(button && button->isEnabled(), 30000);
        watch.stop();
        QCOMPARE(*outOfView, 0);
        QCOMPARE(describe(window->focusWidget()), describe(button));
        QCOMPARE(window->focusWidget(), button.data());
        if (bar) {
            QCOMPARE(bar->value(), qMin(scrolled, *lowestEnd));
        }
        QVERIFY2(!button->visibleRegion().isEmpty(), "the button went out of view");
        screenshot(QStringLiteral("busy-focus-") + row + QStringLiteral("-after"));
    }

    // A card's own dialog ends and the screen makes its cards again: the keyboard goes to the
    // same control of the card that shows the same result (or, when that result is gone, of
    // the nearest card), and the page stays where it was.
    void rebuiltCardKeepsTheKeyboard_data()
    {
        QTest::addColumn<CardRow>("row");
        const auto video = [](bool seedance) {
            return std::function<QWidget*(TestBusyFocus&)>(
                [seedance](TestBusyFocus& t) { return t.videoResults(seedance); });
        };
        const auto image = std::function<QWidget*(TestBusyFocus&)>([](TestBusyFocus& t) { return t.imageResults(); });
        const auto remark = [](TestBusyFocus& t) { return t.saveRemark(); };
        const auto trim = [](TestBusyFocus& t) { return t.trim(); };
        const auto remove = [](TestBusyFocus& t) { return t.confirm(QStringLiteral("删除")); };
        QTest::newRow("img2video-remark") << CardRow{video(false), "r-2", "备注", remark, "r-2", "改备注"};
        QTest::newRow("img2video-trim") << CardRow{video(false), "r-2", "预览", trim, "r-2", "预览"};
        QTest::newRow("img2video-delete") << CardRow{video(false), "r-2", "删除", remove, "r-3", "删除"};
        QTest::newRow("img2video-delete-last") << CardRow{video(false), "r-3", "删除", remove, "r-2", "删除"};
        QTest::newRow("seedance-trim") << CardRow{video(true), "r-2", "预览", trim, "r-2", "预览"};
        QTest::newRow("seedance-delete") << CardRow{video(true), "r-2", "删除", remove, "r-3", "删除"};
        QTest::newRow("img2img-delete") << CardRow{image, "r-2", "删除", remove, "r-3", "删除"};
        const auto studio = std::function<QWidget*(TestBusyFocus&)>([](TestBusyFocus& t) { return t.studio(3, true); });
        const auto settled = [](TestBusyFocus& t) { return t.studioSettled(); };
        QTest::newRow("studio-visual-prompt")
            << CardRow{studio,
                       "口播 2",
                       "查看视觉 Prompt",
                       [](TestBusyFocus& t) { return t.saveRemark() && t.studioSettled(); },
                       "口播 2",
                       "查看视觉 Prompt",
                       false};
        QTest::newRow("studio-delete") << CardRow{studio, "口播 2", "删除", settled, "口播 3", ""};
        const auto library = std::function<QWidget*(TestBusyFocus&)>([](TestBusyFocus& t) { return t.library(); });
        // The menu button has the keyboard; the action is picked from its menu.
        QTest::newRow("library-pin") << CardRow{
            library, "#2", "置顶", [](TestBusyFocus& t) { return t.libraryShown(); }, "=", "取消置顶"};
        QTest::newRow("library-rename") << CardRow{library,
                                                   "#2",
                                                   "更多",
                                                   [](TestBusyFocus& t) {
                                                       return t.chooseFromMenu(QStringLiteral("重命名")) &&
                                                              t.renameTo(QStringLiteral("新名字")) && t.libraryShown();
                                                   },
                                                   "=",
                                                   ""};
        QTest::newRow("library-delete") << CardRow{library,
                                                   "#2",
                                                   "更多",
                                                   [](TestBusyFocus& t) {
                                                       return t.chooseFromMenu(QStringLiteral("删除")) &&
                                                              t.confirm(QStringLiteral("删除")) && t.libraryShown();
                                                   },
                                                   ">",
                                                   ""};
        // The history keeps its cards and gives them other records: a pinned record goes to
        // the top, the records after a deleted one move up.
        const auto history = std::function<QWidget*(TestBusyFocus&)>([](TestBusyFocus& t) { return t.history(); });
        QTest::newRow("history-pin") << CardRow{
            history, "#2", "置顶", [](TestBusyFocus& t) { return t.historyShown(12); }, "=", "取消置顶", false};
        QTest::newRow("history-delete") << CardRow{
            history, "#2",
            "删除",  [](TestBusyFocus& t) {
                                                       return t.confirm(QStringLiteral("删除")) && t.historyShown(11); },
            ">",     "",
            false};
        // Its 删除 is above the view once the page has got shorter: a control of it in view.
        QTest::newRow("studio-delete-last") << CardRow{studio, "口播 3", "删除", settled, "口播 2", "*"};
    }
    void rebuiltCardKeepsTheKeyboard()
    {
        QFETCH(CardRow, row);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        testing::FakeVideoPlayerService players;
        players.prepare = [](testing::FakeVideoPlayer& player) { player.duration = 1000; };
        QWidget* window = host().root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* page = row.open(*this);
        QVERIFY(page);
        const QString key = cardAt(page, row.key);
        const QString next = row.key.startsWith(QLatin1Char('#'))
                                 ? cardAt(page, QStringLiteral("#%1").arg(row.key.mid(1).toInt() + 1))
                                 : QString();
        QPointer<QAbstractButton> control;
        QTRY_VERIFY((control = cardButton(page, key, row.control)) && control->isEnabled());
        QScrollArea* scroll = scrollAreaOf(control);
        QVERIFY(scroll);
        // In view, once the page has its final layout (the restored page lays out its cards
        // over a few turns): seen in view twice, a screenshot apart.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(QTest::qWaitFor([&] {
                scroll->ensureWidgetVisible(control, 0, scroll->viewport()->height() / 3);
                return !control->visibleRegion().isEmpty();
            }));
            screenshot(QStringLiteral("rebuilt-card-") + tag + QStringLiteral("-before"));
        }
        QScrollBar* bar = scroll->verticalScrollBar();
        const int scrolled = bar->value();
        auto lowestEnd = std::make_shared<int>(bar->maximum());
        connect(bar, &QScrollBar::rangeChanged, page,
                [lowestEnd](int, int end) { *lowestEnd = qMin(*lowestEnd, end); });

        // A keyboard user's press: Tab has brought the keyboard there, Space presses it.
        control->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(window->focusWidget(), control.data());
        QTest::keyClick(control, Qt::Key_Space);
        QVERIFY(row.answer(*this));
        // The cards are made anew: the control pressed is gone.
        if (row.remade) {
            QTRY_VERIFY(!control);
        }
        // "=": the card pressed; ">": the card after it.
        const QString focusKey = row.focusKey == QLatin1String("=")   ? key
                                 : row.focusKey == QLatin1String(">") ? next
                                                                      : row.focusKey;
        QTRY_VERIFY2(cardKeyOf(window->focusWidget()) == focusKey, qPrintable(describe(window->focusWidget())));
        QWidget* focused = window->focusWidget();
        const auto* button = qobject_cast<QAbstractButton*>(focused);
        QVERIFY2(button, qPrintable(describe(focused)));
        if (row.focusText != QLatin1String("*")) {
            QCOMPARE(button->text().isEmpty() ? button->toolTip() : button->text(),
                     row.focusText.isEmpty() ? row.control : row.focusText);
        }
        // (Once laid out: the new cards get their places from a layout pass to come.)
        QTRY_VERIFY(!focused->visibleRegion().isEmpty());
        QCOMPARE(bar->value(), qMin(scrolled, *lowestEnd));
        screenshot(QStringLiteral("rebuilt-card-") + tag + QStringLiteral("-after"));
        if (row.focusText == QLatin1String("*")) {
            return;
        }
        // The keyboard is really there: Space presses it (it opens its dialog, or its card goes
        // or, kept, shows another record).
        QPointer<QWidget> pressed(focused);
        QTest::keyClick(focused, Qt::Key_Space);
        QTRY_VERIFY(shownDialog() || host().root()->findChild<VideoPreviewDialog*>() ||
                    QApplication::activePopupWidget() || !pressed || !pressed->isVisible() ||
                    cardKeyOf(pressed) != focusKey);
        if (QWidget* menu = QApplication::activePopupWidget()) {
            menu->close();
        }
    }

    // The user puts the keyboard elsewhere while the work runs (a click into a field): when
    // the work ends it stays there, it does not jump back to the button.
    void keyboardMovedDuringTheWorkStaysThere_data()
    {
        QTest::addColumn<OpenRow>("open");
        QTest::newRow("txt2img") << OpenRow([](TestBusyFocus& t) { return t.txt2img(); });
        QTest::newRow("img2video-fails") << OpenRow([](TestBusyFocus& t) { return t.img2video(true); });
        QTest::newRow("billing-refresh") << OpenRow([](TestBusyFocus& t) { return t.billing("刷新"); });
    }
    void keyboardMovedDuringTheWorkStaysThere()
    {
        QFETCH(OpenRow, open);
        QWidget* window = host().root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<QAbstractButton> button = open(*this);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->isEnabled());
        // A field beside the button: in its dialog, else on its page.
        QWidget* around = OverlayDialog::of(button);
        around = around ? around : host().hosted().app().currentPage();
        QWidget* field = nullptr;
        for (QWidget* w : around->findChildren<QWidget*>()) {
            if ((qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) && w->isVisible() && w->isEnabled()) {
                field = w;
                break;
            }
        }
        QVERIFY(field);
        if (QScrollArea* scroll = scrollAreaOf(button)) {
            scroll->ensureWidgetVisible(button);
        }
        uitest::click(button);
        QTRY_VERIFY(button && !button->isEnabled());
        if (QScrollArea* scroll = scrollAreaOf(field)) {
            scroll->ensureWidgetVisible(field);
        }
        uitest::click(field);
        QTRY_COMPARE(window->focusWidget(), field);
        QTRY_VERIFY_WITH_TIMEOUT(button && button->isEnabled(), 30000);
        host().settleAnswers();
        QTest::qWait(0);
        QCOMPARE(describe(window->focusWidget()), describe(field));
        QCOMPARE(window->focusWidget(), field);
    }

    // A dialog that the work itself opens (the update check's offer) takes the keyboard;
    // closed, it gives the keyboard back, and it ends on the button that started the work.
    void dialogOfTheWorkGivesTheKeyboardBackToTheButton()
    {
        QWidget* window = host().root()->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QPointer<QAbstractButton> check = updateCheck();
        QVERIFY(check);
        host().server().on(
            "GET", "/api/v1/site/app/update",
            FakeAnswer::json(Json{{"update_available", true}, {"latest", "1.2.0"}, {"url", "/dl/c.exe"}}));
        uitest::click(check);
        QTRY_VERIFY(uitest::hasText(host().root(), QStringLiteral("发现新版本 1.2.0")));
        QTRY_VERIFY(window->focusWidget() && !check->isAncestorOf(window->focusWidget()) &&
                    !check->parentWidget()->isAncestorOf(window->focusWidget()));
        QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(check && check->isEnabled());
        QTRY_COMPARE(window->focusWidget(), static_cast<QWidget*>(check.data()));
    }
};

QTEST_MAIN(TestBusyFocus)
#include "test_busy_focus.moc"
