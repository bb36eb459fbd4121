#include "app/shell/app_shell.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QWindowStateChangeEvent>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <cmath>
#include <exception>

#include "app/pages/designbrain_page.h"
#include "app/shell/app_lifecycle.h"
#include "app/shell/qt_host_platform.h"
#include "app/shell/window_manager.h"
#include "core/foundation/app_log.h"
#include "persistence/brain_file_handler.h"

namespace lv {

LumenvoleApplication::LumenvoleApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("LumenVole"));
    setOrganizationName(QStringLiteral("Lumenvole"));
    setApplicationDisplayName(QStringLiteral("LumenVole"));
    installEventFilter(new TapUnfocusFilter(this));
}

bool LumenvoleApplication::notify(QObject* receiver, QEvent* event) {
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool deliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& error) {
        AppLog::e(QStringLiteral("Uncaught asynchronous error"), QString::fromUtf8(error.what()));
    } catch (...) {
        AppLog::e(QStringLiteral("Uncaught asynchronous error"), QStringLiteral("unknown exception"));
    }
    return false;
}

bool LumenvoleApplication::event(QEvent* event) {
    if (event->type() == QEvent::FileOpen) {
        const QString path = static_cast<QFileOpenEvent*>(event)->file();
        BrainFileHandler::instance().handleMethodCall(QStringLiteral("openFile"), path);
        return true;
    }
    return QApplication::event(event);
}

bool TapUnfocusFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        QWidget* focused = QApplication::focusWidget();
        auto* target = static_cast<QWidget*>(watched);
        const bool isTextField = qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
                                 qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QAbstractSpinBox*>(focused);
        if (isTextField && focused != target && !focused->isAncestorOf(target) && !target->isAncestorOf(focused))
            focused->clearFocus();
    }
    return false;  // never consume the press
}

MyHomePage::MyHomePage(StoreOpener openStore, QWidget* parent, ServicesFactory makeServices)
    : QWidget(parent), makeServices_(std::move(makeServices)), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(new QWidget(this));  // the empty box shown while waiting
    // The store is asked for after the window is up, as an asynchronous step.
    QTimer::singleShot(0, this, [this, openStore = std::move(openStore)] {
        std::unique_ptr<QSettings> store;
        try {
            store = openStore();
            // The store reads its file on first use; reading once here lets
            // status() report a file that cannot be parsed.
            if (store) (void)store->allKeys();
        } catch (const std::exception& error) {
            AppLog::w(QStringLiteral("Preferences store could not be opened; using defaults"),
                      QString::fromUtf8(error.what()));
        }
        if (store && store->status() != QSettings::NoError) {
            AppLog::w(QStringLiteral("Preferences store could not be opened; using defaults"),
                      store->status() == QSettings::AccessError ? QStringLiteral("access error")
                                                                : QStringLiteral("format error"));
            store.reset();
        }
        if (!store) {
            // Defaults: an in-memory store that writes nowhere.
            store = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
        }
        onStoreReady(std::move(store));
    });
}

MyHomePage::~MyHomePage() = default;

std::unique_ptr<QSettings> MyHomePage::defaultStore() { return std::make_unique<QSettings>(); }

void MyHomePage::onStoreReady(std::unique_ptr<QSettings> store) {
    prefs_ = std::move(store);
    loadStep_ = 1;
    build();
}

void MyHomePage::build() {
    if (loadStep_ != 1) return;
    loadStep_ = 2;
    (void)prefs_->value(QStringLiteral("welcome"));  // read once; it changes nothing
    DesignBrainServices services =
        makeServices_ ? makeServices_(prefs_.get()) : defaultDesignBrainServices(prefs_.get());
    page_ = new DesignBrainPage(std::move(services), this);
    stack_->addWidget(page_);
    stack_->setCurrentWidget(page_);
    emit pageShown();
}

MyApp::MyApp(MyHomePage::StoreOpener openStore, MyHomePage::ServicesFactory makeServices, ScreenScaling scaling)
    : home_(new MyHomePage(std::move(openStore), this, std::move(makeServices))), scaling_(scaling) {
    WindowManager::instance().setWindow(this);
    AppLifecycleHub::instance().attachToApplication();
    setWindowTitle(QStringLiteral("LumenVole"));
    setMinimumSize(onScreen(QSize(kMinWidth, kMinHeight)));
    resize(onScreen(QSize(kWidth, kHeight)));
    auto* layout = new QStackedLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (scaling_.scaled()) {
        scaledSurface_ = new ScaledSurface(home_, scaling_.layoutFactor, this);
        layout->addWidget(scaledSurface_);
    } else {
        layout->addWidget(home_);
    }
}

QSize MyApp::onScreen(QSize laidOut) const {
    if (!scaling_.scaled()) return laidOut;
    return {static_cast<int>(std::ceil(laidOut.width() / scaling_.layoutFactor)),
            static_cast<int>(std::ceil(laidOut.height() / scaling_.layoutFactor))};
}

void MyApp::closeEvent(QCloseEvent* event) {
    if (exitAllowed_) {
        event->accept();
        return;
    }
    event->ignore();
    WindowManager::instance().windowClosing();
    if (exitPending_ || askingToClose_) return;
    DesignBrainPage* page = home_->page();
    if (!page) {
        requestExit();
        return;
    }
    // The window and the brain stay until the user has answered; the cross keeps both.
    askingToClose_ = true;
    QPointer<MyApp> self(this);
    page->state().mayCloseWindow().onComplete([self](const UiFuture<bool>& mayClose) {
        if (!self) return;
        self->askingToClose_ = false;
        if (mayClose.hasValue() && mayClose.value()) self->requestExit();
    });
}

void MyApp::requestExit() {
    if (exitPending_) return;
    exitPending_ = true;
    // The window goes at once; the page may still wait for the engine to let go of its memory.
    hide();
    QPointer<MyApp> self(this);
    AppLifecycleHub::instance().requestAppExit().onComplete([self](const UiFuture<AppExitResponse>& answer) {
        if (!self) return;
        self->exitPending_ = false;
        ++self->exitRequestsAnswered_;
        const bool exit = !answer.hasValue() || answer.value() == AppExitResponse::exit;
        emit self->exitRequestAnswered(exit);
        if (!exit) {
            // The application stays: a hidden window would leave the user nothing to close it with.
            self->show();
            return;
        }
        self->exitAllowed_ = true;
        // Not from inside the close event that asked.
        QTimer::singleShot(0, self, [self] {
            if (!self) return;
            self->close();
            // The toolkit ends the application when a shown window closes; this
            // one was hidden while the exit was asked, so the end is asked here.
            if (QGuiApplication::quitOnLastWindowClosed()) QCoreApplication::quit();
        });
    });
}

void MyApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        WindowManager::instance().windowStateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState(),
                                                     windowState());
    QWidget::changeEvent(event);
}

void MyApp::showCentred() {
    QSize size = onScreen(QSize(kWidth, kHeight));
    QScreen* screen = this->screen();
    // A small screen is one the window is meant to fit: it opens no larger than the screen.
    if (screen && scaling_.scaled()) size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
    resize(size);
    if (screen) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    show();
    raise();
    activateWindow();
    setFocus();
}

}  // namespace lv
