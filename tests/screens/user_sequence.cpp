/*
 * Turns a seed into a repeatable walk of user steps and disk faults, and prints such a walk as
 * text. `draw` takes its numbers from one generator, first for what is on disk, then step by step,
 * so a draw added, dropped or moved changes what follows it for the same seed. On the way it
 * tracks where the user is, which sets the weights of the next act, and queues short runs of
 * follow-up acts. The describe methods read a, b, c and d by the meaning `draw` gave them for each
 * act, so the two must change together.
 */
#include "user_sequence.h"

#include <utility>

namespace testing {

namespace {

const QStringList& words()
{
    // Two entries carry a space at an edge, so texts with outer or inner spaces turn up. The order
    // and length of the list decide which word a seed gives.
    static const QStringList list{"海边", "清晨 ", "sale", "红色杯子", " 42", "灯光", "new", "口播", "slow"};
    return list;
}

QString someText(SeqRandom& random)
{
    // Words are joined with no separator: "sale" and " 42" give "sale 42", "new" and "slow" give
    // "newslow". The same word can come twice.
    QString text = words().at(random.below(int(words().size())));
    if (random.chance(40)) {
        text += words().at(random.below(int(words().size())));
    }
    return text;
}

QString faultName(int kind)
{
    // The names ending in "for" or "step" are left open; `UserStep::describe` appends the number.
    // A value outside the listed kinds, `faultKinds` included, gives an empty string.
    switch (kind) {
    case UserStep::holdReadFor: return QStringLiteral("hold its next read for");
    case UserStep::holdWriteFor: return QStringLiteral("hold its next write for");
    case UserStep::holdReadUntil: return QStringLiteral("hold its next read until step");
    case UserStep::holdWriteUntil: return QStringLiteral("hold its next write until step");
    case UserStep::noSpaceOnce: return QStringLiteral("no space for its next write");
    case UserStep::deniedOnce: return QStringLiteral("access denied to its next write");
    case UserStep::unreadableOnce: return QStringLiteral("its next read finds it unreadable");
    case UserStep::readOnlyFolderUntil: return QStringLiteral("its folder read-only until step");
    }
    return {};
}

}  // namespace

QString UserStep::describe() const
{
    switch (act) {
    case Act::openPage: return QStringLiteral("open %1").arg(sequenceRoutes().at(a));
    case Act::type: return QStringLiteral("type \"%1\"").arg(text);
    case Act::replace: return QStringLiteral("replace the text by \"%1\"").arg(text);
    case Act::clear: return QStringLiteral("clear the text");
    case Act::removeOne: return QStringLiteral("remove reference or clip %1").arg(a);
    case Act::addStep: return QStringLiteral("add a studio step");
    case Act::run: {
        static const QStringList ends{"finishes", "finishes, its download fails", "fails", "still runs"};
        // `a` indexes this list directly, so it must stay within 0 to 3, the range `draw` gives
        // it.
        return QStringLiteral("start a job that %1").arg(ends.at(a));
    }
    case Act::preview:
        return a == 0 ? QStringLiteral("preview a result without its file")
                      : QStringLiteral("preview a result without its file, download held until step %1").arg(b);
    case Act::goHistory: return QStringLiteral("go to the history");
    case Act::goLibrary: return QStringLiteral("go to the library");
    case Act::goHome: return QStringLiteral("go to the workbench");
    case Act::reopen: return QStringLiteral("reopen history card %1").arg(a);
    case Act::duplicate: return QStringLiteral("duplicate history card %1").arg(a);
    case Act::remove: return QStringLiteral("delete history card %1").arg(a);
    case Act::libraryAdd: return QStringLiteral("add a library entry");
    case Act::libraryMove: return QStringLiteral("move library card %1").arg(a);
    case Act::libraryRename: return QStringLiteral("rename library card %1 to \"%2\"").arg(a).arg(text);
    case Act::libraryDelete: return QStringLiteral("delete library card %1").arg(a);
    case Act::signOutIn: return QStringLiteral("sign out and in again");
    case Act::restart: return QStringLiteral("close the window and start again");
    case Act::fault: {
        // Negative values of `a` stand for targets found by role, values from 0 up for a task by
        // number. `d` matters only for -2, where it picks the history card.
        const QString target = a == -1   ? QStringLiteral("the library index")
                               : a == -2 ? QStringLiteral("the task of history card %1").arg(d)
                               : a == -3 ? QStringLiteral("the page's task")
                                         : QStringLiteral("task #%1").arg(a);
        QString what = target + QStringLiteral(": ") + faultName(b);
        // `c` is milliseconds for the "for" kinds and a step number for the "until" kinds. `draw`
        // fills it for the one-time kinds too, where it has no meaning and is left out of the
        // text.
        if (b == holdReadFor || b == holdWriteFor) {
            what += QStringLiteral(" %1 ms").arg(c);
        } else if (b == holdReadUntil || b == holdWriteUntil || b == readOnlyFolderUntil) {
            what += QStringLiteral(" %1").arg(c);
        }
        return what;
    }
    case Act::wait: return QStringLiteral("wait %1 ms").arg(a);
    }
    return {};
}

UserSequence UserSequence::draw(std::uint64_t seed)
{
    using Act = UserStep::Act;
    SeqRandom random(seed);
    UserSequence sequence;
    sequence.seed = seed;
    const int stored = random.below(4);
    // Indexes 0 to 4 leave out the last route, "/img2video". The same module can be stored more
    // than once, and with `stored` at 0 the history starts without tasks from here.
    for (int i = 0; i < stored; ++i) {
        // Stored tasks of the autosave modules and the studio.
        sequence.setup.storedModules.append(random.below(5));
    }
    sequence.setup.libraryEntries = random.below(3);

    // Where the user is decides what the user may do next; a reopened task's page is of a
    // module not known here (-1).
    enum class Place { home, module, history, library };
    Place place = Place::home;
    // Read only while `place` is `module`, and both ways in (`openPage`, `reopen`) set it, so
    // leaving a page need not reset it.
    int route = -1;
    // The history card whose task was just given a fault, or -1. It stays set until a `reopen`
    // takes it or a later fault on a history card replaces it.
    int pendingReopen = -1;
    std::vector<Act> followUps;
    // Picks an act with a chance of its weight over the total. With fault 12 and wait 5 in front,
    // a draw of 14 passes fault, leaves 2, and lands on wait. An act listed twice gets the sum of
    // its weights.
    const auto pick = [&random](const std::vector<std::pair<Act, int>>& weights) {
        int total = 0;
        for (const auto& weight : weights) {
            total += weight.second;
        }
        int at = random.below(total);
        for (const auto& weight : weights) {
            if (at < weight.second) {
                return weight.first;
            }
            at -= weight.second;
        }
        return Act::wait;
    };
    const int count = 10 + random.below(14);
    for (int i = 0; i < count; ++i) {
        // Possible from everywhere; the switch below adds what the current place offers. At home
        // `openPage` is in the list twice, 8 + 30, out of a total of 79.
        std::vector<std::pair<Act, int>> weights{{Act::fault, 12},   {Act::wait, 5},       {Act::restart, 4},
                                                 {Act::openPage, 8}, {Act::goHistory, 12}, {Act::goLibrary, 4},
                                                 {Act::goHome, 3},   {Act::signOutIn, 1}};
        switch (place) {
        case Place::home: weights.push_back({Act::openPage, 30}); break;
        case Place::module:
            weights.push_back({Act::type, 30});
            weights.push_back({Act::replace, 10});
            weights.push_back({Act::clear, 6});
            // An unknown route (-1) passes this test and the two below, so a reopened page is
            // offered the acts of every module. Some may not fit the page that really opens.
            if (route < 0 || route == 1 || route == 3) {
                weights.push_back({Act::removeOne, 6});
            }
            if (route < 0 || route == 4) {
                weights.push_back({Act::addStep, 5});
            }
            if (route <= 0) {
                weights.push_back({Act::run, route == 0 ? 25 : 12});
                weights.push_back({Act::preview, 8});
            }
            break;
        case Place::history:
            weights.push_back({Act::restart, 4});
            weights.push_back({Act::reopen, 40});
            weights.push_back({Act::duplicate, 8});
            weights.push_back({Act::remove, 8});
            break;
        case Place::library:
            weights.push_back({Act::libraryAdd, 14});
            weights.push_back({Act::libraryMove, 12});
            weights.push_back({Act::libraryRename, 6});
            weights.push_back({Act::libraryDelete, 6});
            break;
        }
        UserStep step;
        // `chance` runs only when the test before it holds, so the number of draws in a step
        // depends on the state. A queue passed over by this branch is kept for later steps.
        if (pendingReopen >= 0 && random.chance(70)) {
            step.act = Act::reopen;
        } else if (!followUps.empty() && random.chance(65)) {
            // What a user often does next: look at a result, leave for the history, reopen.
            step.act = followUps.front();
            followUps.erase(followUps.begin());
        } else {
            // A run that is broken off is dropped whole, so its remaining acts do not surface
            // later out of context.
            followUps.clear();
            step.act = pick(weights);
        }
        // Draws the arguments of the chosen act and moves `place` along. A case that assigns
        // `followUps` replaces what is left of the queue; the others let it run on.
        switch (step.act) {
        case Act::openPage:
            step.a = random.below(int(sequenceRoutes().size()));
            place = Place::module;
            route = step.a;
            break;
        case Act::type:
        case Act::replace:
        case Act::libraryRename: step.text = someText(random); break;
        case Act::removeOne:
            step.a = random.below(2);
            // Removing the last thing and leaving at once.
            followUps = {Act::removeOne, Act::goHistory};
            break;
        case Act::clear: followUps = {Act::goHistory}; break;
        case Act::run:
            // The failed download comes out in 55 of 100 jobs (40 directly, a quarter of the other
            // 60), each other end in 15.
            step.a = random.chance(40) ? 1 : random.below(4);
            if (step.a == 1) {
                followUps = {Act::preview};
            }
            break;
        case Act::preview:
            step.a = random.below(3) == 0 ? 0 : 1;
            // Two to six steps ahead, so at least one step runs while the download is held. It may
            // lie past the last step of the sequence.
            step.b = i + 2 + random.below(5);
            if (step.a == 1) {
                followUps = {Act::goHistory, Act::reopen, Act::type};
            }
            break;
        case Act::reopen:
            // Without a pending card the first one is favoured: 60 in 100 directly plus a third of
            // the rest, about 73.
            step.a = pendingReopen >= 0 ? pendingReopen : random.chance(60) ? 0 : random.below(3);
            pendingReopen = -1;
            place = Place::module;
            route = -1;
            break;
        case Act::duplicate:
        case Act::remove:
        case Act::libraryMove:
        // The walk does not track how many cards exist, so the index may point past the last one.
        case Act::libraryDelete: step.a = random.below(3); break;
        case Act::goHistory: place = Place::history; break;
        case Act::goLibrary: place = Place::library; break;
        case Act::goHome:
        case Act::signOutIn: place = Place::home; break;
        case Act::restart:
            // The app comes back on the history, which the checks of a start look at.
            place = Place::history;
            break;
        case Act::fault:
            // The task of a history card, the page's own task, another task or the index.
            step.a = place == Place::library || random.chance(8)    ? -1
                     : place == Place::history && random.chance(60) ? -2
                     : place == Place::module && random.chance(40)  ? -3
                                                                    : random.below(6);
            // `faultKinds` closes the enum and serves as its count, so a kind added before it is
            // drawn without a change here. The two tests below then overwrite the kind to make
            // some pairs of target and fault more frequent.
            step.b = random.below(UserStep::faultKinds);
            step.d = random.below(3);
            if (step.a == -2 && random.chance(40)) {
                step.b = UserStep::unreadableOnce;
            }
            if (place == Place::module && step.a >= 0 && random.chance(30)) {
                step.b = UserStep::holdReadUntil;
            }
            // 150 to 1200 ms in steps of 150, or else one of the next eight steps.
            if (step.b == UserStep::holdReadFor || step.b == UserStep::holdWriteFor) {
                step.c = 150 + random.below(8) * 150;
            } else {
                step.c = i + 1 + random.below(8);
            }
            // Draws the release again, later: the three follow-ups below take steps i + 1 to i + 3
            // when followed without a break, so the hold outlasts the restart. At step 5 they are
            // steps 6, 7 and 8, and the release is 9 to 13.
            if (place == Place::module && step.a >= 0 && step.b == UserStep::holdReadUntil) {
                step.c = i + 4 + random.below(5);
            }
            if (place == Place::module && step.a >= 0 && step.b == UserStep::holdReadUntil) {
                // Another task held while the user leaves this page for the history.
                followUps = {Act::type, Act::goHistory, Act::restart};
            }
            // In the library the target is always the index (-1), so the move that follows meets
            // this fault.
            if (place == Place::library && (step.b == UserStep::noSpaceOnce || step.b == UserStep::deniedOnce)) {
                // The index write of the next change fails.
                followUps = {Act::libraryMove};
            }
            if (place == Place::module && step.b == UserStep::holdWriteFor) {
                // A save slow to land when the history lists.
                followUps = {Act::type, Act::wait, Act::goHistory};
            }
            // Makes the next steps likely to reopen the very card whose task has the fault.
            if (step.a == -2) {
                pendingReopen = step.d;
            }
            break;
        case Act::wait: step.a = 200 + random.below(6) * 200; break;
        // Acts without arguments, such as `addStep` and `libraryAdd`, keep the zeros of a new
        // step.
        default: break;
        }
        sequence.steps.push_back(step);
    }
    return sequence;
}

// The seed comes first because `draw` with it gives the same sequence again.
QString UserSequence::describe() const
{
    QStringList lines;
    lines << QStringLiteral("seed %1").arg(seed);
    QStringList stored;
    for (int module : setup.storedModules) {
        stored << sequenceRoutes().at(module);
    }
    lines << QStringLiteral("  on disk: tasks of [%1], %2 library entries")
                 .arg(stored.join(u", "))
                 .arg(setup.libraryEntries);
    // Numbered from 0 like `i` in `draw`, so "until step 9" in one line names the line that starts
    // with 9.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        lines << QStringLiteral("  %1. %2").arg(i).arg(steps[i].describe());
    }
    return lines.join(u'\n');
}

}  // namespace testing
