#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace lv {

// Why a robot name cannot be sent, or none when it can. The name goes into
// a frame of "key:value;" items unescaped, so it must be plain printable
// ASCII without ";", ":" or ",". An empty name has no reason: the dialog
// just stays open.
std::optional<QString> robotNameRefusal(const QString& trimmedName);

// Asks for the robot's new name (at most 22 characters). "Rename!" hands the
// trimmed name on when it is acceptable, says why when it is not, and does
// nothing for a blank one; "Cancel" (or Escape) calls the cancel callback.
// A click outside never closes it.
class RenameLumenvoleDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNameLimit = 22;
    static constexpr QRgb kAccent = 0xFFFD8164;
    static inline const QString kTitle = QStringLiteral("Rename Lumenvole");
    static inline const QString kExplanation =
        QStringLiteral("When you rename Lumenvole, it will reboot for you to connect again with it's new name!");

    RenameLumenvoleDialog(QWidget* parent, std::function<void(const QString& name)> onRename,
                          std::function<void()> onCancel);

    QLineEdit* nameField() const { return name_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* refusalLine() const { return refusal_; }

    // What the "Rename!" button does.
    void submit();

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    std::function<void(const QString&)> onRename_;
    std::function<void()> onCancel_;
    QLineEdit* name_;
    QLabel* counter_;
    QLabel* refusal_;
    QPushButton* cancel_;
    QPushButton* rename_;
};

}  // namespace lv
