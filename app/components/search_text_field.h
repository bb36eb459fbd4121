#pragma once

#include <QLineEdit>
#include <functional>

namespace lv {

// The rounded search field of the camera target picker: white, borderless,
// "Search" as its hint, and a search icon at its right end that is only a sign.
class SearchTextField final : public QLineEdit {
    Q_OBJECT
public:
    static constexpr double kRadius = 30;
    static constexpr int kHorizontalInset = 20;

    SearchTextField(const QString& text, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    QAction* searchAction() const { return searchAction_; }

private:
    QAction* searchAction_;
};

}  // namespace lv
