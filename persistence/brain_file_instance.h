#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace lv {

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
