#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace testing {

// One user step of a sequence with its arguments, drawn from a seed.
struct UserStep {
    enum class Act {
        openPage,   // page: a (module index)
        type,       // text appended to the page's main field
        replace,    // the field's text replaced
        clear,      // the field emptied
        removeOne,  // a reference or clip removed (img2img, merge)
        addStep,    // a step added (studio)
        run,        // a job started; a: its end (finish, finish with a failed download, fail, still run)
        preview,    // a result without its file previewed; a: 0 answered at once, else held until step b
        goHistory,
        goLibrary,
        goHome,
        reopen,     // history card a
        duplicate,  // history card a
        remove,     // history card a
        libraryAdd,
        libraryMove,    // library card a
        libraryRename,  // library card a
        libraryDelete,  // library card a
        signOutIn,
        restart,  // the window closed through its close wait, the app started again
        fault,    // the disk: a target (task ordinal; -1 the library index, -2 history card d's task,
                  // -3 the page's task), b kind, c ms or step
        wait,     // a ms pass
    };
    // The disk faults of Act::fault.
    enum Fault {
        holdReadFor,
        holdWriteFor,
        holdReadUntil,
        holdWriteUntil,
        noSpaceOnce,
        deniedOnce,
        unreadableOnce,
        readOnlyFolderUntil,
        faultKinds
    };

    Act act = Act::wait;
    int a = 0;
    int b = 0;
    int c = 0;
    int d = 0;
    QString text;

    QString describe() const;
};

// The modules a sequence opens pages of.
inline const QStringList& sequenceRoutes()
{
    static const QStringList routes{"/txt2img", "/img2img", "/lipsync", "/merge", "/ugc", "/img2video"};
    return routes;
}

// A small deterministic generator (the same numbers for a seed on every platform).
class SeqRandom {
public:
    // Neighbouring seeds start far apart: the seed is mixed before it becomes the state.
    explicit SeqRandom(std::uint64_t seed) : m_state(seed) { m_state = next() ^ 0x2545F4914F6CDD1DULL; }
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= n < bound
    int below(int bound) { return bound <= 0 ? 0 : int(next() % std::uint64_t(bound)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    std::uint64_t m_state;
};

// What is on disk before the first start: stored tasks of these modules (route indexes) and
// library model entries.
struct SequenceSetup {
    QList<int> storedModules;
    int libraryEntries = 0;
};

struct UserSequence {
    std::uint64_t seed = 0;
    SequenceSetup setup;
    std::vector<UserStep> steps;

    static UserSequence draw(std::uint64_t seed);
    QString describe() const;
};

}  // namespace testing
