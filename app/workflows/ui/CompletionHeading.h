#pragma once

class QLabel;
class QVBoxLayout;
class QWidget;

// The top of the screens that end a step of the enrollment: the certificate image, a heading and
// its line of explanation.
struct CompletionHeading
{
    QLabel *heading = nullptr;
    QLabel *explanation = nullptr;

    static CompletionHeading add(QWidget *screen, QVBoxLayout *column);
};
