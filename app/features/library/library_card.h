#pragma once

#include "models/template_library.h"
#include "widgets/card_frame.h"

#include <QCoroTask>

class ElidedLabel;
class IconButton;
class QMenu;
class ThumbnailView;

// One entry of the library grid: a preview by kind (the text of prompts and notes, a play
// panel for videos, an audio panel for voices, the picture for image kinds) over a row
// with the name, the pin button and the menu of the entry's actions.
class LibraryCard : public CardFrame {
    Q_OBJECT

public:
    // `size` is the card's cell; the preview's picture is decoded for it.
    LibraryCard(const TemplateItem& item, QSize size, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LibraryCard)

    const TemplateItem& item() const { return m_item; }
    // The text shown on a prompt or note card ("（空）" until read and when empty).
    QString previewText() const;
    // The preview area, the part a tap opens.
    QWidget* preview() const { return m_preview; }
    ThumbnailView* thumbnail() const { return m_thumb; }
    IconButton* pinButton() const { return m_pin; }
    IconButton* menuButton() const { return m_menuButton; }
    // The menu's action texts, in order.
    QStringList menuTexts();
    // Runs the menu action of that text (what a click in the open menu does).
    bool triggerMenu(const QString& text);
    // The menu of the entry's actions (made on first use).
    QMenu* menu();

Q_SIGNALS:
    // A tap on the preview: open (text, video) or the image preview; voices do nothing.
    void previewTapped();
    void pinToggled();
    void renameRequested();
    void moveRequested();
    void editRequested();
    void deleteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPreview(QSize size);
    QCoro::Task<> readText();

    TemplateItem m_item;
    QWidget* m_preview = nullptr;
    ElidedLabel* m_text = nullptr;
    ThumbnailView* m_thumb = nullptr;
    IconButton* m_pin = nullptr;
    IconButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
};
