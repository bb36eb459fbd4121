#pragma once

#include <QString>
#include <optional>

#include "core/foundation/clock.h"
#include "core/foundation/ui_future.h"

namespace lv {

// The name of the Wi-Fi network the host is joined to; none when it is not
// joined or the name cannot be read.
class WifiNameProvider {
public:
    virtual ~WifiNameProvider() = default;
    virtual UiFuture<std::optional<QString>> wifiName() = 0;
    // The host's IPv4 address on its Wi-Fi network; none when it has none or it cannot be read.
    virtual UiFuture<std::optional<QString>> wifiAddress() { return readyFuture<std::optional<QString>>(std::nullopt); }
};

// Asks the system's wireless tools (iwgetid, then nmcli) without blocking the UI thread.
class LinuxWifiNameProvider final : public WifiNameProvider {
public:
    // The page asks every 5 s: a tool that has not answered within this is
    // killed and counts as no answer, so hung tools never pile up.
    static constexpr int kToolTimeoutMs = 2000;

    struct Options {
        TimerFactory* timers = &TimerFactory::system();
        QString iwgetid = QStringLiteral("iwgetid");
        QString nmcli = QStringLiteral("nmcli");
    };

    LinuxWifiNameProvider() : LinuxWifiNameProvider(Options{}) {}
    explicit LinuxWifiNameProvider(Options options) : options_(std::move(options)) {}

    UiFuture<std::optional<QString>> wifiName() override;
    UiFuture<std::optional<QString>> wifiAddress() override;

    // The network name in the output of `iwgetid -r` or `nmcli -t -f active,ssid dev wifi`.
    static std::optional<QString> parseIwgetid(const QString& output);
    static std::optional<QString> parseNmcli(const QString& output);

private:
    Options options_;
};

}  // namespace lv
