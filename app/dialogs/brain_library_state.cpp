#include "app/dialogs/brain_library_state.h"

namespace lv {

BrainLibraryState& BrainLibraryState::instance() {
    static BrainLibraryState state;
    return state;
}

QImage ThumbnailPictures::picture(const QString& path, const QByteArray& bytes) {
    const auto it = entries_.find(path);
    if (it != entries_.end() && it->second.first == bytes) return it->second.second;
    QImage decoded = QImage::fromData(bytes);
    entries_.insert_or_assign(path, std::make_pair(bytes, decoded));
    return decoded;
}

}  // namespace lv
