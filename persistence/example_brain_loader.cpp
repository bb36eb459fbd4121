/*
 * Copies the example brain assets into a writable cache folder and builds, for each copy, the info
 * map the brain library shows. loadExampleBrains lists the "*.brain" files in sorted order and
 * writes each one to the cache with QSaveFile. It then reads the copy back and hands its text to
 * _extractBrainInfo, which runs addBrainDocumentInfo and falls back to fixed values when parsing
 * throws. Each successful copy adds one path and one info map, so the two outputs stay
 * index-aligned; a failing asset adds neither.
 */
#include "persistence/example_brain_loader.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "core/brain_codec/brain_json.h"
#include "core/brain_codec/brain_json_text.h"
#include "core/brain_codec/value_text.h"
#include "core/foundation/assets.h"

namespace lv {

using namespace brainjson;

namespace {


// QString::remove drops every occurrence, not just a trailing one, so "x.brainy.brain" becomes
// "xy".
QString withoutBrainExtension(QString fileName) { return fileName.remove(QStringLiteral(".brain")); }

// The feature tag of a fixed robot neuron, by its node index.
const char* tagFor(std::int64_t index) {
    static const char* const tags[] = {"Distance", "Camera Target", "Microphone Input", "Speaker", "Motor Movement",
                                       "LED Lights"};
    if (index == 0) return tags[0];
    if (index == 1 || index == 2) return tags[1];
    if (index == 3) return tags[2];
    if (index == 4) return tags[3];
    if (index >= 5 && index <= 8) return tags[4];
    if (index >= 9 && index <= 12) return tags[5];
    // Any index outside 0..12 has no tag, including the -1 that stands for a missing or null
    // index.
    return nullptr;
}

}  // namespace

ExampleBrainSources ExampleBrainSources::standard() {
    return {assetPath(QStringLiteral("assets/example brains")),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/example_brains_cache")};
}

void addBrainDocumentInfo(const QString& content, BrainInfoMap& info, const QString& defaultTitle,
                          const QString& defaultDescription) {
    const QByteArray bytes = content.toUtf8();
    const Json doc = parseOrderedJsonText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 64);
    // Every throw in this function is caught by _extractBrainInfo, which then keeps whatever keys
    // were already inserted.
    if (!doc.is_object()) throw std::runtime_error("not an object");
    const Json* nodes = findKey(doc, "nodes");
    const Json* edges = findKey(doc, "edges");
    if ((nodes && !nodes->is_array()) || (edges && !edges->is_array())) throw std::runtime_error("not a list");
    // A missing "nodes" or "edges" counts as 0, so 3 nodes and 2 edges give "5", and edges alone
    // give just their count.
    info.insert_or_assign(QStringLiteral("complexity"),
                          QString::number((nodes ? nodes->size() : 0) + (edges ? edges->size() : 0)));

    // A fixed robot neuron counts only when an edge of the document touches it.
    QStringList tags;
    if (nodes && edges) {
        // Each edge is a string "a_#_b"; both ends are collected. Strings with no separator or
        // with more than one, such as "a_#_b_#_c", are skipped.
        OrderedSet<std::string> ends;
        for (const auto& edge : *edges) {
            if (!edge.is_string()) continue;
            const std::string& text = edge.get_ref<const std::string&>();
            const auto cut = text.find("_#_");
            if (cut == std::string::npos || text.find("_#_", cut + 3) != std::string::npos) continue;
            ends.insert(text.substr(0, cut));
            ends.insert(text.substr(cut + 3));
        }
        for (const auto& node : *nodes) {
            if (!node.is_object()) continue;
            const Json* valKey = findKey(node, "valKey");
            // A node takes part only if its text valKey equals some edge end, so an unconnected
            // fixed neuron adds no tag.
            if (!valKey || !valKey->is_string() || !ends.count(valKey->get<std::string>())) continue;
            const Json* index = findKey(node, "index");
            std::int64_t value = -1;
            // An absent or null index keeps -1 (no tag). 2.0 becomes 2 ("Camera Target"), while
            // 2.5 or a non-number throws.
            if (index && !index->is_null()) {
                if (!index->is_number() || index->get<double>() != std::trunc(index->get<double>()))
                    throw std::runtime_error("index is not a whole number");
                value = truncateToInt64(index->get<double>());
            }
            // Tags keep first-seen order without duplicates, so nodes 1 and 2 both yield "Camera
            // Target" only once.
            if (const char* tag = tagFor(value); tag && !tags.contains(QLatin1String(tag))) tags << QLatin1String(tag);
        }
    }
    // Only a non-empty object adds "Remote Control", and always after the feature tags; an absent,
    // null or empty map adds nothing.
    if (const Json* remote = findKey(doc, "mapRemoteControlNeuron"); remote && !remote->is_null()) {
        if (!remote->is_object()) throw std::runtime_error("remote control map is not an object");
        if (!remote->empty()) tags << QStringLiteral("Remote Control");
    }
    info.insert_or_assign(QStringLiteral("tags"), tags.join(QLatin1Char(',')));

    QString title = defaultTitle, description = defaultDescription;
    std::optional<QString> timestamp;
    if (const Json* block = findKey(doc, "info")) {
        if (!block->is_object()) throw std::runtime_error("info is not an object");
        if (const Json* t = findKey(*block, "title"); t && !t->is_null()) {
            if (!t->is_string()) throw std::runtime_error("title is not text");
            title = QString::fromStdString(t->get<std::string>());
        }
        if (const Json* d = findKey(*block, "description"); d && !d->is_null()) {
            if (!d->is_string()) throw std::runtime_error("description is not text");
            description = QString::fromStdString(d->get<std::string>());
        }
        // The timestamp is not type-checked: any non-null value is turned into text by valueText.
        if (const Json* s = findKey(*block, "timestamp"); s && !s->is_null())
            timestamp = QString::fromStdString(valueText(*s));
    }
    info.insert_or_assign(QStringLiteral("title"), title);
    info.insert_or_assign(QStringLiteral("description"), description);
    if (timestamp) info.insert_or_assign(QStringLiteral("timestamp"), *timestamp);
}

// On a throw, title, description and complexity are overwritten with fallbacks, but "tags" stays
// if it was added before the failure.
BrainInfoMap _extractBrainInfo(const QString& content, const QString& fileName) {
    BrainInfoMap info;
    try {
        addBrainDocumentInfo(content, info, withoutBrainExtension(fileName), QStringLiteral("Example Brain"));
    } catch (const std::exception&) {
        info.insert_or_assign(QStringLiteral("title"), withoutBrainExtension(fileName));
        info.insert_or_assign(QStringLiteral("description"), QStringLiteral("Example Brain"));
        info.insert_or_assign(QStringLiteral("complexity"), QStringLiteral("0"));
    }
    return info;
}

UiFuture<QStringList> loadExampleBrains(std::vector<BrainInfoMap>& infos, const ExampleBrainSources& sources) {
    // The vector is cleared first, so after any failure it holds only the examples handled in this
    // call.
    infos.clear();
    QStringList files;
    try {
        QStringList assets;
        for (QDirIterator it(sources.examplesFolder, {QStringLiteral("*.brain")}, QDir::Files); it.hasNext();)
            assets << it.next();
        // The folder listing stands in for the asset manifest: a fixed, sorted order.
        std::sort(assets.begin(), assets.end());
        // If the cache folder cannot be made, nothing is copied; the error is logged and an empty
        // list is returned.
        if (!QDir().mkpath(sources.cacheFolder))
            throw std::runtime_error(("cannot create " + sources.cacheFolder).toStdString());
        for (const QString& asset : assets) {
            try {
                QFile source(asset);
                if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the asset");
                const QByteArray bytes = source.readAll();
                // The name is percent-decoded, so "my%20brain.brain" is cached as "my brain.brain"
                // and titled "my brain".
                const QString fileName = QUrl::fromPercentEncoding(QFileInfo(asset).fileName().toUtf8());
                const QString cached = sources.cacheFolder + QLatin1Char('/') + fileName;
                // QSaveFile writes a temporary file and replaces the older copy only on a
                // successful commit.
                QSaveFile copy(cached);
                if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
                    throw std::runtime_error(("cannot write " + cached).toStdString());
                // The path is recorded before the read-back, so a copy that cannot be reopened
                // still gets its fallback info at the same index.
                files << cached;
                QFile back(cached);
                if (back.open(QIODevice::ReadOnly)) {
                    infos.push_back(_extractBrainInfo(QString::fromUtf8(back.readAll()), fileName));
                } else {
                    BrainInfoMap fallback;
                    fallback.insert_or_assign(QStringLiteral("title"), withoutBrainExtension(fileName));
                    fallback.insert_or_assign(QStringLiteral("description"), QStringLiteral("Example Brain"));
                    fallback.insert_or_assign(QStringLiteral("complexity"), QStringLiteral("0"));
                    infos.push_back(std::move(fallback));
                }
            } catch (const std::exception& error) {
                qDebug().noquote() << QStringLiteral("Error processing example brain ") + asset + QStringLiteral(": ") +
                                          QString::fromUtf8(error.what());
            }
        }
        qDebug().noquote() << QStringLiteral("Native: Loaded %1 example brains").arg(files.size());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("Error loading example brains: ") + QString::fromUtf8(error.what());
    }
    // All the work above runs on the calling thread before this returns.
    return readyFuture(files);
}

}  // namespace lv
