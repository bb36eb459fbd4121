#pragma once

#include <vector>

#include "core/foundation/app_log.h"

namespace lvtest {

// Captures developer-log entries for the life of the object.
using lv::AppLog; using lv::DeveloperLogEntry;

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<DeveloperLogEntry>& entries() const { return entries_; }
    bool contains(const QString& fragment) const;
    void clear() { entries_.clear(); }

private:
    std::vector<DeveloperLogEntry> entries_;
    AppLog::Sink previous_;
};

}  // namespace lvtest
