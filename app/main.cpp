#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "app/l10n/app_localizations.h"
#include "app/shell/app_shell.h"
#include "app/shell/first_frame_watcher.h"
#include "core/foundation/app_log.h"
#include "core/foundation/startup_trace.h"
#include "persistence/brain_file_handler.h"
#include "persistence/brain_file_instance.h"
#include "ui/theme/lumenvole_theme.h"

namespace {

bool displayAvailable() {
#ifdef Q_OS_LINUX
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lv;
    AppLog::init();
    StartupTrace::instance().phase(QStringLiteral("main_enter"));
    // Toolkit errors keep Qt's own console output; nothing more is installed for them.
    AppLog::w(QStringLiteral("Crash reporting is disabled: no reporting key was provided at build time."));

    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "lumenvole: no display found; start it with QT_QPA_PLATFORM=offscreen or under xvfb-run.\n");
        return 2;
    }

    LumenvoleApplication app(argc, argv);
    // A screen shorter than 600 logical pixels gets the whole UI laid out larger and scaled down to it.
    const ScreenScaling scaling = screenScalingOf(app.primaryScreen());
    applyTextScaling(app, scaling);
    if (scaling.scaled())
        AppLog::i(QStringLiteral("Small screen: the UI is laid out %1 times larger and scaled down to fit.")
                      .arg(scaling.layoutFactor));
    // The one theme, installed once for every view.
    LumenvoleTheme::install(app);
    StartupTrace::instance().phase(QStringLiteral("binding_ready"));

    // On Linux a brain file given on the command line is opened like one the
    // host hands over. When the application runs already, this start hands its
    // files to the running one and ends.
    QStringList paths;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith(QLatin1Char('-'))) paths << QFileInfo(arguments[i]).absoluteFilePath();
    const QString instanceName = BrainFileInstanceChannel::defaultServerName();
    if (!paths.isEmpty()) {
        const auto forwarded = BrainFileInstanceChannel::forwardToRunning(instanceName, paths, QDir::currentPath());
        if (forwarded.answered) {
            for (const QString& path : forwarded.unsent)
                std::fprintf(stderr, "lumenvole: the running application could not be given \"%s\".\n",
                             qUtf8Printable(path));
            return forwarded.unsent.isEmpty() ? 0 : 1;
        }
    }

    auto& fileHandler = BrainFileHandler::instance();
    StartupTrace::instance().phase(QStringLiteral("file_open_handler"));
    BrainFileInstanceChannel instanceChannel([&fileHandler](const QString& path) {
        fileHandler.handleMethodCall(QStringLiteral("openFile"), path);
    });
    if (!instanceChannel.listen(instanceName))
        AppLog::w(QStringLiteral("Another start of the application holds the file-open channel; files opened later "
                                 "go to that one."));
    for (const QString& path : paths) fileHandler.handleMethodCall(QStringLiteral("openFile"), path);

    QCoreApplication::setApplicationVersion(QStringLiteral(LV_APP_VERSION));
    AppLocalizationsDelegate localizations;
    AppLocalizations::install(localizations.load(QLocale(QLocale::English)));

    MyApp window(MyHomePage::defaultStore, {}, scaling);
    StartupTrace::instance().phase(QStringLiteral("window_manager"));
    // The page's window: the scaled surface on a small screen.
    new FirstFrameWatcher(window.home()->window(), StartupTrace::instance());
    window.showCentred();

    StartupTrace::instance().phase(QStringLiteral("run_app"));
    return app.exec();
}
