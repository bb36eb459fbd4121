/*
 * Keeps one process-wide hub that turns Qt application state changes and the quit signal into
 * lifecycle notifications for registered observers, and folds their answers to an exit request
 * into one verdict. Observers are raw pointers, added without duplicates. attachToApplication does
 * nothing until a QGuiApplication exists and can be called again later.
 */
#include "app/shell/app_lifecycle.h"

#include <QGuiApplication>
#include <algorithm>
#include <memory>

namespace lv {

AppLifecycleHub& AppLifecycleHub::instance() {
    static AppLifecycleHub hub;
    return hub;
}

void AppLifecycleHub::attachToApplication() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (attached_ || !app) return;
    attached_ = true;
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { notify(fromQt(state)); });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { notify(AppLifecycleState::detached); });
}

AppLifecycleState AppLifecycleHub::fromQt(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive: return AppLifecycleState::resumed;
        case Qt::ApplicationInactive: return AppLifecycleState::inactive;
        case Qt::ApplicationHidden: return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    }
    // Reached only for a value outside the four listed states, which is treated as inactive.
    return AppLifecycleState::inactive;
}

void AppLifecycleHub::addObserver(AppLifecycleObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void AppLifecycleHub::removeObserver(AppLifecycleObserver* observer) { std::erase(observers_, observer); }

void AppLifecycleHub::notify(AppLifecycleState state) {
    // Iterates a copy so an observer may add or remove observers from inside its callback. Each
    // one is rechecked against the live list, so an observer removed mid-notify is not called.
    const auto observers = observers_;
    for (auto* observer : observers)
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end())
            observer->didChangeAppLifecycleState(state);
}

UiFuture<AppExitResponse> AppLifecycleHub::requestAppExit() {
    std::vector<UiFuture<AppExitResponse>> answers;
    // The list is copied before asking, because an observer's answer may change the registrations.
    for (auto* observer : std::vector<AppLifecycleObserver*>(observers_)) answers.push_back(observer->didRequestAppExit());
    UiPromise<AppExitResponse> answer;
    auto cancelled = std::make_shared<bool>(false);
    std::vector<UiFuture<void>> settled;
    for (const auto& each : answers) {
        each.onComplete([cancelled](const UiFuture<AppExitResponse>& done) {
            if (done.hasValue() && done.value() == AppExitResponse::cancel) *cancelled = true;
        });
        // A failed answer still lets the wait finish and counts as no cancel. Answers exit, error,
        // cancel give cancel; exit and error alone give exit.
        settled.push_back(each.asVoid().ignoringErrors());
    }
    whenAll(settled).onSettled([answer, cancelled]() mutable {
        answer.setValue(*cancelled ? AppExitResponse::cancel : AppExitResponse::exit);
    });
    return answer.future();
}

}  // namespace lv
