#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace lv {

// What another local process writes to the file-open channel, split into
// paths: one per line, UTF-8, empty lines skipped. A sender that never ends
// its line may not fill memory: past `kMaxPendingBytes` of an unfinished
// line the sender is cut off. Each byte is looked at once, however the
// lines are split into reads.
class BrainFilePathLines {
public:
    static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

    // The paths the bytes completed, in order.
    QStringList add(const QByteArray& bytes);
    // The unfinished line passed the limit; its sender is cut off.
    bool overflowed() const { return pending_.size() > kMaxPendingBytes; }

private:
    QByteArray pending_;
};

// Keeps one running application per user: a second start hands the brain
// files it was given to the first one through a local socket, which only the
// same user may open, and then ends.
class BrainFileInstanceChannel : public QObject {
    Q_OBJECT
public:
    using PathReceiver = std::function<void(const QString& path)>;

    // The socket name of the application of this user over this documents
    // folder: two starts that keep their brains apart never hand files to each other.
    static QString serverNameFor(const QString& user, const QString& documentsFolder);
    static QString defaultServerName();

    struct ForwardResult {
        bool answered = false;  // a running instance took the connection
        QStringList unsent;     // the paths it could not be given
        // Every path reached the running instance.
        explicit operator bool() const { return answered && unsent.isEmpty(); }
    };
    // Hands `paths` (made absolute against `workingFolder`) to the running
    // instance. Not answered when none answers within `timeoutMs`; nothing was
    // sent then. A path that cannot travel (one holding a line break) or a
    // write that fails is listed as unsent.
    static ForwardResult forwardToRunning(const QString& serverName, const QStringList& paths,
                                          const QString& workingFolder, int timeoutMs = 1000);

    explicit BrainFileInstanceChannel(PathReceiver receiver, QObject* parent = nullptr);
    ~BrainFileInstanceChannel() override;

    // Starts listening; a socket left behind by a crashed instance is removed
    // first. False when another instance listens already.
    bool listen(const QString& serverName);
    bool isListening() const;

private:
    void acceptConnections();

    PathReceiver receiver_;
    QLocalServer* server_ = nullptr;
};

}  // namespace lv
