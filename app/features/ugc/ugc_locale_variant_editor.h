#pragma once

#include "widgets/screen_context.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class LocalPathLine;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class UgcMediaThumb;
class UgcStudioState;

// The editor of one language variant on the variants card: its label and status (or its
// error), the merge button once every step has a local dub, one speech field per step with
// its dub button, dub preview and path, and the film with its preview and path.
class UgcLocaleVariantEditor : public QWidget {
    Q_OBJECT

public:
    // Shows `path` in the preview titled `title`; `writeBack` stores a new path for it.
    using PreviewVideo =
        std::function<void(QString path, QString title, std::function<void(const QString&)> writeBack)>;

    UgcLocaleVariantEditor(const ScreenContext& context, UgcStudioState& state, const QString& code,
                           PreviewVideo previewVideo, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcLocaleVariantEditor)

    const QString& code() const { return m_code; }
    // Applies the variant as the state holds it now (its lists brought to the step count).
    void refresh();

    // What it shows (tests).
    QString statusText() const;
    QPlainTextEdit* speechField(int index) const;
    QPushButton* dubButton(int index) const;
    QPushButton* mergeButton() const { return m_merge; }
    // The film's thumbnail, null while there is no film.
    UgcMediaThumb* filmThumb() const;

private:
    struct Row {
        QWidget* box = nullptr;
        QLabel* caption = nullptr;
        QPlainTextEdit* field = nullptr;
        QString identity;
        QPushButton* dub = nullptr;
        QPushButton* preview = nullptr;
        QWidget* pathHolder = nullptr;
        LocalPathLine* path = nullptr;
        QString shownPath;
    };

    void addRow();
    void applyRow(int index, const QString& speech, const std::optional<QString>& dub, int revision, bool busy);
    void applyFilm(const std::optional<QString>& film, bool hasFilm);
    void preview(const QString& path, const QString& title, bool film);
    static void showPath(const ScreenContext& context, QWidget* holder, LocalPathLine*& line, QString& shown,
                         const QString& path);

    ScreenContext m_context;
    UgcStudioState& m_state;
    QString m_code;
    PreviewVideo m_preview;
    bool m_applying = false;

    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_merge = nullptr;
    QWidget* m_rowsBox = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QList<Row> m_rowWidgets;
    QWidget* m_film = nullptr;
    UgcMediaThumb* m_poster = nullptr;
    QWidget* m_filmPathHolder = nullptr;
    LocalPathLine* m_filmPath = nullptr;
    QString m_filmShownPath;
};
