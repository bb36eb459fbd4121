/*
 * Parses the head of an HTTP/1.x request out of a byte buffer and builds the small responses the
 * simulated robot's endpoints send. A caller appends socket bytes to its own buffer and calls
 * takeRequestHead until the result is no longer incomplete. On complete, the head answers path and
 * header questions, and any body bytes are left at the front of the buffer. Every response carries
 * Content-Length and Connection: close, so each connection serves one request.
 */
#include "tools/robot-sim/http_head.h"

namespace lv::sim {

// Cuts at the first '?', so "/ota?x=1" gives "/ota"; a target without one is returned whole.
QByteArray HttpRequestHead::path() const {
    const auto query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

// Scans in arrival order, so a repeated header yields its first value.
QByteArray HttpRequestHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool HttpRequestHead::hasHeader(const QByteArray& name) const {
    for (const auto& entry : headers)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool HttpRequestHead::isWebSocketUpgrade() const {
    return header("Upgrade").trimmed().compare("websocket", Qt::CaseInsensitive) == 0;
}

// On incomplete or malformed the buffer is left untouched. A buffer of exactly `limit` bytes with
// no blank line is still incomplete; one byte more makes it malformed.
HeadStatus takeRequestHead(QByteArray& buffer, HttpRequestHead& head, int limit) {
    const auto end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return buffer.size() > limit ? HeadStatus::malformed : HeadStatus::incomplete;
    // Splitting on '\n' and trimming each line also drops the '\r' of CRLF endings.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> request = lines.first().trimmed().split(' ');
    // The request line must be exactly three space-separated words, for example "GET /stream
    // HTTP/1.1"; a doubled space yields more words and is rejected.
    if (request.size() != 3 || !request[2].startsWith("HTTP/")) return HeadStatus::malformed;
    head = HttpRequestHead{request[0], request[1], {}};
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon, rejects the whole head.
        if (colon <= 0) return HeadStatus::malformed;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // The 4 extra bytes are the blank-line terminator, so only body bytes remain.
    buffer.remove(0, end + 4);
    return HeadStatus::complete;
}

QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unlisted codes still get a well-formed status line, with this generic phrase.
    default: return "Status";
    }
}

QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n";
    // An empty content type leaves the header out rather than sending it blank.
    if (!contentType.isEmpty()) response += "Content-Type: " + contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return response + body;
}

}  // namespace lv::sim
