#pragma once

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QStackedLayout>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/pages/designbrain_page.h"
#include "app/services/designbrain_services.h"
#include "app/shell/screen_scaling.h"

namespace lv {

// Delivers one event or continuation; an exception escaping it is logged at
// severe with its text and swallowed, so the application keeps running.
bool deliverGuarded(const std::function<bool()>& deliver);

// The application object: an exception escaping an event handler or a queued
// continuation is logged at severe and the application keeps running.
class LumenvoleApplication : public QApplication {
    Q_OBJECT
public:
    LumenvoleApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool event(QEvent* event) override;  // the host's file-open event
};

// A press outside the focused text field takes its focus away; the press still
// reaches whatever lies beneath.
class TapUnfocusFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The home view: waits for the preferences store, then shows the design page.
class MyHomePage : public QWidget {
    Q_OBJECT
public:
    // `openStore` opens the preferences store; a store that fails to open is
    // replaced by defaults with a warning.
    using StoreOpener = std::function<std::unique_ptr<QSettings>()>;
    // Makes the services the page runs with, once the store is open.
    using ServicesFactory = std::function<DesignBrainServices(QSettings* prefs)>;
    explicit MyHomePage(StoreOpener openStore = defaultStore, QWidget* parent = nullptr,
                        ServicesFactory makeServices = {});
    ~MyHomePage() override;

    int loadStep() const { return loadStep_; }
    QSettings* prefs() const { return prefs_.get(); }
    DesignBrainPage* page() const { return page_; }

    static std::unique_ptr<QSettings> defaultStore();

signals:
    void pageShown();

private:
    void onStoreReady(std::unique_ptr<QSettings> store);
    void build();

    int loadStep_ = 0;
    ServicesFactory makeServices_;
    std::unique_ptr<QSettings> prefs_;
    QStackedLayout* stack_;
    QPointer<DesignBrainPage> page_;
};

// The root view and its window.
class MyApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 800;
    static constexpr int kMinWidth = 870;
    static constexpr int kMinHeight = 600;

    // On a small screen (`scaling` scaled) the content is laid out on a larger
    // surface and drawn scaled down: the sizes above are the surface's, and
    // the window is that much smaller on the screen.
    explicit MyApp(MyHomePage::StoreOpener openStore = MyHomePage::defaultStore,
                   MyHomePage::ServicesFactory makeServices = {}, ScreenScaling scaling = {});
    MyHomePage* home() const { return home_; }
    // The scaled surface on a small screen; null otherwise.
    ScaledSurface* scaledSurface() const { return scaledSurface_; }
    // A size on the surface as the window has it on the screen.
    QSize onScreen(QSize laidOut) const;
    // Answered quit requests so far, and whether the last one let the window close.
    int exitRequestsAnswered() const { return exitRequestsAnswered_; }

    // Sizes, centres, shows and focuses the window.
    void showCentred();

    // Called on brain load and save, connection creation and toolbar actions;
    // there is no analytics back end.
    static void logAnalytic() {}

signals:
    void exitRequestAnswered(bool exitAllowed);

protected:
    // Closing the window asks about unsaved changes first; then it is the
    // host's quit request: the page drains first and may cancel it.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestExit();

    MyHomePage* home_;
    ScreenScaling scaling_;
    ScaledSurface* scaledSurface_ = nullptr;
    bool exitAllowed_ = false;
    bool exitPending_ = false;
    bool askingToClose_ = false;
    int exitRequestsAnswered_ = 0;
};

}  // namespace lv
