/*
 * Keeps one registry of named loggers and record listeners behind a recursive mutex, one
 * process-wide level that every logger shares, and the developer-log sink. Logger::log drops
 * records below that level. It then copies the listener list under the lock and calls the copies
 * unlocked, so a listener may log or subscribe itself. AppLog::init raises the level to warning
 * and adds the one listener that formats a record with composeText and passes it to the current
 * sink, which writes to stderr until setDeveloperLogSink replaces it.
 */
#include "core/foundation/app_log.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

namespace lv {
namespace {

struct Registry {
    std::recursive_mutex mutex;  // a listener may itself log
    std::map<QString, std::unique_ptr<Logger>> loggers;
    // Listeners are kept with their ids in subscription order; removeListener matches the id, not
    // the position.
    std::vector<std::pair<int, Logger::Listener>> listeners;
    int nextId = 1;
};

// A function-local static, so the registry is built on first use rather than in
// static-initialisation order.
Registry& registry() {
    static Registry r;
    return r;
}

// The only level there is: Logger::level, setLevel and isLoggable all read or write this one
// atomic, whatever logger they are reached through.
std::atomic<int> rootLevel{static_cast<int>(LogLevel::info)};

void writeToStderr(const DeveloperLogEntry& entry) {
    // One line per entry: the record's time with milliseconds, a space, then the composed text,
    // whose error and stack lines follow on their own lines.
    const QByteArray text = entry.record.time.toString(Qt::ISODateWithMs).toUtf8() + ' ' + entry.text.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
}

std::mutex sinkMutex;
// Read and written only under sinkMutex; the listener copies the sink out under that lock and
// calls the copy unlocked.
AppLog::Sink& sink() {
    static AppLog::Sink s = writeToStderr;
    return s;
}

bool initialised = false;
std::mutex initMutex;

}  // namespace

QString logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::finest: return QStringLiteral("FINEST");
    case LogLevel::fine: return QStringLiteral("FINE");
    case LogLevel::config: return QStringLiteral("CONFIG");
    case LogLevel::info: return QStringLiteral("INFO");
    case LogLevel::warning: return QStringLiteral("WARNING");
    case LogLevel::severe: return QStringLiteral("SEVERE");
    case LogLevel::off: return QStringLiteral("OFF");
    }
    return QString::number(static_cast<int>(level));
}

Logger& Logger::root() { return named(QString()); }

Logger& Logger::named(const QString& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // operator[] creates an empty slot for a new name, so each name gets exactly one Logger that
    // lives as long as the process and whose reference stays valid; the empty name is the root.
    auto& slot = r.loggers[name];
    if (!slot) slot.reset(new Logger(name));
    return *slot;
}

LogLevel Logger::level() { return static_cast<LogLevel>(rootLevel.load()); }
void Logger::setLevel(LogLevel level) { rootLevel.store(static_cast<int>(level)); }
// Example: at the default info (800), fine (500) is dropped and warning (900) passes; at off
// (2000) every level is dropped, severe included.
bool Logger::isLoggable(LogLevel level) { return static_cast<int>(level) >= rootLevel.load(); }

void Logger::log(LogLevel level, const QString& message, const QString& error, const QString& stackTrace) {
    if (!isLoggable(level)) return;
    LogRecord record{QDateTime::currentDateTime(), level, name_, message, error, stackTrace};
    auto& r = registry();
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(r.mutex);
        for (auto& [id, listener] : r.listeners) listeners.push_back(listener);
    }
    // A listener removed while this loop runs is still called for this record, because the copy
    // was taken before.
    for (auto& listener : listeners) listener(record);
}

int Logger::addListener(Listener listener) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = r.nextId++;
    r.listeners.emplace_back(id, std::move(listener));
    return id;
}

void Logger::removeListener(int id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

QString AppLog::composeText(const LogRecord& record) {
    QString text = QStringLiteral("[") + logLevelName(record.level) + QStringLiteral("] ") + record.loggerName +
                   QStringLiteral(": ") + record.message;
    if (!record.error.isEmpty()) text += QLatin1Char('\n') + record.error;
    if (!record.stackTrace.isEmpty()) text += QLatin1Char('\n') + record.stackTrace;
    return text;
}

void AppLog::init() {
    std::lock_guard lock(initMutex);
    if (initialised) return;
    initialised = true;
    Logger::setLevel(LogLevel::warning);
    Logger::addListener([](const LogRecord& record) {
        // Records below warning are skipped here even if the level is lowered again after init.
        if (static_cast<int>(record.level) < static_cast<int>(LogLevel::warning)) return;
        DeveloperLogEntry entry{composeText(record), record};
        Sink current;
        {
            std::lock_guard sinkLock(sinkMutex);
            current = sink();
        }
        if (current) current(entry);
    });
}

// The old sink is moved out and the new one put in under one lock, so a concurrent record reaches
// either the old sink or the new one.
AppLog::Sink AppLog::setDeveloperLogSink(Sink newSink) {
    std::lock_guard lock(sinkMutex);
    Sink previous = std::move(sink());
    sink() = std::move(newSink);
    return previous;
}

Logger& AppLog::logger() {
    // Resolved once; the registry keeps the logger alive, so the stored reference stays valid.
    static Logger& l = Logger::named(QStringLiteral("lumenvole"));
    return l;
}

void AppLog::i(const QString& message) { logger().log(LogLevel::info, message); }

void AppLog::w(const QString& message, const QString& error, const QString& stackTrace) {
    logger().log(LogLevel::warning, message, error, stackTrace);
}

void AppLog::e(const QString& message, const QString& error, const QString& stackTrace) {
    // Crash reporting is compiled out (its key is empty), so severe records only log.
    logger().log(LogLevel::severe, message, error, stackTrace);
}

}  // namespace lv
