#pragma once

// What the lip-sync and merge screen tests share: records on disk, picks through the
// library picker's "use a local file" path, and the clips' slots in a merged film.

#include "core/json_util.h"
#include "module_test_host.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "widgets/library_picker_dialog.h"
#include "../ui/ui_helpers.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

namespace videotest {

inline std::optional<Json> storedFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return json::parse(file.readAll());
}

inline QStringList texts(const Json& list)
{
    QStringList out;
    for (const Json& entry : list) {
        out << json::textForm(entry);
    }
    return out;
}

inline void writeRecord(modtest::ModuleTestHost& host, const QString& id, const char* module, Json payload,
                        const char* statusLine = nullptr)
{
    Json record{{"id", json::toStd(id)}, {"module", module},  {"createdAt", 1},
                {"updatedAt", 2},        {"title", "旧标题"}, {"statusLine", statusLine ? Json(statusLine) : Json()},
                {"summary", nullptr},    {"pinnedAt", 0}};
    for (auto& [key, value] : payload.items()) {
        record[key] = value;
    }
    testing::writeFile(host.historyFile(id), json::dumpPretty(record));
}

// Presses `opener`, then in the picker "仅用本机文件（不入库）" with the file dialog
// answering `path`.
inline bool pickLocalFile(modtest::ModuleTestHost& host, QWidget* opener, const QString& path)
{
    host.fileDialog().answers.append(path);
    uitest::click(opener);
    LibraryPickerDialog* picker = nullptr;
    if (!QTest::qWaitFor([&] { return (picker = host.root()->findChild<LibraryPickerDialog*>()) != nullptr; }, 5000)) {
        return false;
    }
    QAbstractButton* local = uitest::button(picker, QStringLiteral("仅用本机文件（不入库）"));
    if (!local) {
        return false;
    }
    uitest::click(local);
    return QTest::qWaitFor([&] { return host.root()->findChild<LibraryPickerDialog*>() == nullptr; }, 5000);
}

// Whether the film shows black bars above the picture at `seconds` (a clip wider than
// the portrait film leaves at least 280 black rows on top).
inline bool barsAt(const QString& film, double seconds)
{
    const QByteArray frame = testing::grayFrame(film, seconds);
    qint64 sum = 0;
    for (int i = 0; i < 250 * 720; ++i) {
        sum += static_cast<unsigned char>(frame.at(i));
    }
    return static_cast<double>(sum) / (250 * 720) < 20;
}

}  // namespace videotest
