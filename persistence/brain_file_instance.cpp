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

QStringList BrainFilePathLines::add(const QByteArray& bytes) {
    // Only the new bytes can end the pending line: a sender writing a byte at
    // a time does not make each read look again at the whole line.
    const qsizetype searched = pending_.size();
    pending_ += bytes;
    QStringList paths;
    qsizetype from = 0;
    for (qsizetype cut = pending_.indexOf('\n', searched); cut >= 0; cut = pending_.indexOf('\n', from)) {
        if (cut > from) paths << QString::fromUtf8(pending_.constData() + from, cut - from);
        from = cut + 1;
    }
    pending_.remove(0, from);
    return paths;
}

void BrainFileInstanceChannel::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto lines = std::make_shared<BrainFilePathLines>();
        QPointer<BrainFileInstanceChannel> self(this);
        const auto drain = [self, socket, lines] {
            for (const QString& path : lines->add(socket->readAll()))
                if (self && self->receiver_) self->receiver_(path);
            if (lines->overflowed()) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        drain();
    }
}

}  // namespace lv
