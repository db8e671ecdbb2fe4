#pragma once

#include "features/img2video/video_gen_screen.h"
#include "models/gen_result.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/prompt_field.h"

// The part of the two video screens that stands on their own draft and result types: the
// result list kept in the draft, the result of a run made from the inputs kept at its
// submit, and the record written from and read into the draft and the shot description.
template <typename Draft, typename Result> class VideoListScreen : public VideoGenScreen {
protected:
    using VideoGenScreen::VideoGenScreen;

    // What a screen keeps beyond the shot description when it writes or reads its record.
    virtual void writeExtras(Draft&) const {}
    virtual void readExtras() {}

    // The run's result (the inputs of m_run with the outcome) at the top of the list, at
    // full progress; the screen sets its final status.
    void prependResult(const Outcome& outcome)
    {
        Result result = m_run;
        result.createdAt = now();
        result.id = GenResult::newId(result.createdAt);
        result.videoUrl = outcome.videoUrl;
        result.localVideoPath = outcome.localPath;
        result.note = outcome.note;
        m_state.results.prepend(result);
        m_progress = 1.0;
    }

    TaskHistoryItem buildRecord() const override
    {
        Draft current = m_state;
        current.prompt = m_prompt->text();
        writeExtras(current);
        current.status = m_status;
        return draft().record(current.title(), current.statusLine(), current.summary(), current.payload());
    }

    void applyRecord(const TaskHistoryItem& record) override
    {
        m_state.prompt = m_prompt->text();
        m_state.restore(record.payload(), record.statusLine(), now());
        m_prompt->setText(m_state.prompt);
        readExtras();
        m_status = m_state.status;
    }

    void setResultPath(const QString& id, const QString& path) override
    {
        for (Result& result : m_state.results) {
            if (result.id == id) {
                result.localVideoPath = path;
            }
        }
    }

    void removeResult(const QString& id) override
    {
        m_state.results.removeIf([&id](const Result& result) { return result.id == id; });
    }

    int resultCount() const override { return int(m_state.results.size()); }

    Draft m_state;
    // The inputs of the run under way, for its result.
    Result m_run;
    PromptField* m_prompt = nullptr;
};
