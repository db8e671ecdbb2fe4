// Closing the main window while a page still has unsaved work, and leaving a page because
// the user signed out: what the user typed is on disk, in the history of the user the page
// was opened for.

#include "core/atomic_file.h"
#include "core/pending_writes.h"
#include "engine_view.h"
#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "features/img2img/img2img_screen.h"
#include "features/library/library_card.h"
#include "features/library/library_screen.h"
#include "features/lipsync/lipsync_screen.h"
#include "features/merge/merge_clip_list.h"
#include "features/merge/merge_screen.h"
#include "features/txt2img/txt2img_screen.h"
#include "features/ugc/ugc_materials_card.h"
#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "services/template_library_store.h"
#include "signed_in_app.h"
#include "support/background_work.h"
#include "support/held_file.h"
#include "support/held_pool.h"
#include "support/test_files.h"
#include "../ui/ui_helpers.h"
#include "widgets/captioned_field.h"
#include "widgets/icon_button.h"
#include "widgets/lazy_card_grid.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/thumb_tile.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

const QString kTyped = QStringLiteral("关窗之前刚写的");

}  // namespace

class TestCloseSaves : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::SignedInApp> m_app;

    QString historyFile(const QString& user, const QString& id) const
    {
        return m_app->home().dataRoot() + QStringLiteral("/history/") + user + QLatin1Char('/') + id +
               QStringLiteral(".json");
    }
    std::optional<TaskHistoryItem> stored(const QString& id, const QString& user = QStringLiteral("a@b.c")) const
    {
        const QString path = historyFile(user, id);
        if (!QFile::exists(path)) {
            return std::nullopt;
        }
        return TaskHistoryItem::decode(AtomicFile::read(path));
    }
    QStringList localHistory() const
    {
        return QDir(m_app->home().dataRoot() + QStringLiteral("/history/local")).entryList(QDir::Files);
    }
    // The engine's top-level window, closed as the user closes it (which takes the app's root
    // view with it).
    QWidget* mainWindow() const { return m_app->root()->window(); }

    void typeInto(QWidget* field, const QString& text)
    {
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        uitest::typeText(field, text);
    }

    template <typename Page> Page* open(const QString& location)
    {
        m_app->start(location);
        Page* page = nullptr;
        [&] { QTRY_VERIFY((page = m_app->page<Page>())); }();
        return page;
    }

    // A stored record of the user, for pages opened on a draft.
    QString storeRecord(TaskModule module, Json payload)
    {
        const qint64 now = m_app->clock().nowMs();
        TaskHistoryItem record(TaskHistoryStore::newId(module), module, now, now, QStringLiteral("旧任务"),
                               std::nullopt, std::nullopt, 0, std::move(payload));
        return testing::await(TaskHistoryStore().save(record, QStringLiteral("a@b.c"))).id();
    }
    QString storeDraftWithStep()
    {
        UgcDraft draft;
        draft.id = TaskHistoryStore::newId(TaskModule::ugc);
        draft.productName = QStringLiteral("保温杯");
        UgcDraftStep step;
        step.model = QStringLiteral("veo");
        step.speech = QStringLiteral("口播 1");
        step.visualPrompt = QStringLiteral("画面 1");
        draft.steps.append(step);
        return testing::await(TaskHistoryStore().saveUgc(draft, QStringLiteral("a@b.c"))).id;
    }

    // Opens the page of `what`, makes its change and gives the id it saves under.
    QString openAndEdit(const QString& what)
    {
        if (what == u"txt2img" || what == u"img2img") {
            ImageGenScreen* page = nullptr;
            if (what == u"txt2img") {
                page = open<Txt2ImgScreen>("/txt2img");
            } else {
                // Image-to-image keeps a task once it has a reference image.
                const QString reference = testing::writeImage(m_app->home().path("pictures/ref.png"));
                const QString id = storeRecord(TaskModule::img2img, Json{{"imagePaths", {json::toStd(reference)}}});
                page = open<Img2ImgScreen>("/img2img?draft=" + id);
                [&] { QTRY_VERIFY(!page->isRestoring()); }();
            }
            page->promptField()->editor()->selectAll();
            typeInto(page->promptField()->editor(), kTyped);
            return page->draftId();
        }
        if (what == u"lipsync") {
            auto* page = open<LipsyncScreen>("/lipsync");
            typeInto(page->speechField()->editor(), kTyped);
            return page->draftId();
        }
        if (what == u"merge") {
            const QString first = m_app->home().path("clips/a.mp4");
            const QString second = m_app->home().path("clips/b.mp4");
            testing::writeFile(first, "a");
            testing::writeFile(second, "b");
            const QString id =
                storeRecord(TaskModule::videoMerge, Json{{"videoPaths", {json::toStd(first), json::toStd(second)}}});
            auto* page = open<MergeScreen>("/merge?draft=" + id);
            [&] { QTRY_VERIFY(!page->isRestoring() && page->clipList()->removeButton(1)); }();
            uitest::click(page->clipList()->removeButton(0));
            return id;
        }
        if (what == u"studio") {
            auto* page = open<UgcScreen>("/ugc");
            [&] { QTRY_VERIFY(!page->makingPage() && page->materials()); }();
            typeInto(page->materials()->productName()->field(), kTyped);
            return page->state().draftId();
        }
        if (what == u"studio visual prompt") {
            const QString id = storeDraftWithStep();
            auto* page = open<UgcScreen>("/ugc?draft=" + id);
            [&] {
                QTRY_VERIFY(!page->state().restoring && !page->makingStepCards() && !page->stepCards().isEmpty());
            }();
            uitest::click(page->stepCards().at(0)->promptButton());
            QPlainTextEdit* field = nullptr;
            [&] { QTRY_VERIFY(m_app->dialog() && (field = m_app->dialog()->findChild<QPlainTextEdit*>())); }();
            field->selectAll();
            typeInto(field, kTyped);
            uitest::click(uitest::button(m_app->dialog(), QStringLiteral("保存")));
            [&] { QTRY_COMPARE(page->state().steps.at(0)->visualPrompt, kTyped); }();
            return id;
        }
        return {};
    }

    // Opens a stored task on the page of `what` and makes its change there; gives its id.
    QString openStoredAndEdit(const QString& what)
    {
        if (what == u"txt2img" || what == u"lipsync") {
            const bool text = what == u"txt2img";
            const QString id = text ? storeRecord(TaskModule::txt2img, Json{{"prompt", "旧的画面描述"}})
                                    : storeRecord(TaskModule::lipsync, Json{{"speech", "旧的口播"}});
            QPlainTextEdit* field = nullptr;
            if (text) {
                auto* page = open<Txt2ImgScreen>("/txt2img?draft=" + id);
                [&] { QTRY_VERIFY(!page->isRestoring()); }();
                field = page->promptField()->editor();
            } else {
                auto* page = open<LipsyncScreen>("/lipsync?draft=" + id);
                [&] { QTRY_VERIFY(!page->isRestoring()); }();
                field = page->speechField()->editor();
            }
            field->selectAll();
            typeInto(field, kTyped);
            return id;
        }
        if (what == u"studio") {
            const QString id = storeDraftWithStep();
            auto* page = open<UgcScreen>("/ugc?draft=" + id);
            [&] { QTRY_VERIFY(!page->state().restoring && !page->makingPage() && page->materials()); }();
            // The studio stores a restored draft again once: that save is no part of this.
            [&] { QTRY_VERIFY(!page->state().autosavePending()); }();
            settleWrites();
            QLineEdit* field = page->materials()->productName()->field();
            field->selectAll();
            typeInto(field, kTyped);
            return id;
        }
        return openAndEdit(what);
    }
    // The card of task `id` in the history shown, once it has listed.
    HistoryCard* historyCard(const QString& id) const
    {
        auto* history = m_app->page<HistoryScreen>();
        if (!history || history->isLoading()) {
            return nullptr;
        }
        for (HistoryCard* card : history->shownCards()) {
            if (card->entry().id() == id) {
                return card;
            }
        }
        return nullptr;
    }

    // What the record of `what` holds of the change.
    QString typedIn(const QString& what, const TaskHistoryItem& record) const
    {
        if (what == u"txt2img" || what == u"img2img") {
            return json::optionalText(record.payload(), "prompt").value_or(QString());
        }
        if (what == u"lipsync") {
            return json::optionalText(record.payload(), "speech").value_or(QString());
        }
        if (what == u"merge") {
            const Json* paths = json::member(record.payload(), "videoPaths");
            return paths ? QString::number(paths->size()) : QString();
        }
        const std::optional<UgcDraft> draft = record.asUgc();
        if (!draft) {
            return {};
        }
        return what == u"studio" ? draft->productName : draft->steps.value(0).visualPrompt;
    }
    QString expected(const QString& what) const { return what == u"merge" ? QStringLiteral("1") : kTyped; }

    // Opens the stored task `id` on the page of `what`, gives the page once its restore is done.
    QWidget* openRestored(const QString& what, const QString& id)
    {
        if (what == u"studio") {
            auto* page = open<UgcScreen>("/ugc?draft=" + id);
            [&] { QTRY_VERIFY(!page->state().restoring && !page->makingPage() && page->materials()); }();
            return page;
        }
        auto* page = open<Txt2ImgScreen>("/txt2img?draft=" + id);
        [&] { QTRY_VERIFY(!page->isRestoring()); }();
        return page;
    }
    // What the page of `what` shows of the edit.
    QString shownEdit(const QString& what) const
    {
        if (what == u"studio") {
            auto* page = m_app->page<UgcScreen>();
            return page && page->materials() ? page->materials()->productName()->field()->text() : QString();
        }
        auto* page = m_app->page<Txt2ImgScreen>();
        return page ? page->promptField()->editor()->toPlainText() : QString();
    }
    void replaceShownEdit(const QString& what, const QString& text)
    {
        if (what == u"studio") {
            QLineEdit* field = m_app->page<UgcScreen>()->materials()->productName()->field();
            field->selectAll();
            typeInto(field, text);
            return;
        }
        QPlainTextEdit* field = m_app->page<Txt2ImgScreen>()->promptField()->editor();
        field->selectAll();
        typeInto(field, text);
    }
    QString storedEdit(const QString& what, const QString& id) const
    {
        const std::optional<TaskHistoryItem> record = stored(id);
        return record ? typedIn(what, *record) : QString();
    }
    // The page of `what` once its restore is done, else none.
    QWidget* restoredPage(const QString& what) const
    {
        if (what == u"studio") {
            auto* page = m_app->page<UgcScreen>();
            return page && !page->state().restoring && page->materials() ? page : nullptr;
        }
        auto* page = m_app->page<Txt2ImgScreen>();
        return page && !page->isRestoring() ? page : nullptr;
    }
    // Lets every write under way land and the work it hands back settle.
    void settleWrites()
    {
        QTRY_COMPARE(PendingWrites::instance().underWay(), 0);
        testing::settleBackgroundWork();
    }

    // Empties a field the way the user does: everything selected, then deleted.
    void clear(QWidget* field)
    {
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
    }

    // Whether the page shown still waits to autosave an edit.
    bool autosavePending(const QString& what) const
    {
        if (what == u"txt2img" || what == u"img2img") {
            return m_app->page<ImageGenScreen>()->savePending();
        }
        if (what == u"lipsync") {
            return m_app->page<LipsyncScreen>()->savePending();
        }
        if (what == u"merge") {
            return m_app->page<MergeScreen>()->savePending();
        }
        return m_app->page<UgcScreen>()->state().autosavePending();
    }

    // Opens a stored task of `what` holding one thing to keep and removes it, which leaves
    // the page with nothing to keep; gives the task's id.
    QString openAndRemoveTheLastThing(const QString& what)
    {
        if (what == u"txt2img") {
            const QString id = storeRecord(TaskModule::txt2img, Json{{"prompt", "旧的描述"}});
            auto* page = open<Txt2ImgScreen>("/txt2img?draft=" + id);
            [&] { QTRY_VERIFY(!page->isRestoring()); }();
            clear(page->promptField()->editor());
            return id;
        }
        if (what == u"img2img") {
            const QString reference = testing::writeImage(m_app->home().path("pictures/ref.png"));
            const QString id = storeRecord(TaskModule::img2img, Json{{"imagePaths", {json::toStd(reference)}}});
            auto* page = open<Img2ImgScreen>("/img2img?draft=" + id);
            ThumbTile* tile = nullptr;
            [&] {
                QTRY_VERIFY(!page->isRestoring() && (tile = page->findChild<ThumbTile*>()) && tile->removeButton());
            }();
            uitest::click(tile->removeButton());
            return id;
        }
        if (what == u"lipsync") {
            const QString id = storeRecord(TaskModule::lipsync, Json{{"speech", "旧的口播"}});
            auto* page = open<LipsyncScreen>("/lipsync?draft=" + id);
            [&] { QTRY_VERIFY(!page->isRestoring()); }();
            clear(page->speechField()->editor());
            return id;
        }
        if (what == u"merge") {
            const QString clip = m_app->home().path("clips/a.mp4");
            testing::writeFile(clip, "a");
            const QString id = storeRecord(TaskModule::videoMerge, Json{{"videoPaths", {json::toStd(clip)}}});
            auto* page = open<MergeScreen>("/merge?draft=" + id);
            [&] { QTRY_VERIFY(!page->isRestoring() && page->clipList()->removeButton(0)); }();
            uitest::click(page->clipList()->removeButton(0));
            return id;
        }
        // A new studio's product name, once stored, is its only content.
        auto* page = open<UgcScreen>("/ugc");
        [&] { QTRY_VERIFY(!page->makingPage() && page->materials()); }();
        const QString id = page->state().draftId();
        typeInto(page->materials()->productName()->field(), kTyped);
        [&] { QTRY_VERIFY(stored(id) && stored(id)->asUgc() && stored(id)->asUgc()->productName == kTyped); }();
        [&] { QTRY_VERIFY(!page->state().autosavePending()); }();
        clear(page->materials()->productName()->field());
        return id;
    }

    // What the record of `what` still holds of the thing removed: "" or "0" when nothing.
    static QString leftIn(const QString& what, const TaskHistoryItem& record)
    {
        const Json& payload = record.payload();
        if (what == u"txt2img") {
            return json::textOr(payload, "prompt");
        }
        if (what == u"lipsync") {
            return json::textOr(payload, "speech");
        }
        if (what == u"img2img" || what == u"merge") {
            const Json* list = json::member(payload, what == u"merge" ? "videoPaths" : "imagePaths");
            return list ? QString::number(list->size()) : QString();
        }
        const std::optional<UgcDraft> draft = record.asUgc();
        return draft ? draft->productName : QStringLiteral("?");
    }

    // Opens a new page of `what` and makes an edit that leaves it with nothing to keep.
    QString openNewAndEditToNothing(const QString& what)
    {
        if (what == u"txt2img") {
            auto* page = open<Txt2ImgScreen>("/txt2img");
            clear(page->promptField()->editor());
            return page->draftId();
        }
        if (what == u"img2img") {
            auto* page = open<Img2ImgScreen>("/img2img");
            uitest::click(page->findChild<ChoiceChips*>()->chip(QStringLiteral("16:9")));
            return page->draftId();
        }
        if (what == u"lipsync") {
            auto* page = open<LipsyncScreen>("/lipsync");
            typeInto(page->speechField()->editor(), kTyped);
            clear(page->speechField()->editor());
            return page->draftId();
        }
        auto* page = open<UgcScreen>("/ugc");
        [&] { QTRY_VERIFY(!page->makingPage() && page->materials()); }();
        typeInto(page->materials()->productName()->field(), kTyped);
        clear(page->materials()->productName()->field());
        return page->state().draftId();
    }

private Q_SLOTS:
    void init() { m_app = std::make_unique<testing::SignedInApp>(); }
    void cleanup()
    {
        m_app.reset();
        testing::settleBackgroundWork();
    }

    void closingTheWindowKeepsTheLastEdit_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* what : {"txt2img", "img2img", "lipsync", "merge", "studio", "studio visual prompt"}) {
            QTest::newRow(what) << QString::fromLatin1(what);
        }
    }
    void closingTheWindowKeepsTheLastEdit()
    {
        QFETCH(QString, what);
        const QString id = openAndEdit(what);
        QVERIFY(!id.isEmpty());
        // Within the autosave's wait: only the save on close can keep the edit.
        QWidget* window = mainWindow();
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        // No event loop after the close: the program would be ending here.
        const std::optional<TaskHistoryItem> record = stored(id);
        QVERIFY(record);
        QCOMPARE(typedIn(what, *record), expected(what));
        QVERIFY(localHistory().isEmpty());
    }

    // Leaving a page straight for the history, whose listing meets a file the disk is slow
    // to give, and then quitting: the leaving save is not held up by that listing, so the
    // close wait sees it land.
    void leavingForTheHistoryThenQuittingKeepsTheLastEdit_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* what : {"txt2img", "img2img", "lipsync", "merge", "studio"}) {
            QTest::newRow(what) << QString::fromLatin1(what);
        }
    }
    void leavingForTheHistoryThenQuittingKeepsTheLastEdit()
    {
        QFETCH(QString, what);
        const QString slowId = storeRecord(TaskModule::txt2img, Json{{"prompt", "另一个任务"}});
        const QString id = openStoredAndEdit(what);
        QVERIFY(!id.isEmpty());
        // The history's folder is listed while that file is a plain one; then it turns slow.
        testing::HeldPool pool;
        QVERIFY(pool.isHeld());
        m_app->app().router().go(QStringLiteral("/history"));
        pool.release();
        QThreadPool::globalInstance()->waitForDone();
        testing::HeldFile slow(historyFile(QStringLiteral("a@b.c"), slowId));
        QVERIFY(slow.isHeld());
        QTRY_VERIFY(slow.readerWaiting());
        QVERIFY(mainWindow()->close());
        // No event loop after the close: the program would be ending here.
        const std::optional<TaskHistoryItem> record = stored(id);
        QVERIFY(record);
        QCOMPARE(typedIn(what, *record), expected(what));
    }

    // The history opened right after leaving a page lists the task as the leaving save
    // wrote it, a task saved for the first time included.
    void theHistoryOpenedOnLeavingShowsTheLeavingSave_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("stored");
        QTest::newRow("txt2img, stored task") << "txt2img" << true;
        QTest::newRow("txt2img, new task") << "txt2img" << false;
        QTest::newRow("lipsync, stored task") << "lipsync" << true;
        QTest::newRow("studio, stored task") << "studio" << true;
        QTest::newRow("studio, new task") << "studio" << false;
    }
    void theHistoryOpenedOnLeavingShowsTheLeavingSave()
    {
        QFETCH(QString, what);
        QFETCH(bool, stored);
        const QString id = stored ? openStoredAndEdit(what) : openAndEdit(what);
        QVERIFY(!id.isEmpty());
        QVERIFY(autosavePending(what));
        m_app->app().router().go(QStringLiteral("/history"));
        QTRY_VERIFY(m_app->page<HistoryScreen>() && !m_app->page<HistoryScreen>()->isLoading());
        HistoryCard* card = historyCard(id);
        QVERIFY2(card, "the task is not listed");
        QCOMPARE(typedIn(what, *card->entry().record), expected(what));
        m_app->screenshot(QStringLiteral("history-after-leaving-") + what + (stored ? "-stored" : "-new"));
    }

    // Leaving within the autosave's wait after removing the last thing the task held: the
    // save on close writes the removal over the stored record.
    void closingRightAfterARemovalKeepsTheRemoval_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("left");
        QTest::newRow("txt2img, prompt cleared") << "txt2img"
                                                 << "";
        QTest::newRow("img2img, last reference removed") << "img2img"
                                                         << "0";
        QTest::newRow("lipsync, speech cleared") << "lipsync"
                                                 << "";
        QTest::newRow("merge, last clip removed") << "merge"
                                                  << "0";
        QTest::newRow("studio, product name cleared") << "studio"
                                                      << "";
    }
    void closingRightAfterARemovalKeepsTheRemoval()
    {
        QFETCH(QString, what);
        QFETCH(QString, left);
        const QString id = openAndRemoveTheLastThing(what);
        QVERIFY(!id.isEmpty());
        QVERIFY(autosavePending(what));
        QWidget* window = mainWindow();
        QVERIFY(window->close());
        const std::optional<TaskHistoryItem> record = stored(id);
        QVERIFY(record);
        QCOMPARE(leftIn(what, *record), left);
    }

    // The same on a new page that never held anything: nothing is written.
    void closingANewPageRightAfterAnEditWritesNothing_data()
    {
        QTest::addColumn<QString>("what");
        for (const char* what : {"txt2img", "img2img", "lipsync", "studio"}) {
            QTest::newRow(what) << QString::fromLatin1(what);
        }
    }
    void closingANewPageRightAfterAnEditWritesNothing()
    {
        QFETCH(QString, what);
        const QString id = openNewAndEditToNothing(what);
        QVERIFY(!id.isEmpty());
        QVERIFY(autosavePending(what));
        QVERIFY(mainWindow()->close());
        testing::settleBackgroundWork();
        QVERIFY(!stored(id));
        QCOMPARE(QDir(m_app->home().dataRoot() + QStringLiteral("/history/a@b.c")).entryList(QDir::Files),
                 QStringList());
        QVERIFY(localHistory().isEmpty());
    }

    void closingTheWindowCompletesTheLibraryChange()
    {
        const QString picture = testing::writeImage(m_app->home().path("pictures/m.png"));
        const TemplateItem item =
            testing::await(TemplateLibraryStore::instance().importFile(TemplateKind::model, picture, "模特"));
        auto* page = open<LibraryScreen>("/library");
        QTRY_VERIFY(!page->isLoading() && !page->cards().isEmpty() &&
                    !(page->findChild<LazyCardGrid*>() && page->findChild<LazyCardGrid*>()->isFilling()));
        uitest::click(page->cards().first()->pinButton());
        QVERIFY(mainWindow()->close());
        const std::optional<Json> index =
            json::parse(AtomicFile::read(m_app->home().dataRoot() + QStringLiteral("/library/index.json")));
        QVERIFY(index && index->is_array() && index->size() == 1);
        QCOMPARE(json::toQString((*index)[0].value("id", std::string())), item.id);
        QVERIFY((*index)[0].value("pinnedAt", qint64(0)) > 0);
    }

    void closingWithNothingUnderWayEndsAtOnce()
    {
        m_app->start(QStringLiteral("/"));
        QTRY_VERIFY(m_app->app().shell());
        testing::settleBackgroundWork();
        bool servedEvents = false;
        QWidget* window = mainWindow();
        QTimer::singleShot(0, window, [&servedEvents] { servedEvents = true; });
        QVERIFY(window->close());
        // Nothing was waited for: not one turn of the event loop ran inside the close.
        QVERIFY(!servedEvents);
        QVERIFY(!window->isVisible());
        QTRY_VERIFY(servedEvents);
    }

    // The page is left and the task opened again while the save made at leaving is still
    // held on the disk (the history lists it only once that save has landed, so it is opened
    // by the address the history's card opens): the second page restores what the save
    // wrote, and neither its autosave nor its own leaving writes the older state back.
    void reopeningBeforeTheLeavingSaveLandsKeepsTheEdit_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("studio") << QStringLiteral("studio");
        QTest::newRow("text-to-image") << QStringLiteral("txt2img");
    }
    void reopeningBeforeTheLeavingSaveLandsKeepsTheEdit()
    {
        QFETCH(QString, what);
        const QString id = what == u"studio" ? storeDraftWithStep()
                                             : storeRecord(TaskModule::txt2img, Json{{"prompt", "旧的画面描述"}});
        const QString file = historyFile(QStringLiteral("a@b.c"), id);
        QPointer<QWidget> first = openRestored(what, id);
        QVERIFY(first);
        // The studio stores a restored draft again once: that save is no part of this.
        if (what == u"studio") {
            QTRY_VERIFY(!m_app->page<UgcScreen>()->state().autosavePending());
        }
        settleWrites();
        const QByteArray before = testing::readFile(file);
        // Held before the edit: whichever save of it comes first (the autosave or the one at
        // leaving) waits inside its read of the stored file.
        testing::HeldFile held(file);
        QVERIFY(held.isHeld());
        replaceShownEdit(what, kTyped);
        // Left for the workbench first, so the save is the one reader held in the file.
        m_app->app().router().go(QStringLiteral("/"));
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(held.readerWaiting());
        // Everyone else finds the file as it was until the held save lands.
        held.standAside(before);
        QCOMPARE(PendingWrites::instance().underWay(), 1);

        const QString route = what == u"studio" ? QStringLiteral("/ugc") : QStringLiteral("/txt2img");
        m_app->app().router().go(route + QStringLiteral("?draft=") + id);
        QTRY_VERIFY(what == u"studio" ? qobject_cast<QWidget*>(m_app->page<UgcScreen>())
                                      : qobject_cast<QWidget*>(m_app->page<Txt2ImgScreen>()));
        // The page's read of the task queues behind the held save, or, if it did not wait
        // for it, the page shows what it read.
        const QString turnsKey = QDir(TaskHistoryStore::historyDir(QStringLiteral("a@b.c"))).filePath(id + ".json");
        QVERIFY(QTest::qWaitFor([&] { return PendingWrites::instance().turnsOf(turnsKey) == 2 || restoredPage(what); },
                                10000));
        testing::settleBackgroundWorkBeside(1);
        QVERIFY2(!restoredPage(what), "the page restored the task before the save it waits for landed");
        QCOMPARE(PendingWrites::instance().underWay(), 1);
        held.release(before);
        QTRY_VERIFY(restoredPage(what));
        QPointer<QWidget> second = restoredPage(what);
        QCOMPARE(shownEdit(what), kTyped);
        if (what == u"studio") {
            QTRY_VERIFY(!m_app->page<UgcScreen>()->state().autosavePending());
        }
        settleWrites();
        m_app->screenshot(QStringLiteral("reopened-before-save-landed-") + what);
        // The second page's autosave (the studio's) has run: the file still has the edit.
        QCOMPARE(storedEdit(what, id), kTyped);
        QCOMPARE(shownEdit(what), kTyped);

        m_app->app().router().go(QStringLiteral("/history"));
        QTRY_VERIFY(second.isNull());
        settleWrites();
        QCOMPARE(storedEdit(what, id), kTyped);
    }

    // The close waits for every write under way, not only until one of them ends: two saves
    // held in their reads are let go one after the other from inside the close.
    void closingWaitsForEveryWriteUnderWay()
    {
        m_app->start(QStringLiteral("/"));
        QTRY_VERIFY(m_app->app().shell());
        const QStringList ids{storeRecord(TaskModule::txt2img, Json{{"prompt", "旧一"}}),
                              storeRecord(TaskModule::txt2img, Json{{"prompt", "旧二"}})};
        QList<QByteArray> before;
        std::vector<std::unique_ptr<testing::HeldFile>> held;
        std::vector<QCoro::Task<TaskHistoryItem>> saves;
        for (const QString& id : ids) {
            const QString file = historyFile(QStringLiteral("a@b.c"), id);
            before.append(testing::readFile(file));
            held.push_back(std::make_unique<testing::HeldFile>(file));
            QVERIFY(held.back()->isHeld());
            const qint64 now = m_app->clock().nowMs();
            TaskHistoryItem record(id, TaskModule::txt2img, now, now, QStringLiteral("旧任务"), std::nullopt,
                                   std::nullopt, 0, Json{{"prompt", json::toStd(kTyped)}});
            saves.push_back(TaskHistoryStore().save(std::move(record), QStringLiteral("a@b.c")));
        }
        QTRY_VERIFY(held[0]->readerWaiting() && held[1]->readerWaiting());
        QCOMPARE(PendingWrites::instance().underWay(), 2);

        bool firstLandedInTheWait = false;
        QTimer step;
        step.setInterval(1);
        connect(&step, &QTimer::timeout, &step, [&] {
            if (held[0]->isHeld()) {
                held[0]->release(before[0]);
            } else if (PendingWrites::instance().underWay() == 1) {
                firstLandedInTheWait = true;
                held[1]->release(before[1]);
                step.stop();
            }
        });
        step.start();
        QVERIFY(mainWindow()->close());
        step.stop();
        QVERIFY(firstLandedInTheWait);
        // No event loop after the close: the program would be ending here.
        for (const QString& id : ids) {
            QCOMPARE(typedIn(QStringLiteral("txt2img"), *stored(id)), kTyped);
        }
    }

    void leavingSavesUnderTheUserOfThePage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("signOut");
        for (const char* what : {"txt2img", "studio"}) {
            QTest::addRow("%s, sign-out", what) << QString::fromLatin1(what) << true;
            QTest::addRow("%s, failed refresh", what) << QString::fromLatin1(what) << false;
        }
    }
    void leavingSavesUnderTheUserOfThePage()
    {
        QFETCH(QString, what);
        QFETCH(bool, signOut);
        const QString id = openAndEdit(what);
        QVERIFY(!id.isEmpty());
        AuthUserNotifier& auth = m_app->container().read(authUserProvider);
        if (signOut) {
            testing::await(auth.logout());
        } else {
            m_app->server().on("GET", "/api/v1/auth/me", testing::FakeAnswer::json(Json{{"ok", false}}, 500));
            testing::await(auth.refresh());
        }
        QVERIFY(!auth.state());
        QTRY_COMPARE(m_app->location(), QStringLiteral("/login"));
        QTRY_VERIFY(stored(id) && typedIn(what, *stored(id)) == expected(what));
        testing::settleBackgroundWork();
        QCOMPARE(localHistory(), QStringList());
    }
};

QTEST_MAIN(TestCloseSaves)
#include "test_close_saves.moc"
