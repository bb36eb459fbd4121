#include "persistence/brain_file_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace lv {

QString BrainFileInstanceChannel::serverNameFor(const QString& user, const QString& documentsFolder) {
    // The folder as the file system names it, hashed: short enough for a socket name, one per folder.
    const QString canonical = QFileInfo(documentsFolder).canonicalFilePath();
    const QByteArray folder = QDir::cleanPath(canonical.isEmpty() ? QFileInfo(documentsFolder).absoluteFilePath()
                                                                  : canonical)
                                  .toUtf8();
    const QByteArray digest = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("lumenvole-brain-files-") + user + QLatin1Char('-') + QString::fromLatin1(digest);
}

QString BrainFileInstanceChannel::defaultServerName() {
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("user")));
    return serverNameFor(user, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

BrainFileInstanceChannel::ForwardResult BrainFileInstanceChannel::forwardToRunning(const QString& serverName,
                                                                                   const QStringList& paths,
                                                                                   const QString& workingFolder,
                                                                                   int timeoutMs) {
    ForwardResult result;
    QLocalSocket socket;
    socket.connectToServer(serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs)) return result;
    result.answered = true;
    // One path per line, UTF-8.
    QByteArray out;
    QStringList sent;
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(QDir(workingFolder), path).absoluteFilePath();
        if (absolute.contains(QLatin1Char('\n'))) {
            result.unsent << absolute;
            continue;
        }
        out += absolute.toUtf8() + '\n';
        sent << absolute;
    }
    if (!out.isEmpty()) {
        socket.write(out);
        if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0) {
            result.unsent << sent;
            return result;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return result;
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
