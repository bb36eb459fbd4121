#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/services/audio_service.h"
#include "core/brain_codec/brain_annotation.h"
#include "core/foundation/ordered.h"
#include "persistence/brain_catalogue.h"

class QVariant;

namespace lv {

using BrainStatusMap = OrderedMap<QString, QVariant>;

// Decoded thumbnails by path, each kept with the bytes it came from: a
// rebuild of the grid (sort, filter, mode, resize) decodes nothing again, and
// bytes that changed under a path are decoded afresh.
class ThumbnailPictures {
public:
    // The picture of `bytes`, null when they are no picture.
    QImage picture(const QString& path, const QByteArray& bytes);
    void clear() { entries_.clear(); }

private:
    std::map<QString, std::pair<QByteArray, QImage>> entries_;
};

// What the brain library keeps for the life of the process, between two
// openings of its dialog. The title and description fields and the dirty
// flag are the page's (DesignBrainPageStatics); the library only reads and
// writes them.
struct BrainLibraryState {
    static BrainLibraryState& instance();

    // The page now holds the brain of `file` ("-" for none). A brain that came
    // by a road other than the library's own (a file opened from the system,
    // the page's own save) is an example only when its file is an example's
    // copy in `examplesFolder`. False when the library had that file already.
    bool followFile(const QString& file, const QString& examplesFolder);

    // The page's status map, taken at every opening: the library writes into that very map.
    std::shared_ptr<BrainStatusMap> mapStatus;
    // The file the current brain belongs to, "-" for none; copied from the status map at every opening.
    QString currentFileName = QStringLiteral("-");
    // "isSavingBrain" as the library last saw or set it; only 10 means "has a file".
    int savingState = 1;
    // The current brain was opened from the Example Brains tab.
    bool isExampleBrain = false;
    bool isDeleteMode = false;
    bool isShareMode = false;
    // A Save Copy started from the library is writing; the page keeps the dirty flag down meanwhile.
    bool isSavingFromLibrary = false;
    BrainSortKey myBrainsSortKey = BrainSortKey::recent;
    BrainSortKey exampleSortKey = BrainSortKey::recent;
    bool myBrainsSortReversed = false;
    bool exampleSortReversed = false;
    // Filter names in the order they were switched on; emptied at every opening.
    QStringList activeFilters;
    BrainThumbnailCache thumbnailCache;
    ThumbnailPictures thumbnailPictures;
    // fileNames and fileInfos: the brain files of the selected tab and their info maps.
    BrainListing listing;

    // Handed over by the page just before each opening.
    std::vector<std::shared_ptr<BrainAnnotation>>* currentBrainAnnotations = nullptr;
    std::function<void()> onEnterAnnotationMode;
    std::function<void()> onAnnotationsChanged;
    std::function<void(const std::shared_ptr<BrainAnnotation>&, int)> onViewAnnotation;

    // The library's own sounds, loaded at every opening; null when they could not be.
    std::shared_ptr<AudioService> libraryAudio;
    AudioSourcePtr pageFlipSound, buttonPressSound, buttonPopSound, eraseSound;
};

}  // namespace lv
