#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/change_notifier.h"
#include "app/dialogs/lab_notebook_parts.h"

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace lv {

// What the page hands the annotation card at every build. The controllers are
// the page's; the card shows them and writes typed text and scrolling back.
struct LabNotebookAnnotationOverlayCardConfig {
    bool isLandscape = true;
    // An existing annotation is open (viewed or edited), not a new one.
    bool isViewingExisting = false;
    // Highlighting and typing are on: a new annotation, or an existing one in edit.
    bool isSelecting = false;
    int annotationIndex = -1;
    int annotationCount = 0;
    TextFieldController* descriptionController = nullptr;
    ScrollController* scrollController = nullptr;
    FocusNode* focusNode = nullptr;
    // The card takes the focus when it is shown.
    bool autofocus = false;
    std::function<void()> onClose;
    // Empty when there is no previous (next) annotation.
    std::function<void()> onPrev;
    std::function<void()> onNext;
    std::function<void()> onEdit;
    std::function<void()> onCancelEdit;
    std::function<void()> onSave;
    std::function<void()> onDelete;
    // Keys that reach the card; true when the handler consumed the key.
    std::function<bool(const QKeyEvent&)> onKeyEvent;
    double width = 300;
};

// The card over the canvas's top-right corner while annotation mode is on: it
// says which annotation is open, or that a new one is being made, shows the
// description (editable while selecting, read-only while viewing) and carries
// the controls that drive annotation mode. It keeps nothing of its own: every
// control calls back into the page, which builds it again with new values.
class LabNotebookAnnotationOverlayCard final : public QWidget {
    Q_OBJECT
public:
    explicit LabNotebookAnnotationOverlayCard(LabNotebookAnnotationOverlayCardConfig config, QWidget* parent = nullptr);
    ~LabNotebookAnnotationOverlayCard() override;
    void setConfig(LabNotebookAnnotationOverlayCardConfig config);
    const LabNotebookAnnotationOverlayCardConfig& config() const { return config_; }

    // The lines the description field shows at most; the read-only box is 22 pixels a line.
    int maxLines() const { return config_.isLandscape ? 7 : 6; }
    int minLines() const { return config_.isLandscape ? 3 : 2; }

    static NotebookButton* _annBtn(const QColor& background, const QColor& foreground, const QString& label,
                                   std::function<void()> onTap, int height = 38,
                                   std::optional<NotebookGlyph> icon = std::nullopt);
    static NotebookButton* _navBtn(bool enabled, const QString& label, std::function<void()> onTap,
                                   std::optional<NotebookGlyph> iconBefore = std::nullopt,
                                   std::optional<NotebookGlyph> iconAfter = std::nullopt);

    // Parts, for those who look at or press them.
    QString title() const;
    QLabel* prompt() const { return prompt_; }
    QWidget* closeControl() const { return close_; }
    QTextEdit* descriptionView() const { return description_; }
    // The shown button with this label, or null.
    NotebookButton* button(const QString& label) const;
    QStringList navigationLabels() const;
    QStringList bottomLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void apply();
    void refitDescription();
    void bind();
    void unbind();
    QWidget* replaceRow(QWidget*& row, QHBoxLayout*& layout, int at);
    // The key handler decides first; true when it consumed the key.
    bool offerKey(const QKeyEvent& event);

    LabNotebookAnnotationOverlayCardConfig config_;
    QVBoxLayout* column_ = nullptr;
    TapDarken* close_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* prompt_ = nullptr;
    QWidget* navRow_ = nullptr;
    QHBoxLayout* navLayout_ = nullptr;
    QTextEdit* description_ = nullptr;
    QWidget* bottomRow_ = nullptr;
    QHBoxLayout* bottomLayout_ = nullptr;
    QList<NotebookButton*> navButtons_;
    QList<NotebookButton*> bottomButtons_;
    bool syncingText_ = false;
    // The application's focus changes, followed until the card starts to go.
    QMetaObject::Connection focusWatch_;

    // The controllers listened to while shown. Each listener holds a token that
    // the card sees through a weak pointer: once the controller has let go of
    // the listener (taken off, disposed or destroyed with the page) the card
    // never touches that controller again, whatever order things end in.
    struct Binding {
        TextFieldController* text = nullptr;
        ScrollController* scroll = nullptr;
        FocusNode* focus = nullptr;
        std::weak_ptr<void> textAlive, scrollAlive, focusAlive;
        int textListener = 0, scrollListener = 0, focusListener = 0, scrollAttachment = 0;
        TextFieldController* liveText() const { return textAlive.expired() ? nullptr : text; }
        ScrollController* liveScroll() const { return scrollAlive.expired() ? nullptr : scroll; }
        FocusNode* liveFocus() const { return focusAlive.expired() ? nullptr : focus; }
    };
    std::optional<Binding> binding_;
    // A binding found a controller gone: these controllers are never bound again.
    bool controllersGone_ = false;
};

}  // namespace lv
