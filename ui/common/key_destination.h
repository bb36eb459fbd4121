#pragma once

class QWidget;

namespace lv {

// Where a key event being delivered now is going. Application-wide key
// listeners (remote-control keys) may look at every key, but they must leave
// alone the keys a person is typing somewhere else.

// The focused widget is a text field or lies inside one.
bool focusIsInTextField();

// The key is meant for a text field, a modal dialog or a window other than
// the one `home` lies in (a null `home` lies in none): a listener may observe
// it but must not consume it.
bool keyBelongsElsewhere(const QWidget* home);

}  // namespace lv
