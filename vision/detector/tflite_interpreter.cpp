/*
 * Wraps the TensorFlow Lite C interface around a model held in memory. The constructor builds
 * model, options and interpreter in that order and frees whatever it built if a later step fails.
 * After allocateTensors, a frame runs as copyToInput, invoke, then copyFromOutput for each output.
 * Index helpers range-check before reaching the library, and each failing library status becomes a
 * std::runtime_error that names the step.
 */
#include "vision/detector/tflite_interpreter.h"

#include <tensorflow/lite/c/c_api.h>

#include <stdexcept>
#include <string>

namespace lv {
namespace {

// These texts are what manifests declare as dtype and are compared verbatim against them. Unlisted
// types give "unknown", which matches no declared name such as "float32".
QString typeName(TfLiteType type) {
    switch (type) {
    case kTfLiteFloat32: return QStringLiteral("float32");
    case kTfLiteFloat16: return QStringLiteral("float16");
    case kTfLiteInt32: return QStringLiteral("int32");
    case kTfLiteInt64: return QStringLiteral("int64");
    case kTfLiteInt16: return QStringLiteral("int16");
    case kTfLiteInt8: return QStringLiteral("int8");
    case kTfLiteUInt8: return QStringLiteral("uint8");
    case kTfLiteBool: return QStringLiteral("bool");
    case kTfLiteString: return QStringLiteral("string");
    case kTfLiteComplex64: return QStringLiteral("complex64");
    case kTfLiteNoType: break;
    }
    return QStringLiteral("unknown");
}

// Dimensions in index order, one entry per dimension.
std::vector<int> shapeOf(const TfLiteTensor* tensor) {
    std::vector<int> shape;
    const int dims = TfLiteTensorNumDims(tensor);
    for (int i = 0; i < dims; ++i) shape.push_back(TfLiteTensorDim(tensor, i));
    return shape;
}

// For example, a failed invoke throws "running the model failed".
void check(TfLiteStatus status, const char* what) {
    if (status != kTfLiteOk) throw std::runtime_error(std::string(what) + " failed");
}

}  // namespace

// detach gives bytes_ a buffer of its own, e.g. copying data made with fromRawData. The library
// keeps reading that pointer, so bytes_ must outlive model_.
TfliteInterpreter::TfliteInterpreter(QByteArray modelBytes, int threads) : bytes_(std::move(modelBytes)) {
    bytes_.detach();
    model_ = TfLiteModelCreate(bytes_.constData(), static_cast<size_t>(bytes_.size()));
    if (!model_) throw std::runtime_error("the bytes are not a TensorFlow Lite model");
    options_ = TfLiteInterpreterOptionsCreate();
    TfLiteInterpreterOptionsSetNumThreads(options_, threads);
    interpreter_ = TfLiteInterpreterCreate(model_, options_);
    // A throwing constructor runs no destructor, so the options and the model are freed here by
    // hand.
    if (!interpreter_) {
        TfLiteInterpreterOptionsDelete(options_);
        TfLiteModelDelete(model_);
        throw std::runtime_error("no interpreter could be built for the model (unsupported operators?)");
    }
}

// The interpreter is deleted before the options and the model it was built from.
TfliteInterpreter::~TfliteInterpreter() {
    TfLiteInterpreterDelete(interpreter_);
    TfLiteInterpreterOptionsDelete(options_);
    TfLiteModelDelete(model_);
}

QString TfliteInterpreter::runtimeVersion() { return QString::fromLatin1(TfLiteVersion()); }

// The library needs tensors allocated before data is copied in or the model is invoked.
void TfliteInterpreter::allocateTensors() { check(TfLiteInterpreterAllocateTensors(interpreter_), "allocating tensors"); }

int TfliteInterpreter::inputCount() const { return TfLiteInterpreterGetInputTensorCount(interpreter_); }
int TfliteInterpreter::outputCount() const { return TfLiteInterpreterGetOutputTensorCount(interpreter_); }

namespace {
// A bad index throws a runtime_error naming it instead of reaching the library's getter.
const TfLiteTensor* inputAt(TfLiteInterpreter* interpreter, int index) {
    if (index < 0 || index >= TfLiteInterpreterGetInputTensorCount(interpreter))
        throw std::runtime_error("the model has no input " + std::to_string(index));
    return TfLiteInterpreterGetInputTensor(interpreter, index);
}
const TfLiteTensor* outputAt(TfLiteInterpreter* interpreter, int index) {
    if (index < 0 || index >= TfLiteInterpreterGetOutputTensorCount(interpreter))
        throw std::runtime_error("the model has no output " + std::to_string(index));
    return TfLiteInterpreterGetOutputTensor(interpreter, index);
}
}  // namespace

std::vector<int> TfliteInterpreter::inputShape(int index) const { return shapeOf(inputAt(interpreter_, index)); }
std::vector<int> TfliteInterpreter::outputShape(int index) const { return shapeOf(outputAt(interpreter_, index)); }
QString TfliteInterpreter::inputTypeName(int index) const { return typeName(TfLiteTensorType(inputAt(interpreter_, index))); }
QString TfliteInterpreter::outputTypeName(int index) const {
    return typeName(TfLiteTensorType(outputAt(interpreter_, index)));
}

// The cast restores write access, because copying in needs a mutable tensor. Sizes must match
// exactly: a float32 tensor [1,640,640,3] is 4,915,200 bytes, so the span must hold 1,228,800
// floats.
void TfliteInterpreter::copyToInput(int index, std::span<const float> values) {
    auto* tensor = const_cast<TfLiteTensor*>(inputAt(interpreter_, index));
    if (TfLiteTensorByteSize(tensor) != values.size_bytes())
        throw std::runtime_error("the input buffer holds " + std::to_string(values.size_bytes()) + " bytes, the tensor " +
                                 std::to_string(TfLiteTensorByteSize(tensor)));
    check(TfLiteTensorCopyFromBuffer(tensor, values.data(), values.size_bytes()), "copying into the input tensor");
}

void TfliteInterpreter::invoke() { check(TfLiteInterpreterInvoke(interpreter_), "running the model"); }

// The same exact-size rule applies, and the copy reads the values left by the last invoke.
void TfliteInterpreter::copyFromOutput(int index, std::span<float> values) const {
    const TfLiteTensor* tensor = outputAt(interpreter_, index);
    if (TfLiteTensorByteSize(tensor) != values.size_bytes())
        throw std::runtime_error("the output buffer holds " + std::to_string(values.size_bytes()) + " bytes, the tensor " +
                                 std::to_string(TfLiteTensorByteSize(tensor)));
    check(TfLiteTensorCopyToBuffer(tensor, values.data(), values.size_bytes()), "copying out of an output tensor");
}

}  // namespace lv
