#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

namespace lv {

enum class LogLevel : int {
    finest = 300,
    fine = 500,
    config = 700,
    info = 800,
    warning = 900,
    severe = 1000,
    off = 2000,
};

QString logLevelName(LogLevel level);

struct LogRecord {
    QDateTime time;
    LogLevel level = LogLevel::info;
    QString loggerName;
    QString message;
    QString error;       // empty when the record carries no error
    QString stackTrace;  // empty when the record carries no stack trace
};

// A named logger of the hierarchy. Every logger follows the root's level and
// publishes to the root's record stream, so one listener sees them all.
class Logger {
public:
    using Listener = std::function<void(const LogRecord&)>;

    static Logger& root();
    // "lumenvole", "lumenvole.robot", "SerialUsbFlashTransport", ...
    static Logger& named(const QString& name);

    const QString& name() const { return name_; }
    static LogLevel level();
    static void setLevel(LogLevel level);
    static bool isLoggable(LogLevel level);

    void log(LogLevel level, const QString& message, const QString& error = {}, const QString& stackTrace = {});
    void info(const QString& message) { log(LogLevel::info, message); }
    void warning(const QString& message, const QString& error = {}) { log(LogLevel::warning, message, error); }
    void severe(const QString& message, const QString& error = {}) { log(LogLevel::severe, message, error); }

    // Subscribes to every published record; returns an id for removeListener.
    static int addListener(Listener listener);
    static void removeListener(int id);

private:
    explicit Logger(QString name) : name_(std::move(name)) {}
    QString name_;
};

// The developer log: where records of warning level and above end up.
struct DeveloperLogEntry {
    QString text;  // "[" level "] " logger ": " message, then error and stack on their own lines
    LogRecord record;
};

class AppLog {
public:
    using Sink = std::function<void(const DeveloperLogEntry&)>;

    // Idempotent: the first call sets the root level to warning and listens once.
    static void init();
    static void i(const QString& message);
    static void w(const QString& message, const QString& error = {}, const QString& stackTrace = {});
    static void e(const QString& message, const QString& error = {}, const QString& stackTrace = {});

    // Replaces where developer-log entries go (stderr by default); returns the previous sink.
    static Sink setDeveloperLogSink(Sink sink);

    static QString composeText(const LogRecord& record);

private:
    static Logger& logger();
};

}  // namespace lv
