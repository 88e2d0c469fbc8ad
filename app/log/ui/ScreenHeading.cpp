/*
 * Appends two labels to the end of the caller's column, with fixed gaps after each; the screen
 * becomes their parent and so deletes them, and their object names come from CVStyle constants.
 */
#include "log/ui/ScreenHeading.h"

#include "controls/CVStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ScreenHeading {

void add(QWidget *screen, QVBoxLayout *column, const QString &heading, const QString &explanation)
{
    auto *title = new QLabel(heading, screen);
    title->setObjectName(QString::fromLatin1(CVStyle::kHeadingName));
    title->setAccessibleName(heading);
    auto *line = new QLabel(explanation, screen);
    line->setObjectName(QString::fromLatin1(CVStyle::kExplanationName));
    line->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(6);
    column->addWidget(line);
    column->addSpacing(16);
}

} // namespace ScreenHeading
