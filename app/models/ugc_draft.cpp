/*
 * Converts the state of a UGC video task, with its storyboard steps and language variants, to JSON
 * and back, and derives the texts that lists show for it. A draft writes its steps and variants
 * through their own toJson() and reads them through their own fromJson(), passing language codes
 * through UgcLangs::normalize() on the way. Reading is tolerant of wrongly shaped parts, which are
 * skipped or replaced by defaults. A variant's lists are matched to the steps by index, so
 * ensureLength() has to run after the number of steps changes and before the lists are indexed.
 */
#include "models/ugc_draft.h"

#include "models/ugc_langs.h"

using json::fromOptional;
using json::optionalText;
using json::textOr;
using json::toStd;

namespace {

// Treats an absent text and an empty one alike; a text of blanks counts as non-empty, since
// nothing is trimmed.
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

}  // namespace

Json UgcDraftStep::toJson() const
{
    // Each key is written on every call, also for absent optional values, so a stored step has a
    // fixed set of keys.
    Json map = Json::object();
    map["model"] = toStd(model);
    map["speech"] = toStd(speech);
    map["visualPrompt"] = toStd(visualPrompt);
    map["firstFrameUrl"] = fromOptional(firstFrameUrl);
    map["firstFrameLocalPath"] = fromOptional(firstFrameLocalPath);
    map["videoUrl"] = fromOptional(videoUrl);
    map["localVideoPath"] = fromOptional(localVideoPath);
    map["dubVideoUrl"] = fromOptional(dubVideoUrl);
    map["localDubVideoPath"] = fromOptional(localDubVideoPath);
    map["useOriginalAudio"] = useOriginalAudio;
    map["status"] = fromOptional(status);
    map["error"] = fromOptional(error);
    return map;
}

UgcDraftStep UgcDraftStep::fromJson(const Json& map)
{
    // The flag is true only for a JSON boolean true. A missing member, the number 1 or the text
    // "true" all give false, and the type check comes before get<bool>() because that call throws
    // on another type.
    const Json* original = json::member(map, "useOriginalAudio");
    return UgcDraftStep{
        .model = textOr(map, "model", QStringLiteral("veo")),
        .speech = textOr(map, "speech"),
        .visualPrompt = textOr(map, "visualPrompt"),
        .firstFrameUrl = optionalText(map, "firstFrameUrl"),
        .firstFrameLocalPath = optionalText(map, "firstFrameLocalPath"),
        .videoUrl = optionalText(map, "videoUrl"),
        .localVideoPath = optionalText(map, "localVideoPath"),
        .dubVideoUrl = optionalText(map, "dubVideoUrl"),
        .localDubVideoPath = optionalText(map, "localDubVideoPath"),
        .useOriginalAudio = original && original->is_boolean() && original->get<bool>(),
        .status = optionalText(map, "status"),
        .error = optionalText(map, "error"),
    };
}

namespace {

Json optionalList(const QList<std::optional<QString>>& list)
{
    // Absent entries keep their place in the array. Dropping them would shift the later ones onto
    // the wrong steps: with none for step 0 and a path for step 1, the path must stay at index 1.
    Json array = Json::array();
    for (const auto& entry : list) {
        array.push_back(fromOptional(entry));
    }
    return array;
}

QList<std::optional<QString>> readOptionalList(const Json& map, const char* key)
{
    QList<std::optional<QString>> list;
    const Json* value = json::member(map, key);
    if (value && value->is_array()) {
        for (const Json& entry : *value) {
            // The counterpart of optionalList(): a null becomes none and still takes up an index.
            // An entry of another type is turned into text rather than skipped, for the same
            // reason. A missing member or one that is not an array gives an empty list.
            list.append(entry.is_null() ? std::nullopt : std::optional<QString>(json::textForm(entry)));
        }
    }
    return list;
}

}  // namespace

Json UgcLocaleVariant::toJson() const
{
    Json map = Json::object();
    map["lang"] = toStd(lang);
    map["speeches"] = json::fromStringList(speeches);
    map["dubVideoUrls"] = optionalList(dubVideoUrls);
    map["localDubPaths"] = optionalList(localDubPaths);
    map["mergedUrl"] = fromOptional(mergedUrl);
    map["status"] = toStd(status);
    map["error"] = fromOptional(error);
    return map;
}

UgcLocaleVariant UgcLocaleVariant::fromJson(const Json& map)
{
    // Only the language is set here; the remaining members start from their defaults and are
    // filled below. The three lists are read independently and may differ in length until
    // ensureLength() evens them out.
    UgcLocaleVariant variant{.lang = UgcLangs::normalize(optionalText(map, "lang"))};
    if (const Json* speeches = json::member(map, "speeches"); speeches && speeches->is_array()) {
        for (const Json& entry : *speeches) {
            // A null speech becomes an empty string to hold its index, as this list has no notion
            // of an absent entry.
            variant.speeches.append(entry.is_null() ? QString() : json::textForm(entry));
        }
    }
    variant.dubVideoUrls = readOptionalList(map, "dubVideoUrls");
    variant.localDubPaths = readOptionalList(map, "localDubPaths");
    variant.mergedUrl = optionalText(map, "mergedUrl");
    variant.status = textOr(map, "status", QStringLiteral("idle"));
    variant.error = optionalText(map, "error");
    return variant;
}

void UgcLocaleVariant::ensureLength(int n)
{
    // A negative count is treated as 0 and empties the lists. With n = 2, three speeches and no
    // dub entries, the third speech is dropped for good and both dub lists grow to two absent
    // entries.
    n = std::max(n, 0);
    while (speeches.size() < n) {
        speeches.append(QString());
    }
    while (dubVideoUrls.size() < n) {
        dubVideoUrls.append(std::nullopt);
    }
    while (localDubPaths.size() < n) {
        localDubPaths.append(std::nullopt);
    }
    if (speeches.size() > n) {
        speeches = speeches.mid(0, n);
    }
    if (dubVideoUrls.size() > n) {
        dubVideoUrls = dubVideoUrls.mid(0, n);
    }
    if (localDubPaths.size() > n) {
        localDubPaths = localDubPaths.mid(0, n);
    }
}

bool UgcLocaleVariant::speechesReady(int n)
{
    // This changes the variant: entries past n are lost, so n must be the real number of steps and
    // not a smaller probe value. It also guarantees that at(i) below stays within the list.
    ensureLength(n);
    // Without this check a task with no steps would pass the loop untouched and count as ready.
    if (n < 1) {
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (speeches.at(i).trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

QString UgcLocaleVariant::statusLabel() const
{
    if (status == u"scripting") {
        return QStringLiteral("正在生成文案…");
    }
    if (status == u"scripts_ready") {
        return QStringLiteral("文案已就绪，可检查修改后配音");
    }
    if (status == u"dubbing") {
        return QStringLiteral("配音中…");
    }
    if (status == u"merging") {
        return QStringLiteral("合并成片中…");
    }
    if (status == u"ready") {
        return mergedUrl ? QStringLiteral("已完成（含成片）") : QStringLiteral("已完成");
    }
    if (status == u"failed") {
        return QStringLiteral("失败");
    }
    // Reached for "idle" and also for any status text not listed above.
    return QStringLiteral("未开始");
}

Json UgcDraft::toJson() const
{
    Json map = Json::object();
    map["id"] = toStd(id);
    map["createdAt"] = createdAt;
    map["updatedAt"] = updatedAt;
    map["title"] = toStd(title);
    map["productName"] = toStd(productName);
    map["productDesc"] = toStd(productDesc);
    map["fusionReq"] = toStd(fusionReq);
    // Normalized on writing as well as on reading, because the field is public and may hold an
    // alias: "us" is stored as "en".
    map["scriptLang"] = toStd(UgcLangs::normalize(scriptLang));
    map["modelLocalPath"] = fromOptional(modelLocalPath);
    map["productLocalPath"] = fromOptional(productLocalPath);
    map["voiceLocalPath"] = fromOptional(voiceLocalPath);
    map["modelImageUrl"] = fromOptional(modelImageUrl);
    map["productImageUrl"] = fromOptional(productImageUrl);
    map["fusionImageUrl"] = fromOptional(fusionImageUrl);
    map["fusionLocalPath"] = fromOptional(fusionLocalPath);
    map["visualAnalysis"] = fromOptional(visualAnalysis);
    map["mergedUrl"] = fromOptional(mergedUrl);
    map["statusLine"] = fromOptional(statusLine);
    Json stepList = Json::array();
    for (const UgcDraftStep& step : steps) {
        stepList.push_back(step.toJson());
    }
    map["steps"] = std::move(stepList);
    Json localeMap = Json::object();
    // The variants become an object keyed by language code, which relies on the codes in the list
    // being unique; setLocale() keeps them so.
    for (const auto& [code, variant] : locales) {
        localeMap[toStd(code)] = variant.toJson();
    }
    map["locales"] = std::move(localeMap);
    return map;
}

UgcDraft UgcDraft::fromJson(const Json& map)
{
    UgcDraft draft{
        .id = textOr(map, "id"),
        .createdAt = json::timeMember(map, "createdAt"),
        .updatedAt = json::timeMember(map, "updatedAt"),
        .title = textOr(map, "title"),
        .productName = textOr(map, "productName"),
        .productDesc = textOr(map, "productDesc"),
        .fusionReq = textOr(map, "fusionReq", QStringLiteral("自然融合")),
        .scriptLang = UgcLangs::normalize(optionalText(map, "scriptLang")),
        .modelLocalPath = optionalText(map, "modelLocalPath"),
        .productLocalPath = optionalText(map, "productLocalPath"),
        .voiceLocalPath = optionalText(map, "voiceLocalPath"),
        .modelImageUrl = optionalText(map, "modelImageUrl"),
        .productImageUrl = optionalText(map, "productImageUrl"),
        .fusionImageUrl = optionalText(map, "fusionImageUrl"),
        .fusionLocalPath = optionalText(map, "fusionLocalPath"),
        .visualAnalysis = optionalText(map, "visualAnalysis"),
        .mergedUrl = optionalText(map, "mergedUrl"),
        .statusLine = optionalText(map, "statusLine"),
    };
    if (const Json* steps = json::member(map, "steps"); steps && steps->is_array()) {
        for (const Json& entry : *steps) {
            // An element that is not an object is dropped, and the steps after it move up by one
            // index.
            if (entry.is_object()) {
                draft.steps.append(UgcDraftStep::fromJson(entry));
            }
        }
    }
    if (const Json* locales = json::member(map, "locales"); locales && locales->is_object()) {
        for (const auto& [key, value] : locales->items()) {
            if (value.is_object()) {
                // Keys are normalized before storing, so two stored keys can meet in one code:
                // "en" and "us" both become "en", and the one read later replaces the earlier.
                draft.setLocale(UgcLangs::normalize(json::toQString(key)), UgcLocaleVariant::fromJson(value));
            }
        }
    }
    return draft;
}

QString UgcDraft::displayTitle() const
{
    // The title is tested after trimming, so a title of blanks gives way to the product name.
    // Title "  " with product name " Mug " shows "Mug".
    const QString taken = (title.trimmed().isEmpty() ? productName : title).trimmed();
    return taken.isEmpty() ? QStringLiteral("未命名任务") : taken;
}

QString UgcDraft::summary() const
{
    QStringList parts;
    // Either a local file or a remote address is enough to count as fused.
    const bool fused = nonEmpty(fusionLocalPath) || nonEmpty(fusionImageUrl);
    if (fused) {
        parts.append(QStringLiteral("已融合"));
    }
    if (!steps.isEmpty()) {
        parts.append(QString::number(steps.size()) + QStringLiteral(" 段分镜"));
    }
    if (nonEmpty(mergedUrl)) {
        parts.append(QStringLiteral("已成片"));
    }
    // Counts only the variants that are finished; those being scripted, dubbed or merged, and
    // failed ones, are left out of the number.
    const auto ready = std::count_if(locales.cbegin(), locales.cend(),
                                     [](const auto& entry) { return entry.second.status == u"ready"; });
    if (ready > 0) {
        parts.append(QString::number(ready) + QStringLiteral(" 语种变体"));
    }
    // Keeps the line from being empty: a draft that is fused or has steps already contributed a
    // part above.
    if (!fused && steps.isEmpty()) {
        parts.append(QStringLiteral("草稿"));
    }
    return parts.join(QStringLiteral(" · "));
}

// A linear search that returns the first match. The pointer leads into the list itself, so it must
// not be kept across a change of that list, such as an append by setLocale(), which may move the
// entries.
UgcLocaleVariant* findLocale(UgcLocales& locales, const QString& code)
{
    for (auto& entry : locales) {
        if (entry.first == code) {
            return &entry.second;
        }
    }
    return nullptr;
}

const UgcLocaleVariant* findLocale(const UgcLocales& locales, const QString& code)
{
    // The cast selects the overload above, so the search exists once; without it this function
    // would call itself endlessly. The result becomes a pointer to const again on return.
    return findLocale(const_cast<UgcLocales&>(locales), code);
}

UgcLocaleVariant* UgcDraft::locale(const QString& code) { return findLocale(locales, code); }

const UgcLocaleVariant* UgcDraft::locale(const QString& code) const
{
    // The cast selects the non-const overload, as in findLocale(); a plain call would recurse.
    return const_cast<UgcDraft*>(this)->locale(code);
}

void UgcDraft::setLocale(const QString& code, UgcLocaleVariant variant)
{
    // An existing variant is replaced where it stands, which keeps the insertion order and one
    // entry per code. Pointers from locale() then show the new content.
    if (UgcLocaleVariant* existing = locale(code)) {
        *existing = std::move(variant);
    } else {
        locales.append({code, std::move(variant)});
    }
}
