#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The six languages of the spoken scripts and the mapping of any language text onto them.
class UgcLangs {
public:
    // "en", "zh", "ja", "de", "fr", "es", in this order.
    static const QStringList& codes();
    // The labels of `codes()`, in the same order.
    static const QStringList& labels();

    // A code of `codes()` for any text; "en" for none and for anything unknown.
    static QString normalize(const std::optional<QString>& value);
    // The label of `normalize(value)`.
    static QString label(const std::optional<QString>& value);
};
