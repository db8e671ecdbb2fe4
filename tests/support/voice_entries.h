#pragma once

#include "core/json_util.h"
#include "services/template_library_store.h"
#include "support/test_files.h"

#include <QString>

namespace testing {

// Adds a voice entry without a gender to the library's index, as an index written by hand
// or by an older build may hold; `file` must exist for the entry to be listed.
inline void addVoiceWithoutGender(const QString& name, const QString& file)
{
    const QString index = TemplateLibraryStore::instance().rootDir() + QStringLiteral("/index.json");
    Json entries = json::parse(readFile(index)).value_or(Json::array());
    entries.push_back(Json{{"id", "voice-without-gender"},
                           {"kind", "voice"},
                           {"name", json::toStd(name)},
                           {"filePath", json::toStd(file)},
                           {"createdAt", 0}});
    writeFile(index, json::dumpPretty(entries));
}

}  // namespace testing
