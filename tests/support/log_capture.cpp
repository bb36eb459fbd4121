#include "tests/support/log_capture.h"

namespace lvtest {

LogCapture::LogCapture() {
    AppLog::init();
    previous_ = AppLog::setDeveloperLogSink([this](const DeveloperLogEntry& entry) { entries_.push_back(entry); });
}

LogCapture::~LogCapture() { AppLog::setDeveloperLogSink(previous_); }

bool LogCapture::contains(const QString& fragment) const {
    for (const auto& entry : entries_)
        if (entry.text.contains(fragment)) return true;
    return false;
}

}  // namespace lvtest
