/*
 * Holds the table of task modules and turns saved task records into JSON, titles, summaries and
 * preview images. Reading splits a flat object into reserved members and a payload of all other
 * keys; writing merges the two again. Summaries and previews choose their payload keys by module,
 * while a ugc record is first read as a draft built from its own JSON. The overloads without a
 * draft parse one and pass it on to those that take it.
 */
#include "models/task_history.h"

#include "core/failures.h"
#include "theme/material_glyphs.h"

#include <algorithm>
#include <array>

using json::toStd;

namespace {

// One row of the module table. The texts are UTF-8 literals, decoded anew at each accessor call.
struct ModuleInfo {
    TaskModule module;
    const char* name;
    const char* label;  // history and task titles
    const char* route;
    const char* prefix;
    const char* title;  // page title and module card
    const char* railLabel;
    const char* subtitle;  // module card and page header
    char32_t icon;
};

// The one list of the nine modules: routes, rail items, module cards and stored names come
// from here, in this order.
const ModuleInfo kModules[] = {
    {TaskModule::ugc, "ugc", "UGC视频", "/ugc", "ugc", "UGC视频", "UGC视频", "人物分镜与产品特写，多语口播成片",
     mi::movie_creation},
    {TaskModule::tryon, "tryon", "模特试衣", "/tryon", "tryon", "模特试衣", "模特试衣", "模特图 + 服装图，一键虚拟试穿",
     mi::checkroom},
    {TaskModule::recognize, "recognize", "AI识图", "/recognize", "recognize", "AI识图", "AI识图",
     "识别商品并生成卖点摘要", mi::image_search},
    {TaskModule::img2img, "img2img", "图生图", "/img2img", "img2img", "图生图", "图生图",
     "Nano Banana Pro 参考图生成新画面", mi::image},
    {TaskModule::txt2img, "txt2img", "文生图", "/txt2img", "txt2img", "文生图", "文生图",
     "Nano Banana Pro 纯文本生成画面", mi::brush},
    {TaskModule::img2video, "img2video", "图生视频", "/img2video", "img2video", "图生视频", "图生视频",
     "Veo / Sora 图生短视频", mi::videocam},
    {TaskModule::img2videoSeedance, "img2videoSeedance", "图生视频·Seedance", "/img2video-seedance",
     "img2video-seedance", "图生视频 · Seedance", "Seedance", "多图/视频/音频参考，Standard / Fast", mi::auto_awesome},
    {TaskModule::lipsync, "lipsync", "对口型", "/lipsync", "lipsync", "对口型", "对口型", "TTS + 口型同步，口播更自然",
     mi::record_voice_over},
    {TaskModule::videoMerge, "videoMerge", "视频合并", "/merge", "merge", "视频合并", "视频合并",
     "多段素材本机拼接成片", mi::merge},
};

// Indexes by the enum's value, so the table needs one row per enumerator in the order of
// TaskModule: img2videoSeedance is 6 and reads the seventh row. A module inserted in only one of
// the two places would shift the lookups after it.
const ModuleInfo& info(TaskModule module) { return kModules[int(module)]; }

// A payload value that holds something: present and not null.
const Json* held(const Json& payload, const char* key)
{
    const Json* value = json::member(payload, key);
    return value && !value->is_null() ? value : nullptr;
}

// The first of two keys that holds a value decides.
const Json* firstHeld(const Json& payload, const char* first, const char* second)
{
    // Presence decides, not content: an empty text under the first key still wins, and only an
    // absent or null value moves on to the second.
    const Json* value = held(payload, first);
    return value ? value : held(payload, second);
}

// Accepts a null pointer, so the result of firstHeld() can go straight in.
bool nonEmpty(const Json* value) { return value && !json::textForm(*value).isEmpty(); }

// Absent and null both become the empty text, which isLocalImage() turns down; Candidates can
// therefore pass in lookups unchecked.
QString textOrEmpty(const Json* value) { return value && !value->is_null() ? json::textForm(*value) : QString(); }

// A local image file: not a web address and not a video or audio file by its extension.
bool isLocalImage(const QString& text)
{
    if (text.isEmpty() || text.startsWith(u"http://") || text.startsWith(u"https://")) {
        return false;
    }
    // Lower case and the cut at the first question mark bring out the extension: "clip.MP4?x=1"
    // becomes "clip.mp4", and ".mp4" is then found in the list.
    QString lower = text.toLower();
    if (const qsizetype query = lower.indexOf(u'?'); query >= 0) {
        lower.truncate(query);
    }
    // The last dot may also lie in a folder name: "/a.b/pic" gives ".b/pic", which is not in the
    // list, so the path passes just like one with no dot.
    const qsizetype dot = lower.lastIndexOf(u'.');
    if (dot < 0) {
        return true;
    }
    static const QStringList media{QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".webm"),
                                   QStringLiteral(".mkv"), QStringLiteral(".avi"), QStringLiteral(".m4v"),
                                   QStringLiteral(".mp3"), QStringLiteral(".wav"), QStringLiteral(".m4a"),
                                   QStringLiteral(".aac")};
    // Only the listed extensions are refused; an unknown one passes as an image. Entries must be
    // lower case and include the dot, because that is the form compared here.
    return !media.contains(lower.mid(dot));
}

// Collects preview paths in the order of the calls. Each way of adding ends in the QString
// overload, which filters and drops repeats, so the first time a path is added fixes its rank.
class Candidates {
public:
    void add(const QString& text)
    {
        if (isLocalImage(text) && !m_list.contains(text)) {
            m_list.append(text);
        }
    }
    void add(const std::optional<QString>& text) { add(text.value_or(QString())); }
    void add(const Json* value) { add(textOrEmpty(value)); }
    void addKey(const Json& object, const char* key) { add(json::member(object, key)); }
    void addEach(const Json& payload, const char* listKey)
    {
        // A missing key or a value that is not an array adds nothing.
        const Json* list = json::member(payload, listKey);
        if (list && list->is_array()) {
            for (const Json& entry : *list) {
                add(&entry);
            }
        }
    }
    // For every object of a list, the given keys of it in turn.
    void addFromObjects(const Json& payload, const char* listKey, std::initializer_list<const char*> keys)
    {
        const Json* list = json::member(payload, listKey);
        if (list && list->is_array()) {
            for (const Json& entry : *list) {
                if (entry.is_object()) {
                    // With the keys "posterPath" and "localPath", an entry's poster comes before
                    // its own file, and both come before anything of the next entry.
                    for (const char* key : keys) {
                        addKey(entry, key);
                    }
                }
            }
        }
    }
    // Moves the list out, so this must be the last call on the object.
    QStringList take() { return std::move(m_list); }

private:
    QStringList m_list;
};

}  // namespace

namespace TaskModuleX {

const QList<TaskModule>& values()
{
    // Built from the table at the first call and kept for the whole run, so the returned reference
    // stays valid.
    static const QList<TaskModule> list = [] {
        QList<TaskModule> all;
        for (const ModuleInfo& entry : kModules) {
            all.append(entry.module);
        }
        return all;
    }();
    return list;
}

QString name(TaskModule module) { return QString::fromUtf8(info(module).name); }
QString label(TaskModule module) { return QString::fromUtf8(info(module).label); }
QString routePath(TaskModule module) { return QString::fromUtf8(info(module).route); }
QString idPrefix(TaskModule module) { return QString::fromUtf8(info(module).prefix); }
QString title(TaskModule module) { return QString::fromUtf8(info(module).title); }
QString railLabel(TaskModule module) { return QString::fromUtf8(info(module).railLabel); }
QString subtitle(TaskModule module) { return QString::fromUtf8(info(module).subtitle); }
char32_t icon(TaskModule module) { return info(module).icon; }

std::optional<TaskModule> ofPath(const QString& path)
{
    // The longest route that starts the path: "/img2video-seedance" before "/img2video".
    std::optional<TaskModule> best;
    qsizetype bestLength = 0;
    for (const ModuleInfo& entry : kModules) {
        const QString route = QString::fromUtf8(entry.route);
        // Only the start is compared, so "/ugc/x" gives ugc. The length check makes the result
        // independent of the table's order, and a path that no route starts leaves best empty.
        if (path.startsWith(route) && route.size() > bestLength) {
            best = entry.module;
            bestLength = route.size();
        }
    }
    return best;
}

TaskModule parse(const std::optional<QString>& text)
{
    // Lower-casing lets the stored name "img2videoSeedance" match "img2videoseedance". The names
    // tested below must therefore be all lower case, or they could not match.
    const QString key = text.value_or(QString()).trimmed().toLower();
    const auto is = [&key](std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            if (key == QStringView(name)) {
                return true;
            }
        }
        return false;
    };
    // The whole key is compared, so unlike in ofPath() "img2video" cannot catch
    // "img2video-seedance", and the order of the tests does not matter.
    if (is({u"tryon"})) {
        return TaskModule::tryon;
    }
    if (is({u"recognize"})) {
        return TaskModule::recognize;
    }
    if (is({u"img2img"})) {
        return TaskModule::img2img;
    }
    if (is({u"txt2img", u"text2img", u"text-to-image"})) {
        return TaskModule::txt2img;
    }
    if (is({u"img2video"})) {
        return TaskModule::img2video;
    }
    if (is({u"img2videoseedance", u"img2video_seedance", u"img2video-seedance"})) {
        return TaskModule::img2videoSeedance;
    }
    if (is({u"lipsync", u"lip_sync", u"lip-sync"})) {
        return TaskModule::lipsync;
    }
    if (is({u"videomerge", u"video_merge", u"video-merge", u"merge"})) {
        return TaskModule::videoMerge;
    }
    // fromJson() relies on this fallback: a record whose "module" is absent or unknown is read as
    // a ugc task.
    return TaskModule::ugc;
}

}  // namespace TaskModuleX

// A payload that is not an object is replaced by an empty one, because toJson() merges it into the
// record by key.
TaskHistoryItem::TaskHistoryItem(QString id, TaskModule module, qint64 createdAt, qint64 updatedAt, QString title,
                                 std::optional<QString> statusLine, std::optional<QString> storedSummary,
                                 qint64 pinnedAt, Json payload)
    : m_id(std::move(id)), m_module(module), m_createdAt(createdAt), m_updatedAt(updatedAt), m_title(std::move(title)),
      m_statusLine(std::move(statusLine)), m_storedSummary(std::move(storedSummary)), m_pinnedAt(pinnedAt),
      m_payload(payload.is_object() ? std::move(payload) : Json::object())
{
}

// The same eight keys are written by toJson() and left out of the payload by fromJson(), so the
// three places must agree. A member that toJson() writes but fromJson() does not filter would also
// land in the payload, and its old value would overwrite the new one at the next write.
const QStringList& TaskHistoryItem::reservedKeys()
{
    static const QStringList keys{QStringLiteral("id"),        QStringLiteral("module"),  QStringLiteral("createdAt"),
                                  QStringLiteral("updatedAt"), QStringLiteral("title"),   QStringLiteral("statusLine"),
                                  QStringLiteral("summary"),   QStringLiteral("pinnedAt")};
    return keys;
}

Json TaskHistoryItem::toJson() const
{
    Json map = Json::object();
    map["id"] = toStd(m_id);
    map["module"] = toStd(TaskModuleX::name(m_module));
    map["createdAt"] = m_createdAt;
    map["updatedAt"] = m_updatedAt;
    map["title"] = toStd(m_title);
    map["statusLine"] = json::fromOptional(m_statusLine);
    map["summary"] = json::fromOptional(m_storedSummary);
    map["pinnedAt"] = m_pinnedAt;
    // A payload key equal to a reserved key replaces that value where it stands.
    for (const auto& [key, value] : m_payload.items()) {
        // With m_title "A" and a payload member "title" of "B", the object holds "B", still in
        // fifth place.
        map[key] = value;
    }
    return map;
}

TaskHistoryItem TaskHistoryItem::fromJson(Json map)
{
    static const std::array<std::string, 8> reserved{"id",    "module",     "createdAt", "updatedAt",
                                                     "title", "statusLine", "summary",   "pinnedAt"};
    Json payload = Json::object();
    if (map.is_object()) {
        // Room for every member first: a growing ordered map copies its members, deep.
        payload.get_ref<Json::object_t&>().reserve(map.size());
        for (auto& [key, value] : map.items()) {
            if (std::find(reserved.begin(), reserved.end(), key) == reserved.end()) {
                // Only payload members are moved out of the map. The reserved ones must stay
                // intact, because the constructor call below still reads them from it.
                payload[key] = std::move(value);
            }
        }
    }
    return TaskHistoryItem(json::textOr(map, "id"), TaskModuleX::parse(json::optionalText(map, "module")),
                           json::timeMember(map, "createdAt"), json::timeMember(map, "updatedAt"),
                           json::textOr(map, "title"), json::optionalText(map, "statusLine"),
                           json::optionalText(map, "summary"), json::timeMember(map, "pinnedAt"), std::move(payload));
}

QByteArray TaskHistoryItem::encode() const { return json::dumpPretty(toJson()); }

TaskHistoryItem TaskHistoryItem::decode(const QByteArray& text)
{
    std::optional<Json> value = json::parse(text);
    if (!value) {
        throw TypeFailure(QStringLiteral("task file is not JSON"));
    }
    if (!value->is_object()) {
        throw TypeFailure(QStringLiteral("task file is not a JSON object"));
    }
    // The parsed value is not needed again, so it is moved and its payload members reach the
    // record without a deep copy.
    return fromJson(std::move(*value));
}

QString TaskHistoryItem::displayTitle() const
{
    // The draft is parsed only when the title is blank.
    return m_title.trimmed().isEmpty() ? displayTitle(asUgc()) : m_title.trimmed();
}

// Falls back in steps: the record's own title, the draft's title for a ugc record, then the module
// label with a suffix. A lipsync record with a blank title gives "对口型任务"; a ugc record whose draft
// could not be read gives "UGC视频任务".
QString TaskHistoryItem::displayTitle(const std::optional<UgcDraft>& draft) const
{
    const QString trimmed = m_title.trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    if (m_module == TaskModule::ugc && draft) {
        return draft->displayTitle();
    }
    return TaskModuleX::label(m_module) + QStringLiteral("任务");
}

QString TaskHistoryItem::summary() const
{
    // Parsing the draft is needed only without a stored summary. Passing none otherwise is
    // harmless, because the overload returns the stored text before it looks at the draft.
    const bool stored = m_storedSummary && !m_storedSummary->trimmed().isEmpty();
    return summary(stored ? std::nullopt : asUgc());
}

QString TaskHistoryItem::summary(const std::optional<UgcDraft>& draft) const
{
    if (m_storedSummary && !m_storedSummary->trimmed().isEmpty()) {
        return m_storedSummary->trimmed();
    }
    const QString draftWord = QStringLiteral("草稿");
    const Json& p = m_payload;
    switch (m_module) {
    case TaskModule::ugc: {
        return draft ? draft->summary() : draftWord;
    }
    case TaskModule::tryon:
        return nonEmpty(firstHeld(p, "resultLocalPath", "resultUrl")) ? QStringLiteral("试衣完成") : draftWord;
    // Nothing in the payload changes this text; only a stored summary makes such a record read
    // differently.
    case TaskModule::recognize: return draftWord;
    case TaskModule::img2img:
    case TaskModule::txt2img: {
        // If "results" is an array, its size alone is the count, even when it is 0. The single
        // "localPath" or "imageUrl" counts as one image only when there is no such array.
        qsizetype n = 0;
        if (const Json* results = json::member(p, "results"); results && results->is_array()) {
            n = qsizetype(results->size());
        } else {
            n = nonEmpty(firstHeld(p, "localPath", "imageUrl")) ? 1 : 0;
        }
        return n > 0 ? QStringLiteral("已生成 %1 张").arg(n) : draftWord;
    }
    case TaskModule::img2video: {
        // Any model other than exactly "veo", an absent one included, takes the second name. A
        // "veo" record with a filled "videoUrl" and no "localVideoPath" reads "人物分镜 · 已生成".
        const QString kind =
            textOrEmpty(json::member(p, "model")) == u"veo" ? QStringLiteral("人物分镜") : QStringLiteral("产品特写");
        return kind + (nonEmpty(firstHeld(p, "localVideoPath", "videoUrl")) ? QStringLiteral(" · 已生成")
                                                                            : QStringLiteral(" · 草稿"));
    }
    case TaskModule::img2videoSeedance: {
        // Only exactly "fast" gives Fast; an absent or other tier reads as Standard.
        const QString tier =
            textOrEmpty(json::member(p, "tier")) == u"fast" ? QStringLiteral("Fast") : QStringLiteral("Standard");
        return QStringLiteral("Seedance ") + tier +
               (nonEmpty(firstHeld(p, "localVideoPath", "videoUrl")) ? QStringLiteral(" · 已生成")
                                                                     : QStringLiteral(" · 草稿"));
    }
    case TaskModule::lipsync:
        return nonEmpty(firstHeld(p, "resultLocalPath", "resultUrl")) ? QStringLiteral("对口型完成") : draftWord;
    case TaskModule::videoMerge: {
        // The count is that of the input clips, finished or not. Three clips give "草稿 · 3 段"
        // without a result and "已合并 3 段" with one; no clips and no result give the bare draft
        // word.
        const Json* paths = json::member(p, "videoPaths");
        const qsizetype n = paths && paths->is_array() ? qsizetype(paths->size()) : 0;
        if (nonEmpty(firstHeld(p, "resultLocalPath", "resultUrl"))) {
            return QStringLiteral("已合并 %1 段").arg(n);
        }
        return n > 0 ? QStringLiteral("草稿 · %1 段").arg(n) : draftWord;
    }
    }
    // Every case above returns, so this is reached only by a value outside the enumerators.
    return draftWord;
}

QStringList TaskHistoryItem::previewCandidates() const { return previewCandidates(asUgc()); }

QStringList TaskHistoryItem::previewCandidates(const std::optional<UgcDraft>& draft) const
{
    // The order of the calls below is the ranking: a module's results come before the material
    // they were made from.
    Candidates list;
    const Json& p = m_payload;
    switch (m_module) {
    case TaskModule::ugc:
        if (draft) {
            list.add(draft->fusionLocalPath);
            // Walks backwards so that later steps rank first: three steps give the frames of 3, 2
            // and 1.
            for (auto step = draft->steps.crbegin(); step != draft->steps.crend(); ++step) {
                list.add(step->firstFrameLocalPath);
            }
            list.add(draft->modelLocalPath);
            list.add(draft->productLocalPath);
        }
        break;
    case TaskModule::tryon:
        list.addKey(p, "resultLocalPath");
        list.addKey(p, "modelLocalPath");
        list.addKey(p, "garmentLocalPath");
        break;
    case TaskModule::recognize: list.addKey(p, "imageLocalPath"); break;
    case TaskModule::img2img:
    case TaskModule::txt2img:
        // Results "a.png" and "b.png" with the inputs "b.png" and "c.png" give a, b, c: the
        // repeated input keeps the higher rank it has as a result.
        list.addFromObjects(p, "results", {"localPath"});
        list.addKey(p, "localPath");
        list.addEach(p, "imagePaths");
        break;
    case TaskModule::img2video:
    case TaskModule::img2videoSeedance:
        // A "localPath" that ends in ".mp4" is dropped by the filter, so the poster stands for
        // that result.
        list.addFromObjects(p, "results", {"posterPath", "localPath"});
        list.addKey(p, "posterPath");
        list.addEach(p, "imagePaths");
        break;
    case TaskModule::lipsync:
    case TaskModule::videoMerge:
        // The extension filter applies here too, so a record that names only video or audio files
        // gives an empty list.
        list.addKey(p, "resultLocalPath");
        list.addKey(p, "videoLocalPath");
        list.addEach(p, "videoPaths");
        break;
    }
    return list.take();
}

bool TaskHistoryItem::previewShowsPlay() const { return previewShowsPlay(asUgc()); }

bool TaskHistoryItem::previewShowsPlay(const std::optional<UgcDraft>& draft) const
{
    // The four video modules show the mark whether or not a video has been made; a ugc task needs
    // a merged address in its draft.
    switch (m_module) {
    case TaskModule::img2video:
    case TaskModule::img2videoSeedance:
    case TaskModule::lipsync:
    case TaskModule::videoMerge: return true;
    case TaskModule::ugc: return draft && draft->mergedUrl && !draft->mergedUrl->isEmpty();
    default: return false;
    }
}

std::optional<UgcDraft> TaskHistoryItem::asUgc() const
{
    if (m_module != TaskModule::ugc) {
        return std::nullopt;
    }
    try {
        // Reads the whole flat record, not just the payload, so the draft also sees the reserved
        // members, with the payload winning on equal keys. This copies the record each time, which
        // is a further reason to hand one draft to several calls.
        return UgcDraft::fromJson(toJson());
    } catch (const std::exception&) {
        // A failed read becomes none, and the callers then fall back to the label title, the draft
        // word, an empty preview list and no play mark.
        return std::nullopt;
    }
}

TaskHistoryItem TaskHistoryItem::fromUgc(const UgcDraft& draft)
{
    // Goes through JSON so that fromJson() makes the usual split: draft keys that are not reserved
    // become the payload.
    Json map = draft.toJson();
    // Set after the draft has written its keys, so the record is a ugc task whatever the draft
    // holds there.
    map["module"] = "ugc";
    return fromJson(std::move(map));
}
