#pragma once

#include "models/template_library.h"
#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QList>

#include <QCoroTask>

#include <optional>

class ChoiceChip;
class DialogTitleRow;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class TileGrid;

// The body of the asset picker (`showLibraryAssetPicker`): kind and gender chips, the
// entries of the current kind as a grid of tiles, and the two ways to take a local file.
// Closes its dialog with the chosen file's path.
class LibraryPickerDialog : public CardFrame {
    Q_OBJECT

public:
    LibraryPickerDialog(const ScreenContext& context, TemplateKind kind, QList<TemplateKind> kinds,
                        QWidget* parent = nullptr);
    Q_DISABLE_COPY(LibraryPickerDialog)

    TemplateKind currentKind() const { return m_kind; }
    VoiceGender gender() const { return m_gender; }
    bool isLoading() const { return m_loading; }
    const QList<TemplateItem>& items() const { return m_items; }
    TileGrid* grid() const { return m_grid; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QCoro::Task<> reload();
    QCoro::Task<> importFromDisk(bool store);
    void choose(const QString& path);
    void setKind(TemplateKind kind);
    void setGender(VoiceGender gender);
    void refresh();
    void showItems();

    ScreenContext m_context;
    TemplateKind m_kind;
    QList<TemplateKind> m_kinds;
    VoiceGender m_gender = VoiceGender::female;
    bool m_loading = true;
    QList<TemplateItem> m_items;
    quint64 m_loadGeneration = 0;

    DialogTitleRow* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QList<ChoiceChip*> m_kindChips;
    QWidget* m_genderRow = nullptr;
    ChoiceChip* m_female = nullptr;
    ChoiceChip* m_male = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    TileGrid* m_grid = nullptr;
    QPushButton* m_useLocal = nullptr;
    QPushButton* m_import = nullptr;
};
