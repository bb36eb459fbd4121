#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/brain_codec/brain_json.h"

namespace lv {

// One lab-notebook annotation. Neurons and edges are named by annotation
// keys ("annKey"), which survive save and load, never by current key texts.
struct BrainAnnotation {
    QString id;
    QStringList neuronKeys;
    QStringList edgeStrings;
    QString description;
    QByteArray thumbnail;  // PNG, 256 x 256; empty for none

    // Missing or null values take their defaults; a present value of the wrong
    // type is a type error, a thumbnail that is not Base64 a format error.
    static BrainAnnotation fromJson(const Json& entry);
    Json toJson() const;

    // A missing or malformed "annotations" gives no annotations; elements that
    // are not objects are skipped.
    static QList<BrainAnnotation> listFromJson(const Json& document);
    static Json listToJson(const QList<BrainAnnotation>& annotations);

    friend bool operator==(const BrainAnnotation&, const BrainAnnotation&) = default;
};

// Lets the JSON writer take an annotation directly: `Json entry = annotation;`.
void to_json(Json& json, const BrainAnnotation& annotation);

}  // namespace lv
