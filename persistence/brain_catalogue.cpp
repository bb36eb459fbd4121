/*
 * Builds what the brain library shows from a folder of ".brain" documents and legacy ".txt" files.
 * listFolder runs on a worker thread and reads each file once, which yields both its info map and
 * its stamp. The info comes from the file name and, for documents, from the parsed content.
 * visibleBrainOrder then filters the listing by tag and sorts its positions without reordering the
 * listing itself. Thumbnails are decoded from a document's "screenshot" key, and each path's
 * future is cached by BrainThumbnailCache.
 */
#include "persistence/brain_catalogue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

#include "core/brain_codec/brain_document_format.h"
#include "core/brain_codec/brain_json.h"
#include "persistence/brain_file_store.h"
#include "core/brain_codec/brain_json_text.h"
#include "core/foundation/worker_future.h"
#include "persistence/brain_file_stamp.h"

namespace lv {
namespace {

const QString kTitle = QStringLiteral("title");
const QString kDescription = QStringLiteral("description");

QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    return file.readAll();
}

QString readText(const QString& path) { return QString::fromUtf8(readBytes(path)); }

const QString kDocumentEnding = QStringLiteral(".brain");
const QString kLegacyEnding = QStringLiteral(".txt");

QString valueOr(const BrainInfoMap& info, const QString& key, const QString& fallback) {
    const auto it = info.find(key);
    // A missing key gives the fallback, so callers never need to check before reading.
    return it == info.end() ? fallback : it->second;
}

// Saved documents carry their save time with up to six fractional digits.
std::optional<QDateTime> parseTimestamp(const QString& text) {
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        // ISODateWithMs accepts at most three fractional digits, so a failed parse is retried with
        // the extra digits cut: ".123456" becomes ".123".
        static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
        parsed = QDateTime::fromString(QString(text).replace(longFraction, QStringLiteral("\\1")), Qt::ISODateWithMs);
    }
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

bool isListedName(const QString& name) {
    // A leading dot marks a hidden file, which is never listed even when its ending matches.
    return !name.startsWith(QLatin1Char('.')) &&
           (name.endsWith(kDocumentEnding) || name.endsWith(kLegacyEnding));
}

BrainListing listFolder(const QString& folder) {
    BrainListing listing;
    const QDir dir(folder);
    if (!dir.exists()) return listing;
    QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    if (entries.isEmpty()) return listing;
    // Stable, so files with equal change times keep the directory's order before the prepending
    // below.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.metadataChangeTime() < b.metadataChangeTime();
    });
    // Walking oldest first and putting each at the front leaves both lists newest first.
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        // Only documents take their info from their content; legacy files keep the info their name
        // gives.
        const bool document = path.endsWith(kDocumentEnding);
        if (!isListedName(entry.fileName())) continue;
        BrainInfoMap info;
        QByteArray stamp;
        if (!QFileInfo(path).isFile()) {
            // Gone between the listing and now.
            info.insert_or_assign(kTitle, QStringLiteral("Default title"));
            info.insert_or_assign(kDescription, QStringLiteral("Old file version, please recreate and delete this."));
        } else {
            info = brainInfoFromFileName(path);
            try {
                // One read gives the info and the stamp, so the stamp is of what the card shows.
                const QByteArray bytes = readBytes(path);
                // An unreadable file leaves its stamp empty, which is how the listing records that
                // it could not be read.
                stamp = brainFileStamp(bytes);
                if (document) info = brainFileInfo(path, QString::fromUtf8(bytes));
            } catch (const std::exception&) {
                // Still listed, so the user can see it and delete it.
                if (document) info.insert_or_assign(QStringLiteral("complexity"), QStringLiteral("0"));
            }
        }
        listing.files.prepend(path);
        // The three lists grow together, so index i means the same file in each.
        listing.infos.insert(listing.infos.begin(), std::move(info));
        listing.stamps.insert(listing.stamps.begin(), std::move(stamp));
    }
    return listing;
}

}  // namespace

bool listedBrainFile(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && isListedName(file.fileName());
}

const QStringList& brainFeatureTags() {
    static const QStringList tags{QStringLiteral("Distance"),       QStringLiteral("Camera Target"),
                                  QStringLiteral("Microphone Input"), QStringLiteral("Speaker"),
                                  QStringLiteral("Motor Movement"), QStringLiteral("LED Lights"),
                                  QStringLiteral("Remote Control")};
    return tags;
}

QString brainFileBaseName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    for (const QString& ending : {kDocumentEnding, kLegacyEnding})
        if (name.endsWith(ending)) return name.chopped(ending.size());
    return name;
}

QString brainFilePartner(const QString& path) {
    const QString base = QFileInfo(path).path() + QLatin1Char('/') + brainFileBaseName(path);
    if (path.endsWith(kDocumentEnding)) return base + kLegacyEnding;
    if (path.endsWith(kLegacyEnding)) return base + kDocumentEnding;
    return {};
}

QString unpairedBrainFilePath(const QString& path) {
    // Any entry holds its name, a link (broken or not) as much as a file.
    const auto taken = entryExists;
    const QString partner = brainFilePartner(path);
    // With no partner name (neither ending) or with the partner name free, the path is used
    // unchanged.
    if (partner.isEmpty() || !taken(partner)) return path;
    const QFileInfo file(path);
    const QString base = brainFileBaseName(path);
    // The ending is whatever follows the base name, so "Robot.txt.brain" keeps ".brain".
    const QString ending = file.fileName().mid(base.size());
    // For "Robot.brain" beside an existing "Robot.txt", this tries "Robot (2).brain" and also
    // requires "Robot (2).txt" to be free.
    for (int n = 2;; ++n) {
        const QString candidate = file.path() + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(n) + ending;
        if (!taken(candidate) && !taken(brainFilePartner(candidate))) return candidate;
    }
}

BrainInfoMap brainFileInfo(const QString& path, const QString& content) {
    // Every branch of brainInfoFromFileName sets both title and description, so the at() calls
    // below always find them.
    BrainInfoMap info = brainInfoFromFileName(path);
    if (!path.endsWith(QLatin1String(".brain"))) return info;
    try {
        // The name-derived title and description are passed in as what the document falls back to.
        addBrainDocumentInfo(content, info, info.at(kTitle), info.at(kDescription));
    } catch (const std::exception&) {
        info.insert_or_assign(QStringLiteral("complexity"), QStringLiteral("0"));
    }
    return info;
}

BrainInfoMap brainInfoFromFileName(const QString& path) {
    // Only the name is split: a folder may hold "@@@" too.
    QString name = QFileInfo(path).fileName();
    // "7@@@Rover@@@Drives.txt" splits into three parts and gives the title "Rover" and the
    // description "Drives".
    const QStringList parts = name.split(QStringLiteral("@@@"));
    BrainInfoMap info;
    if (name.endsWith(QLatin1String(".txt"))) {
        if (parts.size() < 3) {
            info.insert_or_assign(kTitle, name.remove(QStringLiteral(".txt")));
            info.insert_or_assign(kDescription, QStringLiteral("Legacy/Imported File"));
        } else {
            info.insert_or_assign(kTitle, parts[1]);
            info.insert_or_assign(kDescription, QString(parts[2]).remove(QStringLiteral(".txt")));
        }
    } else if (parts.size() < 2) {
        // remove strips every ".brain" in the name, not just the ending.
        info.insert_or_assign(kTitle, name.remove(QStringLiteral(".brain")));
        info.insert_or_assign(kDescription, QStringLiteral("Imported File"));
    } else {
        info.insert_or_assign(kTitle, parts[0]);
        info.insert_or_assign(kDescription, parts[1]);
    }
    return info;
}

UiFuture<BrainListing> loadBrainFiles(const QString& folder) {
    // The folder is captured by value because the listing runs after this call returns.
    return runOnWorkerThread<BrainListing>([folder] { return listFolder(folder); });
}

QByteArray decodeScreenshot(const QString& documentText) {
    const QByteArray bytes = documentText.toUtf8();
    const Json doc =
        parseOrderedJsonText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 64);
    if (!doc.is_object()) throw std::runtime_error("the brain file is not a JSON object");
    const Json* screenshot = brainjson::findKey(doc, "screenshot");
    // A document without a screenshot gives no thumbnail, not an error.
    if (!screenshot) return {};
    return screenshotBytes(*screenshot).value_or(QByteArray());
}

UiFuture<QByteArray> getImageFromText(const QString& path) {
    return runOnWorkerThread<QByteArray>([path]() -> QByteArray {
        // A missing file settles empty, while a read or parse failure makes the future fail.
        if (!QFileInfo::exists(path)) return {};
        return decodeScreenshot(readText(path));
    });
}

UiFuture<QByteArray> BrainThumbnailCache::thumbnail(const QString& path) {
    const auto it = entries_.find(path);
    // A cached future is returned whether it is pending, settled or failed, so a path is never
    // read twice until clear().
    if (it != entries_.end()) return it->second;
    UiFuture<QByteArray> read = getImageFromText(path);
    entries_.emplace(path, read);
    return read;
}

std::vector<int> visibleBrainOrder(const BrainListing& listing, const QStringList& filters, BrainSortKey key,
                                   bool reversed) {
    std::vector<int> order;
    // Only positions present in both files and infos are considered.
    const int count = std::min<int>(listing.files.size(), static_cast<int>(listing.infos.size()));
    for (int i = 0; i < count; ++i) {
        // Without a "tags" entry the split gives one empty tag, so such a file passes only when
        // there are no filters; with no filters, all_of keeps every file.
        const QStringList tags = valueOr(listing.infos[i], QStringLiteral("tags"), {}).split(QLatin1Char(','));
        if (std::all_of(filters.begin(), filters.end(), [&](const QString& f) { return tags.contains(f); }))
            order.push_back(i);
    }
    // Each key is computed once per position, and the stable sort leaves ties in listing order,
    // which is newest first.
    const auto sortBy = [&](auto keyOf, bool descending) {
        std::vector<std::pair<decltype(keyOf(0)), int>> keyed;
        for (int i : order) keyed.emplace_back(keyOf(i), i);
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        for (std::size_t k = 0; k < keyed.size(); ++k) order[k] = keyed[k].second;
    };
    switch (key) {
        case BrainSortKey::recent:
            sortBy(
                [&](int i) -> qint64 {
                    const auto stamp = parseTimestamp(valueOr(listing.infos[i], QStringLiteral("timestamp"), {}));
                    return stamp ? stamp->toMSecsSinceEpoch()
                                 : QFileInfo(listing.files[i]).metadataChangeTime().toMSecsSinceEpoch();
                },
                !reversed);
            break;
        case BrainSortKey::name:
            // Titles are lowercased, so "apple" and "Apple" sort together.
            sortBy([&](int i) { return valueOr(listing.infos[i], kTitle, QStringLiteral("Default Title")).toLower(); },
                   reversed);
            break;
        case BrainSortKey::complexity:
            sortBy(
                [&](int i) -> qint64 {
                    bool ok = false;
                    const qint64 value =
                        valueOr(listing.infos[i], QStringLiteral("complexity"), QStringLiteral("0")).toLongLong(&ok);
                    // An unparsable complexity falls back to the file's size in bytes, which can
                    // mix sizes with complexity values.
                    return ok ? value : QFileInfo(listing.files[i]).size();
                },
                reversed);
            break;
    }
    return order;
}

}  // namespace lv
