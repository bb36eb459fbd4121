#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace lv::sim {

// The head of one HTTP request as the robot's small web server sees it.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;                             // path and query as sent
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order received

    QByteArray path() const;
    // First value of a header, compared without case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    bool isWebSocketUpgrade() const;
};

enum class HeadStatus { incomplete, complete, malformed };

// Takes a complete head off the front of `buffer`; the bytes after it stay.
// A head that grows past `limit` bytes without ending is malformed.
HeadStatus takeRequestHead(QByteArray& buffer, HttpRequestHead& head, int limit = 16384);

QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body);
QByteArray httpReasonPhrase(int status);

}  // namespace lv::sim
