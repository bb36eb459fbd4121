#pragma once

#include "core/foundation/ui_future.h"

namespace lv {

// A live stream subscription held by the page: teardown pauses it at once and
// cancels it later, during the drain.
class Subscription {
public:
    virtual ~Subscription() = default;
    virtual void pause() = 0;
    virtual UiFuture<void> cancel() = 0;
};

}  // namespace lv
