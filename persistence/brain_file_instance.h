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

    // The socket name of this user's application.
    static QString defaultServerName();

    // Hands `paths` (made absolute against `workingFolder`) to the running
    // instance. False when none answers within `timeoutMs`; nothing was sent then.
    static bool forwardToRunning(const QString& serverName, const QStringList& paths, const QString& workingFolder,
                                 int timeoutMs = 1000);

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
