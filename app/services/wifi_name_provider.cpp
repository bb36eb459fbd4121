#include "app/services/wifi_name_provider.h"

#include <QCoreApplication>
#include <QPointer>
#include <QNetworkInterface>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace lv {
namespace {

// Runs one command; settles with its standard output, or none when it cannot
// run or has not finished within the time limit (it is killed then).
UiFuture<std::optional<QString>> runTool(TimerFactory& timers, const QString& program, const QStringList& arguments) {
    UiPromise<std::optional<QString>> promise;
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
        promise.setValue(std::nullopt);
        return promise.future();
    }
    // Parented to the application so a tool still running at exit is ended with it.
    auto* process = new QProcess(QCoreApplication::instance());
    auto deadline = std::make_shared<std::unique_ptr<TimerHandle>>();
    auto settle = [process, promise, deadline](std::optional<QString> output) mutable {
        if (!promise.setValue(std::move(output))) return;
        deadline->reset();
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [process, settle](int code, QProcess::ExitStatus status) mutable {
        if (status == QProcess::NormalExit && code == 0)
            settle(QString::fromUtf8(process->readAllStandardOutput()));
        else
            settle(std::nullopt);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [settle](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart) settle(std::nullopt);
    });
    // A tool still running when the application ends answers "none", so nothing waits on it forever.
    QObject::connect(process, &QObject::destroyed, [promise]() mutable { promise.setValue(std::nullopt); });
    process->start(program, arguments, QIODevice::ReadOnly);
    if (!promise.isSettled()) {
        // The kill ends the process, whose finish then settles with none.
        QPointer<QProcess> guarded(process);
        *deadline = timers.singleShot(LinuxWifiNameProvider::kToolTimeoutMs, [guarded] {
            if (guarded) guarded->kill();
        });
    }
    return promise.future();
}

}  // namespace

std::optional<QString> LinuxWifiNameProvider::parseIwgetid(const QString& output) {
    const QString name = output.trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

std::optional<QString> LinuxWifiNameProvider::parseNmcli(const QString& output) {
    // Lines "yes:<ssid>" or "no:<ssid>"; colons inside the name come escaped as "\:".
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("yes:"))) continue;
        QString name = line.mid(4).trimmed();
        name.replace(QLatin1String("\\:"), QLatin1String(":"));
        if (!name.isEmpty()) return name;
    }
    return std::nullopt;
}

UiFuture<std::optional<QString>> LinuxWifiNameProvider::wifiName() {
    TimerFactory& timers = *options_.timers;
    const QString nmcli = options_.nmcli;
    return runTool(timers, options_.iwgetid, {QStringLiteral("-r")})
        .then([&timers, nmcli](const std::optional<QString>& out) -> UiFuture<std::optional<QString>> {
            if (out)
                if (auto name = parseIwgetid(*out)) return readyFuture<std::optional<QString>>(name);
            return runTool(timers, nmcli,
                           {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("active,ssid"),
                            QStringLiteral("dev"), QStringLiteral("wifi")})
                .then([](const std::optional<QString>& nm) -> std::optional<QString> {
                    return nm ? parseNmcli(*nm) : std::nullopt;
                });
        });
}

UiFuture<std::optional<QString>> LinuxWifiNameProvider::wifiAddress() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.type() != QNetworkInterface::Wifi || !(iface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return readyFuture<std::optional<QString>>(entry.ip().toString());
    }
    return readyFuture<std::optional<QString>>(std::nullopt);
}

}  // namespace lv
