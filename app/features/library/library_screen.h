#pragma once

#include "models/template_library.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class ChoiceChipRow;
class LazyCardGrid;
class LibraryCard;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

// "/library": the template library one kind per tab, with add, preview, edit, rename,
// move between kinds, pin and delete. Every change goes through the one store and is
// followed by a fresh listing; cards are made only as they come into view.
class LibraryScreen : public QWidget {
    Q_OBJECT

public:
    explicit LibraryScreen(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LibraryScreen)

    // The tabs' kinds, in tab order.
    static const QList<TemplateKind>& tabKinds();
    TemplateKind kind() const;
    bool isLoading() const { return m_loading; }
    VoiceGender genderFilter() const { return m_gender; }
    const QList<TemplateItem>& entries() const { return m_entries; }
    // The cards made so far, in grid order.
    QList<LibraryCard*> cards() const;
    LibraryCard* cardOf(const QString& id) const;
    QTabBar* tabBar() const { return m_tabs; }
    QPushButton* addButton() const { return m_add; }

Q_SIGNALS:
    // A listing finished and the view shows it.
    void shown();

private:
    QCoro::Task<> reload();
    void refresh();
    void start(QCoro::Task<> task);
    QWidget* makeCard(int index, QWidget* parent);

    // Awaits a change of the store, then lists again; a failure shows `failurePrefix` and its
    // message as the notice (nothing when the prefix is empty) and keeps the list.
    QCoro::Task<> changeThenReload(QCoro::Task<> change, QString failurePrefix);
    QCoro::Task<> add();
    QCoro::Task<> editTextItem(TemplateKind kind, std::optional<TemplateItem> existing);
    QCoro::Task<> previewTextItem(TemplateItem item);
    QCoro::Task<> previewVideo(TemplateItem item);
    QCoro::Task<> previewImage(TemplateItem item);
    QCoro::Task<> togglePin(TemplateItem item);
    QCoro::Task<> remove(TemplateItem item);
    QCoro::Task<> rename(TemplateItem item);
    QCoro::Task<> move(TemplateItem item);

    ScreenContext m_context;
    bool m_loading = true;
    VoiceGender m_gender = VoiceGender::female;
    std::optional<TemplateKind> m_gridKind;  // the tab the grid shows
    QList<TemplateItem> m_entries;
    quint64 m_generation = 0;

    QPushButton* m_add = nullptr;
    QTabBar* m_tabs = nullptr;
    ChoiceChipRow* m_genderChips = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_empty = nullptr;
    LazyCardGrid* m_grid = nullptr;
};
