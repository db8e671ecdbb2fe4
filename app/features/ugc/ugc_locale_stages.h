#pragma once

#include "models/ugc_draft.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

class UgcStudioState;

// The spoken script in other languages: for each ticked language a script of its own,
// checked by the user, then every step video dubbed again with it and the dubs joined into
// that language's film, one language and one job after another. Also the dub of one
// variant step, the merge of one language, the speech edits and the preview write-back.
// Every variant lives in the state's `locales`.
class UgcLocaleStages {
public:
    static constexpr qint64 kDubWaitMs = 1200 * 1000;
    static constexpr qint64 kScriptWaitMs = 2400 * 1000;
    static constexpr int kScriptPauseMs = 600;
    static constexpr int kDubPauseMs = 800;

    explicit UgcLocaleStages(UgcStudioState& state) : m_state(state) {}
    Q_DISABLE_COPY(UgcLocaleStages)

    // Loop ①: the scripts of the ticked languages.
    QCoro::Task<> generateSelectedScripts();
    // Loop ②: dubbing and film of the ticked languages.
    QCoro::Task<> dubAndMergeSelected();
    // One variant step dubbed again. With `trackBusy` (the editor's button) it shows its own
    // busy key, texts and failures and does nothing while AI work runs; without it (inside
    // loop ②) failures go to the caller.
    QCoro::Task<> dubOneStep(QString code, int index, bool trackBusy = true);
    // The editor's merge of one language; nothing while AI work runs.
    QCoro::Task<> mergeFilm(QString code);
    // Every edit of a variant speech field.
    void onSpeechChanged(const QString& code, int index, const QString& text);
    // The previewed file `previewed` now is `path` (the shown file, then the trimmed one):
    // every variant's step dubs (or, with `film`, films) that held either point at `path`.
    void writeBackPreview(const QString& previewed, const QString& path, bool film);
    // Ticks or unticks a language of the card; nothing while AI work runs.
    void toggleLocale(const QString& code);

    // The ticked codes normalised, without the base language and repeats, in ticking order.
    QStringList targets() const;
    // At least one target and one step, and every target's speeches are filled.
    bool selectedHaveScripts() const;
    // At least one step, and every step has a local video or a video address.
    bool hasBaseVideosReady() const;
    // Every base speech is non-blank.
    bool baseSpeechesFilled() const;
    bool isStepDubBusy(const QString& code, int index) const;

    static QString stepKey(const QString& code, int index);
    // "silence" for Chinese and English (the voice is cloned), "cut_off" for the rest.
    static QString syncMode(const QString& code);
    // The local dub of step `index` exists.
    static bool hasLocalDub(const UgcLocaleVariant& variant, int index);
    // At least one step, and every step has an existing local dub.
    static bool allLocalDubs(const UgcLocaleVariant& variant, int stepCount);

private:
    struct LoopTexts;
    // Runs the script (or, with `dub`, the dub and merge) of each code in order; a failed
    // language is marked and the loop goes on, unless the cloud throttles.
    QCoro::Task<> runLanguageLoop(LoopTexts texts, QStringList codes, bool dub);
    // The languages of a loop in turn, under the loop's busy flag.
    QCoro::Task<> eachLanguage(LoopTexts texts, QStringList codes, bool dub);
    QCoro::Task<> scriptOne(QString code);
    QCoro::Task<> dubAndMergeOne(QString code);
    QCoro::Task<> mergeOne(QString code);
    // The variant of `code`, added to `locales` when absent.
    UgcLocaleVariant& variant(const QString& code);
    int stepCount() const;

    UgcStudioState& m_state;
};
