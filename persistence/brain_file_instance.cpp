#include "persistence/brain_file_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace lv {
namespace {

// One path per line, UTF-8; a path holding a line break cannot be a brain file we open.
QByteArray encodePaths(const QStringList& paths) {
    QByteArray out;
    for (const QString& path : paths) {
        if (path.contains(QLatin1Char('\n'))) continue;
        out += path.toUtf8() + '\n';
    }
    return out;
}

}  // namespace

QString BrainFileInstanceChannel::defaultServerName() {
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("user")));
    return QStringLiteral("lumenvole-brain-files-") + user;
}

bool BrainFileInstanceChannel::forwardToRunning(const QString& serverName, const QStringList& paths,
                                                const QString& workingFolder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs)) return false;
    QStringList absolute;
    for (const QString& path : paths) absolute << QFileInfo(QDir(workingFolder), path).absoluteFilePath();
    socket.write(encodePaths(absolute));
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

BrainFileInstanceChannel::BrainFileInstanceChannel(PathReceiver receiver, QObject* parent)
    : QObject(parent), receiver_(std::move(receiver)) {}

BrainFileInstanceChannel::~BrainFileInstanceChannel() = default;

bool BrainFileInstanceChannel::isListening() const { return server_ && server_->isListening(); }

bool BrainFileInstanceChannel::listen(const QString& serverName) {
    if (!server_) {
        server_ = new QLocalServer(this);
        // Only this user may hand files to the application.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &BrainFileInstanceChannel::acceptConnections);
    }
    // Someone answers: another instance runs. Nobody answers: a socket left
    // by a crashed instance, if any, is stale. Asked first, because listening
    // with access options replaces a socket file that is in use.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(200)) return false;
    QLocalServer::removeServer(serverName);
    return server_->listen(serverName);
}

void BrainFileInstanceChannel::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        QPointer<BrainFileInstanceChannel> self(this);
        const auto drain = [self, socket, buffer] {
            *buffer += socket->readAll();
            qsizetype cut;
            while ((cut = buffer->indexOf('\n')) >= 0) {
                const QString path = QString::fromUtf8(buffer->left(cut));
                buffer->remove(0, cut + 1);
                if (self && self->receiver_ && !path.isEmpty()) self->receiver_(path);
            }
            // A sender that never ends its line is not allowed to fill memory.
            if (buffer->size() > 64 * 1024) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        drain();
    }
}

}  // namespace lv
