/*
 * Keeps the brain library's single process-wide state, and caches decoded thumbnails by path,
 * decoding again only when a path's bytes differ from the bytes last decoded under it.
 */
#include "app/dialogs/brain_library_state.h"

#include "persistence/brain_file_import.h"

namespace lv {

BrainLibraryState& BrainLibraryState::instance() {
    static BrainLibraryState state;
    return state;
}

bool BrainLibraryState::followFile(const QString& file, const QString& examplesFolder) {
    if (file == currentFileName) return false;
    currentFileName = file;
    // "-" names no file, so it never counts as an example, whatever the examples folder holds.
    isExampleBrain = file != QLatin1String("-") && liesDirectlyIn(file, examplesFolder);
    return true;
}

QImage ThumbnailPictures::picture(const QString& path, const QByteArray& bytes) {
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.first == bytes) return it->second.second;
    QImage decoded = QImage::fromData(bytes);
    entries_.insert_or_assign(path, std::make_pair(bytes, decoded));
    return decoded;
}

}  // namespace lv
