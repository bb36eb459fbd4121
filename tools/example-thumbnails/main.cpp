// Gives every example brain the thumbnail the application itself would save
// for it: each example is loaded into the design page, shown offscreen at the
// window's starting size, saved into a scratch documents folder, and the
// saved file's "screenshot" is put into the example. Nothing else of the
// example changes.
//
//   example_thumbnails "assets/example brains"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

#include "app/pages/designbrain_page.h"
#include "app/pages/designbrain_page_state.h"
#include "app/shell/qt_host_platform.h"
#include "core/brain_codec/brain_json.h"
#include "core/foundation/ui_future.h"

using namespace lv;

namespace {

template <class T>
bool settle(const UiFuture<T>& future, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!future.isFinished() && clock.elapsed() < timeoutMs) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished() && future.hasValue();
}

void runFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

std::string text(const Json& document, const char* key) {
    const auto it = document.find(key);
    return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The page starts its robot link; here it must find nobody.
    qputenv("LUMENVOLE_ROBOT_HOST", "127.0.0.1");
    qputenv("LUMENVOLE_ROBOT_WS_PORT", "9");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: example_thumbnails <folder of example brains>\n");
        return 2;
    }
    const QDir examples(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    QSettings prefs(scratch.filePath("prefs.ini"), QSettings::IniFormat);

    DesignBrainPage page(defaultDesignBrainServices(&prefs, std::make_shared<QtHostPlatform>(scratch.path())));
    page.resize(1200, 800);
    page.show();
    runFor(500);

    int failures = 0;
    for (const QString& name : examples.entryList({QStringLiteral("*.brain")}, QDir::Files, QDir::Name)) {
        const QString path = examples.filePath(name);
        try {
            const QByteArray original = readAll(path);
            Json example = Json::parse(original.toStdString());
            // The example is written back as it was read, but for its thumbnail.
            if (QByteArray::fromStdString(example.dump()) != original)
                throw std::runtime_error("it does not read back byte for byte");

            auto loaded = page.state().selectSavedBrain(QFileInfo(path).completeBaseName(), path);
            if (!settle(loaded) || !loaded.value()) throw std::runtime_error("the page cannot load it");
            // The deferred steps of the load: reposition and the 150 ms settle.
            runFor(400);

            const Json& info = example["info"];
            auto saved = page.state().saveCurrentBrain(QString::fromStdString(text(info, "title")),
                                                       QString::fromStdString(text(info, "description")));
            if (!settle(saved) || saved.value().isEmpty()) throw std::runtime_error("the page cannot save it");
            const Json written = Json::parse(readAll(saved.value()).toStdString());
            const std::string screenshot = text(written, "screenshot");
            if (screenshot.empty()) throw std::runtime_error("the save took no thumbnail");

            example["screenshot"] = screenshot;
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write it");
            out.write(QByteArray::fromStdString(example.dump()));
            std::printf("%s: thumbnail of %zu base64 characters\n", qPrintable(name), screenshot.size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), error.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
