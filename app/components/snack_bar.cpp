/*
 * Shows a short-lived message bar along the bottom of a page, with at most one bar per host. show
 * chooses the host: the topmost full-window cover, if one differs from the window itself, or else
 * the page. It then schedules earlier bars there for deletion, creates and places the new bar, and
 * sets a timer to delete it. The bar filters its host's events so it stays full width at the
 * bottom after a resize. Press and release are consumed, and a release dismisses the bar early.
 */
#include "app/components/snack_bar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>

#include "ui/common/window_cover.h"

namespace lv {

SnackBar::SnackBar(QWidget* page, const QString& text, QColor background) : QLabel(text, page) {
    setObjectName(QStringLiteral("snackBar"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    QFont font = this->font();
    font.setPixelSize(16);
    font.setBold(true);
    setFont(font);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    setContentsMargins(16, 14, 16, 14);
    page->installEventFilter(this);
}

int SnackBar::readingMs(const QString& text) {
    // For example, 40 characters give 2400 ms, so the 4000 ms floor applies; 100 characters give
    // 6000 ms.
    return std::max(kShownMs, kMsPerCharacter * static_cast<int>(text.size()));
}

SnackBar* SnackBar::show(QWidget* page, const QString& text, QColor background, std::optional<int> shownMs) {
    if (!page) return nullptr;
    // Beneath a dialog that covers the whole window (the library) the bar would go unseen.
    if (QWidget* cover = topmostCover(page->window()); cover != page->window()) page = cover;
    // Earlier bars are only deleted at the next event loop turn; until then the new bar is raised
    // over them.
    for (auto* earlier : page->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) earlier->deleteLater();
    auto* bar = new SnackBar(page, text, background);
    bar->place();
    // Qualified because the static show hides QLabel's own show.
    bar->QLabel::show();
    bar->raise();
    // The timer is tied to the bar, so a bar already dismissed by a click cancels its own timer.
    QTimer::singleShot(shownMs.value_or(readingMs(text)), bar, [bar] { bar->deleteLater(); });
    return bar;
}

// Accepting the press keeps the click from reaching widgets beneath the bar and makes the release
// come here.
void SnackBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void SnackBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    hide();
    deleteLater();
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::place() {
    const QWidget* page = parentWidget();
    // The height is the wrapped text's height at the page's full width, and the bar sits flush
    // with the page's bottom edge.
    const int height = heightForWidth(page->width());
    setGeometry(0, page->height() - height, page->width(), height);
}

}  // namespace lv
