#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>
#include <vector>

struct TfLiteModel;
struct TfLiteInterpreterOptions;
struct TfLiteInterpreter;

namespace lv {

// A TensorFlow Lite interpreter built from a model held in memory, through the
// library's C interface. It keeps its own reference to the model bytes, which
// the library reads for the interpreter's whole life. Not thread-safe: one
// thread at a time (the main side checks it, then the worker alone runs it).
class TfliteInterpreter {
public:
    // Throws std::runtime_error when the library refuses the bytes.
    TfliteInterpreter(QByteArray modelBytes, int threads);
    ~TfliteInterpreter();
    TfliteInterpreter(const TfliteInterpreter&) = delete;
    TfliteInterpreter& operator=(const TfliteInterpreter&) = delete;

    static QString runtimeVersion();

    // Each throws std::runtime_error on a library failure.
    void allocateTensors();
    int inputCount() const;
    int outputCount() const;
    std::vector<int> inputShape(int index) const;
    std::vector<int> outputShape(int index) const;
    // Element types named as manifests name them ("float32").
    QString inputTypeName(int index) const;
    QString outputTypeName(int index) const;

    // Copies exactly the tensor's byte size; a buffer of another size is refused.
    void copyToInput(int index, std::span<const float> values);
    void invoke();
    void copyFromOutput(int index, std::span<float> values) const;

private:
    QByteArray bytes_;
    TfLiteModel* model_ = nullptr;
    TfLiteInterpreterOptions* options_ = nullptr;
    TfLiteInterpreter* interpreter_ = nullptr;
};

}  // namespace lv
