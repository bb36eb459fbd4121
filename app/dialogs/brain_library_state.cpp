#include "app/dialogs/brain_library_state.h"

namespace lv {

BrainLibraryState& BrainLibraryState::instance() {
    static BrainLibraryState state;
    return state;
}

}  // namespace lv
