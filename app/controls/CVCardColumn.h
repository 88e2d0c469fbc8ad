#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;

// The application's scrolling lists: a frameless scroll area that takes no focus, whose content
// (named contentName) is one card of rows above a stretch, so a short list stays at the top.
class CVCardColumn
{
public:
    // Sets scroll up so and returns the card's layout, where the rows go.
    static QVBoxLayout *install(QScrollArea *scroll, const QString &contentName);

private:
    CVCardColumn() = delete;
};
