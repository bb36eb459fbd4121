/*
 * Builds a card for tuning one synapse's weight live. The first row holds a title, an availability
 * sentence, a percentage, a spinner, a padlock and a close button. The second row holds a 0–100
 * slider and a cut/restore button. The constructor builds the widgets once. setUp replaces the
 * Setup and runs apply, which pushes every value into the widgets without reporting the shown
 * weight as a change. User actions leave only through Setup's callbacks, and each is checked
 * before it is called. LiveSynapseElidedText wraps its text into a limited number of lines and
 * elides the last.
 */
#include "app/features/live_tuning/live_synapse_inspector.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "ui/theme/lumenvole_theme.h"

namespace lv {

LiveSynapseElidedText::LiveSynapseElidedText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LiveSynapseElidedText::setText(const QString& text, int maxLines) {
    text_ = text;
    // A limit of zero or below becomes one line.
    maxLines_ = std::max(1, maxLines);
    // Assistive tools get the full text even when the display is elided.
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize LiveSynapseElidedText::sizeHint() const {
    // Only the lines the text needs at the current width, up to the limit.
    const QFontMetrics fm = fontMetrics();
    const int width = std::max(1, this->width());
    // The line count is estimated as the whole text's width over the widget's width, plus one. For
    // example, 500 pixels of text at a width of 200 gives 3 lines, clamped to the limit. Before
    // the widget has a width, the divisor is 1, so the estimate reaches the limit.
    const int lines = std::clamp(fm.horizontalAdvance(text_) / width + 1, 1, maxLines_);
    return {120, fm.lineSpacing() * lines};
}

QSize LiveSynapseElidedText::minimumSizeHint() const { return {40, fontMetrics().lineSpacing()}; }

void LiveSynapseElidedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm = fontMetrics();
    QTextLayout layout(text_, font());
    layout.beginLayout();
    int y = 0;
    // QTextLayout breaks the text at the widget's width, one line per pass.
    for (int line = 0; line < maxLines_; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) break;
        textLine.setLineWidth(width());
        const bool more = textLine.textStart() + textLine.textLength() < text_.size();
        // On the last allowed line, if text remains, all of the rest is elided to one width, so
        // the cut ends in an ellipsis.
        if (line == maxLines_ - 1 && more) {
            p.drawText(QPoint(0, y + fm.ascent()), fm.elidedText(text_.mid(textLine.textStart()), Qt::ElideRight, width()));
            break;
        }
        // Wrapped lines are trimmed of the spaces the break leaves.
        p.drawText(QPoint(0, y + fm.ascent()), text_.mid(textLine.textStart(), textLine.textLength()).trimmed());
        y += fm.lineSpacing();
    }
    layout.endLayout();
}

namespace {

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

const ColorScheme& schemeOf(const QWidget* widget) {
    const ThemeData* theme = LumenvoleTheme::of(widget);
    // A widget with no theme falls back to the light scheme.
    return theme ? theme->colorScheme : LumenvoleTheme::light()->colorScheme;
}

// A small indeterminate progress ring.
class StartingSpinner final : public QWidget {
public:
    explicit StartingSpinner(QWidget* parent) : QWidget(parent), turn_(this) {
        setFixedSize(18, 18);
        turn_.setStartValue(0.0);
        turn_.setEndValue(360.0);
        turn_.setDuration(1000);
        // Loops without end, but it runs only while the spinner is shown.
        turn_.setLoopCount(-1);
        connect(&turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    void showEvent(QShowEvent*) override { turn_.start(); }
    void hideEvent(QHideEvent*) override { turn_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(schemeOf(this).primary, 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Qt measures angles in sixteenths of a degree. Negating the growing value turns the 270°
        // arc clockwise. When stopped, the arc rests at 90°.
        const double start = turn_.state() == QAbstractAnimation::Running ? turn_.currentValue().toDouble() : 90.0;
        p.drawArc(box, static_cast<int>(-start * 16), 270 * 16);
    }

private:
    QVariantAnimation turn_;
};

// A padlock, drawn so that it needs no asset.
class LockIcon final : public QWidget {
public:
    explicit LockIcon(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor colour = schemeOf(this).onSurfaceVariant;
        p.setPen(QPen(colour, 2));
        p.setBrush(Qt::NoBrush);
        // The shackle is the upper half of an 8 x 10 ellipse, with short legs down to the body at
        // y 9.
        p.drawArc(QRectF(6, 2, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(6, 7), QPointF(6, 9));
        p.drawLine(QPointF(14, 7), QPointF(14, 9));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(3.5, 9, 13, 9), 2, 2);
    }
};

QIcon closeIcon(const QColor& colour) {
    // 48 pixels at ratio 2 is a 24 x 24 logical icon, matching setIconSize. The strokes use
    // logical units, forming an X from 7 to 17.
    QPixmap pixmap(48, 48);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7), QPointF(17, 17));
    p.drawLine(QPointF(17, 7), QPointF(7, 17));
    return QIcon(pixmap);
}

}  // namespace

LiveSynapseInspector::LiveSynapseInspector(Setup setup, QWidget* parent) : QFrame(parent), setup_(std::move(setup)) {
    setObjectName(QStringLiteral("live_synapse_inspector"));
    setAccessibleName(QStringLiteral("Live weight tuning"));
    setAttribute(Qt::WA_TranslucentBackground);
    const ColorScheme& scheme = schemeOf(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 4, 6, 6);
    column->setSpacing(0);

    firstRow_ = new QWidget(this);
    auto* first = new QHBoxLayout(firstRow_);
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(8);
    auto* titleColumn = new QWidget(firstRow_);
    auto* titles = new QVBoxLayout(titleColumn);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    title_ = new LiveSynapseElidedText(titleColumn);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    explanation_ = new LiveSynapseElidedText(titleColumn);
    explanation_->setObjectName(QStringLiteral("live_synapse_availability_explanation"));
    QFont small = explanation_->font();
    small.setPointSizeF(small.pointSizeF() * 0.82);
    explanation_->setFont(small);
    QPalette subdued = explanation_->palette();
    subdued.setColor(QPalette::WindowText, scheme.onSurfaceVariant);
    explanation_->setPalette(subdued);
    // Stretches above and below centre the title and the explanation vertically.
    titles->addStretch(1);
    titles->addWidget(title_);
    titles->addWidget(explanation_);
    titles->addStretch(1);
    first->addWidget(titleColumn, 1);

    percent_ = new QLabel(firstRow_);
    percent_->setObjectName(QStringLiteral("live_synapse_percent"));
    QFont percentFont = percent_->font();
    percentFont.setBold(true);
    percent_->setFont(percentFont);
    first->addWidget(percent_);
    spinner_ = new StartingSpinner(firstRow_);
    spinner_->setObjectName(QStringLiteral("live_synapse_starting"));
    first->addWidget(spinner_);
    lock_ = new LockIcon(firstRow_);
    lock_->setObjectName(QStringLiteral("live_synapse_robot_locked"));
    lock_->setToolTip(kRobotLockedTooltip);
    lock_->setAccessibleName(kRobotLockedTooltip);
    first->addWidget(lock_);
    close_ = new QToolButton(firstRow_);
    close_->setObjectName(QStringLiteral("live_synapse_close"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setAccessibleName(QStringLiteral("Close"));
    close_->setIcon(closeIcon(scheme.onSurfaceVariant));
    close_->setIconSize(QSize(24, 24));
    close_->setAutoRaise(true);
    close_->setMinimumSize(kMinTapSize, kMinTapSize);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (setup_.onClose) setup_.onClose();
    });
    first->addWidget(close_);
    column->addWidget(firstRow_);

    secondRow_ = new QWidget(this);
    auto* second = new QHBoxLayout(secondRow_);
    second->setContentsMargins(0, 0, 8, 0);
    second->setSpacing(12);
    slider_ = new QSlider(Qt::Horizontal, secondRow_);
    slider_->setObjectName(QStringLiteral("live_synapse_slider"));
    slider_->setRange(0, 100);
    slider_->setSingleStep(1);
    // Arrow keys and page clicks both move by 1 %.
    slider_->setPageStep(1);
    // User moves report the integer percent. apply blocks this signal while it shows the stored
    // weight.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (setup_.onWeightChanged) setup_.onWeightChanged(value);
    });
    second->addWidget(slider_, 1);
    cutRestore_ = new QPushButton(secondRow_);
    cutRestore_->setObjectName(QStringLiteral("live_synapse_cut_restore"));
    cutRestore_->setAutoDefault(false);
    cutRestore_->setCursor(Qt::PointingHandCursor);
    cutRestore_->setFixedHeight(kMinTapSize);
    const QColor onSurface = scheme.onSurface;
    // Hover darkens the container by 8 %. When disabled, the text and fill use onSurface at alpha
    // 97 and 31.
    cutRestore_->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:22px;padding:0 20px;"
                       "font-weight:600;}QPushButton:hover{background:%3;}"
                       "QPushButton:disabled{color:%4;background:%5;}")
            .arg(rgba(scheme.onSecondaryContainer), rgba(scheme.secondaryContainer),
                 rgba(scheme.secondaryContainer.darker(108)),
                 rgba(QColor(onSurface.red(), onSurface.green(), onSurface.blue(), 97)),
                 rgba(QColor(onSurface.red(), onSurface.green(), onSurface.blue(), 31))));
    connect(cutRestore_, &QPushButton::clicked, this, [this] {
        if (setup_.onCutOrRestore) setup_.onCutOrRestore();
    });
    second->addWidget(cutRestore_);
    column->addWidget(secondRow_);
    // A card given more room than its rows keeps them together at the top.
    column->addStretch(1);

    // Runs once here, so the widgets show the initial Setup before the first setUp.
    apply();
}

void LiveSynapseInspector::setUp(Setup setup) {
    setup_ = std::move(setup);
    apply();
}

int LiveSynapseInspector::roundedWeight(double weight) {
    // NaN shows 0. Other values are clamped, then rounded: 42.5 gives 43, 120 gives 100 and -3
    // gives 0.
    if (std::isnan(weight)) return 0;
    return static_cast<int>(std::lround(std::clamp(weight, 0.0, 100.0)));
}

bool LiveSynapseInspector::isEditable(const LiveTuningAvailability& availability) {
    // Only these two kinds enable the slider and the button. Every other kind shows the card but
    // disables both.
    return availability.kind == LiveTuningAvailabilityKind::activeEditable ||
           availability.kind == LiveTuningAvailabilityKind::suspendedEditable;
}

QString LiveSynapseInspector::explanation(LiveTuningAvailabilityKind kind) {
    if (kind == LiveTuningAvailabilityKind::starting) return kStartingExplanation;
    if (kind == LiveTuningAvailabilityKind::suspendedEditable) return kSuspendedExplanation;
    // Other kinds return an empty sentence, which hides the explanation in apply.
    return {};
}

void LiveSynapseInspector::apply() {
    const auto kind = setup_.availability.kind;
    const int rowHeight = setup_.compact ? kCompactRowHeight : kRowHeight;
    firstRow_->setFixedHeight(rowHeight);
    secondRow_->setFixedHeight(rowHeight);

    const QString sentence = explanation(kind);
    // The title gets two lines only in the full-size card with no explanation. Otherwise it gets
    // one.
    title_->setText(setup_.title, setup_.compact || !sentence.isEmpty() ? 1 : 2);
    // Compared before setText, so the accessibility event below fires only when the sentence
    // really changes.
    const bool explanationChanged = explanation_->text() != sentence;
    explanation_->setText(sentence);
    explanation_->setAccessibleName(sentence);
    explanation_->setVisible(!sentence.isEmpty());
    // Assistive tools read a changed run state out as it happens.
    if (explanationChanged && !sentence.isEmpty() && QAccessible::isActive()) {
        QAccessibleEvent event(explanation_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }

    const int rounded = roundedWeight(setup_.weight);
    const QString percent = QString::number(rounded) + QLatin1Char('%');
    percent_->setText(percent);
    // The spinner shows only while starting, and the padlock only when the robot is locked.
    spinner_->setVisible(kind == LiveTuningAvailabilityKind::starting);
    lock_->setVisible(kind == LiveTuningAvailabilityKind::robotLocked);

    const bool editable = isEditable(setup_.availability);
    {
        // Showing the weight is not a change of it.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(rounded);
    }
    slider_->setAccessibleName(percent);
    slider_->setEnabled(editable);
    // The label follows the cut state, and the button is disabled together with the slider.
    cutRestore_->setText(setup_.cut ? QStringLiteral("Restore connection") : QStringLiteral("Cut connection"));
    cutRestore_->setEnabled(editable);
}

void LiveSynapseInspector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& scheme = schemeOf(this);
    // The half-pixel inset puts the 1-pixel outline on the pixel grid, fully inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(scheme.outlineVariant, 1));
    p.setBrush(scheme.surfaceContainerLow);
    p.drawRoundedRect(box, 16, 16);
}

}  // namespace lv
