#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/foundation/ordered.h"
#include "core/foundation/ui_future.h"

namespace lv {

// What the brain library shows of one example: "complexity", "tags", "title",
// "description" and, when the document has one, "timestamp".
using BrainInfoMap = OrderedMap<QString, QString>;

struct ExampleBrainSources {
    // The folder holding the example assets ("<assets root>/assets/example brains").
    QString examplesFolder;
    // Where the examples are copied, so they open from real files:
    // "<application support>/example_brains_cache".
    QString cacheFolder;

    // The application's own folders.
    static ExampleBrainSources standard();
};

// Copies every example brain into the cache (replacing older copies) and
// fills `infos` with one info map per copy; the result lists the copies in
// the same order. Failures of one example are logged and skip it.
UiFuture<QStringList> loadExampleBrains(std::vector<BrainInfoMap>& infos,
                                        const ExampleBrainSources& sources = ExampleBrainSources::standard());

// Adds to `info`, in this order, "complexity" (nodes plus edges), "tags" (the
// feature tags of the fixed neurons that an edge touches, then "Remote
// Control"), "title" and "description" (from the document's "info" block, else
// the defaults) and "timestamp" (when the block has one). Throws at the first
// value of the wrong kind, or when the text is not a JSON object; what was
// added before stays.
void addBrainDocumentInfo(const QString& content, BrainInfoMap& info, const QString& defaultTitle,
                          const QString& defaultDescription);

// The info map of a document text; never fails (bad text gives the fallback
// title, "Example Brain" and complexity "0").
BrainInfoMap _extractBrainInfo(const QString& content, const QString& fileName);

}  // namespace lv
