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

struct ScreenScaling {
    double layoutFactor = 1.0;  // how much larger than the screen the UI is laid out
    double textFactor = 1.0;
    bool scaled() const { return layoutFactor != 1.0; }
};

// Screens whose shortest side is under 600 logical pixels lay the UI out 1.33
// times larger and scale it down, with text at 1.15 times the user's scale.
ScreenScaling screenScalingFor(double shortestSide, double userTextScale = 1.0);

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

    explicit MyApp(MyHomePage::StoreOpener openStore = MyHomePage::defaultStore,
                   MyHomePage::ServicesFactory makeServices = {});
    MyHomePage* home() const { return home_; }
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
    // Closing the window is the host's quit request: the page drains first and may cancel it.
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MyHomePage* home_;
    bool exitAllowed_ = false;
    bool exitPending_ = false;
    int exitRequestsAnswered_ = 0;
};

}  // namespace lv
