/*
 * Builds the version badge for the robot's firmware: a rounded, right-aligned box showing the app
 * and firmware versions, with whatever the presentation's surface asks for beneath it. The view's
 * constructor reads one style and stacks three things in a single right-aligned column. First
 * comes the badge, then the over-the-air controls (nothing, a spinner, a retry button, or a column
 * of button, progress bar and text lines), then the caller's trailing widget. The retry button and
 * the column sit on a ControlsPanel card through onFirmwareBadgeCard. Taps reach the caller only
 * through Callbacks, and each callback is checked for emptiness at click time. A separate dialog
 * asks before an update starts.
 */
#include "app/features/firmware_badge/robot_firmware_badge_view.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme/lumenvole_theme.h"

namespace lv {
namespace {

// The rounded version box; one button for accessibility, its text its label.
class VersionBadge final : public QAbstractButton {
public:
    // The style is copied into the badge, so later theme changes do not reach an existing badge.
    // The font's pixel size comes from style.fontSize, truncated to an int.
    VersionBadge(QString text, QString label, LumenvoleFirmwareBadgeStyle style, QWidget* parent)
        : QAbstractButton(parent), style_(std::move(style)) {
        setText(std::move(text));
        setAccessibleName(label);
        setObjectName(QStringLiteral("app_version_badge"));
        setCursor(Qt::PointingHandCursor);
        QFont f = font();
        f.setPixelSize(static_cast<int>(style_.fontSize));
        setFont(f);
    }
    // The width is the widest line's advance plus horizontal padding plus 1 pixel. The height is
    // one style line height per line plus vertical padding. Both are floored at minSize. For
    // example, two lines at fontSize 12 and lineHeight 1.25 give 30 px of text height before
    // padding.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        double width = 0;
        const QStringList lines = text().split(QLatin1Char('\n'));
        for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
        const double lineHeight = style_.fontSize * style_.lineHeight;
        const double height = lineHeight * lines.size();
        return QSizeF(std::max(style_.minSize, width + style_.padding.left() + style_.padding.right() + 1),
                      std::max(style_.minSize, height + style_.padding.top() + style_.padding.bottom()))
            .toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insetting by half a pixel puts the 1 px border on pixel centres, so it draws crisp and
        // is not clipped at the widget edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, style_.cornerRadius, style_.cornerRadius);
        painter.fillPath(path, style_.background);
        painter.setPen(QPen(style_.border, 1));
        painter.drawPath(path);
        painter.setPen(style_.text);
        painter.setFont(font());
        const QStringList lines = text().split(QLatin1Char('\n'));
        const double lineHeight = style_.fontSize * style_.lineHeight;
        const QRectF inner = box.marginsRemoved(style_.padding);
        // The block of lines is centred vertically in the padded area: it starts half the total
        // line height above the centre, and each line is right-aligned within its own slot.
        double y = inner.center().y() - lineHeight * lines.size() / 2;
        for (const QString& line : lines) {
            painter.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    LumenvoleFirmwareBadgeStyle style_;
};

// A small turning arc while the receiver is asked.
class Spinner final : public QWidget {
public:
    Spinner(const LumenvoleFirmwareBadgeStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
        setFixedSize(static_cast<int>(style.spinnerSize), static_cast<int>(style.spinnerSize));
        // Each 80 ms tick turns the arc by 30 degrees, so one full turn takes 12 ticks, or 960 ms.
        // The modulo keeps angle_ within 0 to 330.
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
        timer_.start(80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(style_.text, style_.spinnerStrokeWidth, Qt::SolidLine, Qt::RoundCap));
        const double inset = style_.spinnerStrokeWidth / 2;
        // Qt arc angles are in sixteenths of a degree, and positive angles run counter-clockwise.
        // Negating angle_ makes the start move clockwise. The 270 degree span leaves a 90 degree
        // gap that shows the motion. The half-stroke inset keeps the pen inside the widget.
        painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -angle_ * 16, 270 * 16);
    }

private:
    LumenvoleFirmwareBadgeStyle style_;
    QTimer timer_;
    int angle_ = 0;
};

// The badge's own card behind the controls under it.
class ControlsPanel final : public QWidget {
public:
    ControlsPanel(const LumenvoleFirmwareBadgeStyle& style, QWidget* parent) : QWidget(parent), style_(style) {
        setObjectName(QStringLiteral("firmware_update_panel"));
        auto* layout = new QVBoxLayout(this);
        const QMarginsF& pad = style.padding;
        // The card's layout margins equal the style padding, which is why buildOtaControls
        // subtracts that padding from controlsMaxWidth.
        layout->setContentsMargins(static_cast<int>(pad.left()), static_cast<int>(pad.top()),
                                   static_cast<int>(pad.right()), static_cast<int>(pad.bottom()));
        layout->setSpacing(0);
    }
    // Relies on the QVBoxLayout installed in the constructor; the content is added right-aligned
    // with no stretch.
    void setContent(QWidget* content) { static_cast<QVBoxLayout*>(layout())->addWidget(content, 0, Qt::AlignRight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style_.cornerRadius, style_.cornerRadius);
        painter.fillPath(path, style_.background);
        painter.setPen(QPen(style_.border, 1));
        painter.drawPath(path);
    }

private:
    LumenvoleFirmwareBadgeStyle style_;
};

// Every label made here wraps words, which buildOtaControls depends on when it fixes label
// heights. Text colour is set through the palette rather than a style sheet.
QLabel* lineLabel(const QString& text, const QColor& colour, double fontSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont f = label->font();
    f.setPixelSize(static_cast<int>(fontSize));
    label->setFont(f);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QProgressBar* progressBar(double progress, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("firmware_update_progress"));
    // A range of 0 to 1000 gives tenth-of-a-percent steps. Progress is clamped to 0 to 1 first, so
    // 0.4567 becomes 457, and values of -0.2 or 1.3 become 0 or 1000.
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::round(std::clamp(progress, 0.0, 1.0) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

}  // namespace

// Reparents content onto the new panel before adding it, and returns the panel, which the caller
// places in its own layout.
QWidget* onFirmwareBadgeCard(QWidget* content, const LumenvoleFirmwareBadgeStyle& style, QWidget* parent) {
    auto* panel = new ControlsPanel(style, parent);
    content->setParent(panel);
    panel->setContent(content);
    return panel;
}

RobotFirmwareBadgeView::RobotFirmwareBadgeView(RobotFirmwareBadgePresentation presentation, Callbacks callbacks,
                                               QWidget* trailing, QWidget* parent)
    : QWidget(parent), presentation_(std::move(presentation)), callbacks_(std::move(callbacks)) {
    // The style is read from the parent when one is given, otherwise from the view itself. It is
    // read once, so every part built below shares it.
    const LumenvoleFirmwareBadgeStyle style = styleOf(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(buildBadge(style), 0, Qt::AlignRight);
    // buildOtaControls returns null for the none surface, so then nothing is added between the
    // badge and trailing.
    if (QWidget* controls = buildOtaControls(style)) column->addWidget(controls, 0, Qt::AlignRight);
    if (trailing) {
        trailing->setParent(this);
        column->addWidget(trailing, 0, Qt::AlignRight);
    }
}

LumenvoleFirmwareBadgeStyle RobotFirmwareBadgeView::styleOf(const QWidget* widget) {
    if (const LumenvoleTokens* tokens = LumenvoleTheme::tokensOf(widget)) return tokens->firmwareBadge;
    return LumenvoleFirmwareBadgeStyle::standard();
}

// Only a leading letter directly followed by a digit is dropped: "V1.2.0" becomes "1.2.0", while
// "Vx" and a lone "v" stay as they are. Surrounding blanks are trimmed in every case.
QString RobotFirmwareBadgeView::shownVersion(const QString& version) {
    QString text = version.trimmed();
    // The robot says "V1.2.0"; the badge writes every version as the app's is written.
    if (text.size() >= 2 && (text[0] == QLatin1Char('V') || text[0] == QLatin1Char('v')) && text[1].isDigit())
        text.remove(0, 1);
    return text;
}

QString RobotFirmwareBadgeView::badgeText(const QString& appVersion, const QString& firmwareVersion) {
    // A text that is no version number ("unknown") is shown as it came.
    const QString firmware = shownVersion(firmwareVersion);
    // The second line gets a "v" only when the firmware text starts with a digit, so text that is
    // not a number is shown without a prefix.
    const bool numbered = !firmware.isEmpty() && firmware[0].isDigit();
    QString text = QStringLiteral("v") + shownVersion(appVersion) + QStringLiteral(" \r\n") +
                   (numbered ? QStringLiteral("v") : QString()) + firmware;
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text.remove(QLatin1Char('\r'));
}

QWidget* RobotFirmwareBadgeView::buildBadge(const LumenvoleFirmwareBadgeStyle& style) {
    const QString firmware = shownVersion(presentation_.firmwareVersion);
    const QString app = shownVersion(presentation_.appVersion);
    // The accessible name mentions firmware only when a firmware version is known, using the same
    // stripped form as the visible text.
    const QString label = firmware.isEmpty() ? QStringLiteral("App version ") + app
                                             : QStringLiteral("App version %1; robot firmware %2").arg(app, firmware);
    auto* badge = new VersionBadge(badgeText(presentation_.appVersion, presentation_.firmwareVersion), label, style, this);
    connect(badge, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onBadgeTap) callbacks_.onBadgeTap();
    });
    return badge;
}

QWidget* RobotFirmwareBadgeView::buildOtaControls(const LumenvoleFirmwareBadgeStyle& style) {
    const auto& p = presentation_;
    // The none, probing and probeRetry surfaces return early. statusOnly and controls both fall
    // through to the shared column built below.
    switch (p.surface) {
    case RobotFirmwareOtaSurface::none: return nullptr;
    case RobotFirmwareOtaSurface::probing: {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        // The spinner sits on no card; only the gap above it comes from the style.
        layout->setContentsMargins(0, static_cast<int>(style.spinnerTopGap), 0, 0);
        layout->addWidget(new Spinner(style, box), 0, Qt::AlignRight);
        return box;
    }
    case RobotFirmwareOtaSurface::probeRetry: {
        auto* retry = new QPushButton(QStringLiteral("Retry firmware check"), this);
        retry->setObjectName(QStringLiteral("firmware_update_probe_retry"));
        retry->setFlat(true);
        connect(retry, &QPushButton::clicked, this, [this] {
            if (callbacks_.onRetryProbe) callbacks_.onRetryProbe();
        });
        return onFirmwareBadgeCard(retry, style, this);
    }
    case RobotFirmwareOtaSurface::statusOnly:
    case RobotFirmwareOtaSurface::controls: break;
    }
    auto* box = new QWidget(this);
    // The panel around the column keeps the whole at most the controls' width.
    box->setMaximumWidth(static_cast<int>(style.controlsMaxWidth - style.padding.left() - style.padding.right()));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    if (p.surface == RobotFirmwareOtaSurface::controls) {
        auto* update = new QPushButton(QStringLiteral("Update firmware"), box);
        update->setObjectName(QStringLiteral("firmware_update_button"));
        update->setIcon(box->style()->standardIcon(QStyle::SP_BrowserReload));
        update->setIconSize(QSize(static_cast<int>(style.iconSize), static_cast<int>(style.iconSize)));
        update->setFlat(true);
        // The button is built whenever the surface is controls, even when updates are not allowed;
        // updateEnabled only greys it out.
        update->setEnabled(p.updateEnabled);
        connect(update, &QPushButton::clicked, this, [this] {
            if (callbacks_.onUpdatePressed) callbacks_.onUpdatePressed();
        });
        layout->addWidget(update, 0, Qt::AlignRight);
    }
    // The progress bar depends on the updating flag alone, so it can appear on either surface.
    if (p.updating) layout->addWidget(progressBar(p.progress, box));
    // statusOnly always shows a status line, which is empty when there is no status text.
    // Otherwise a status text wins over the unavailable text, and the latter uses the secondary
    // colour.
    if (p.surface == RobotFirmwareOtaSurface::statusOnly) {
        layout->addWidget(lineLabel(p.statusText.value_or(QString()), style.text, style.secondaryFontSize, box));
    } else if (p.statusText) {
        layout->addWidget(lineLabel(*p.statusText, style.text, style.secondaryFontSize, box));
    } else if (p.unavailableText) {
        layout->addWidget(lineLabel(*p.unavailableText, style.secondaryText, style.secondaryFontSize, box));
    }
    if (p.usbRepairHintText) {
        auto* hint = lineLabel(*p.usbRepairHintText, style.secondaryText, style.secondaryFontSize, box);
        hint->setObjectName(QStringLiteral("firmware_usb_repair_hint"));
        layout->addWidget(hint);
    }
    // The build identity line appears only on the controls surface; a USB repair hint appears on
    // either surface.
    if (p.surface == RobotFirmwareOtaSurface::controls && p.buildIdentityText) {
        auto* identity = lineLabel(*p.buildIdentityText, style.secondaryText, style.secondaryFontSize, box);
        identity->setObjectName(QStringLiteral("firmware_build_identity"));
        layout->addWidget(identity);
    }
    // The card and its layer are sized by hints, which count a wrapped
    // sentence's lines at a width wider than the column gets: each sentence
    // asks for the height of its lines at the column's own width.
    const int width = std::min(box->maximumWidth(), box->sizeHint().width());
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->wordWrap()) label->setMinimumHeight(label->heightForWidth(width));
    return onFirmwareBadgeCard(box, style, this);
}

RobotFirmwareUpdateConfirmDialog::RobotFirmwareUpdateConfirmDialog(int batteryPercent, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Update firmware"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Update firmware"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // The title is made bold at 18 px; the content label keeps the default font size.
    titleFont.setPixelSize(18);
    title->setFont(titleFont);
    layout->addWidget(title);
    // The battery percentage is inserted into the text as given, without checking its range.
    auto* content = new QLabel(QStringLiteral("Keep Lumenvole stationary and powered on. The update will restart the "
                                              "robot. Battery: %1%.")
                                   .arg(batteryPercent),
                               this);
    content->setWordWrap(true);
    content->setObjectName(QStringLiteral("firmware_update_confirm_text"));
    layout->addWidget(content);
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto* update = buttons->addButton(QStringLiteral("Update"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("firmware_update_cancel"));
    update->setObjectName(QStringLiteral("firmware_update_confirm"));
    // Making Update the default button lets Enter accept. The button box's accepted and rejected
    // signals map onto the dialog's accept and reject.
    update->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    setMinimumWidth(340);
}

}  // namespace lv
