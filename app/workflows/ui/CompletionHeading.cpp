/*
 * Appends a fixed stack of icon, heading and explanation to a column the caller owns, then returns
 * the two labels so the caller can set their text. The labels are children of the screen, which
 * deletes them; the returned struct is only a pair of pointers.
 */
#include "workflows/ui/CompletionHeading.h"

#include "controls/CVArtwork.h"
#include "controls/CVStyle.h"

#include <QLabel>
#include <QVBoxLayout>

CompletionHeading CompletionHeading::add(QWidget *screen, QVBoxLayout *column)
{
    auto *icon = new QLabel(screen);
    icon->setPixmap(CVArtwork::certificateImage(64, screen->devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    column->addWidget(icon);
    column->addSpacing(16);
    CompletionHeading parts;
    parts.heading = new QLabel(screen);
    parts.heading->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    column->addWidget(parts.heading);
    column->addSpacing(6);
    parts.explanation = new QLabel(screen);
    parts.explanation->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    parts.explanation->setWordWrap(true);
    column->addWidget(parts.explanation);
    return parts;
}
