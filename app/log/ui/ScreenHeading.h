#pragma once

class QString;
class QVBoxLayout;
class QWidget;

// The top of the support screens: the screen's one heading (announced when the screen appears)
// and its line of explanation, with the space the controls below start after.
namespace ScreenHeading {

void add(QWidget *screen, QVBoxLayout *column, const QString &heading, const QString &explanation);

} // namespace ScreenHeading
