/*
 * Builds the content, card and row layout inside a scroll area the caller provides, and hands back
 * the empty row layout.
 */
#include "controls/CVCardColumn.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

QVBoxLayout *CVCardColumn::install(QScrollArea *scroll, const QString &contentName)
{
    scroll->setObjectName(QStringLiteral("contentScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    content->setObjectName(contentName);
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *card = new QFrame(content);
    card->setProperty("role", QStringLiteral("card"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);
    outer->addWidget(card);
    outer->addStretch(1);
    // The scroll area takes ownership of the content here and deletes any widget it held before,
    // so a second install() invalidates the layout returned earlier.
    scroll->setWidget(content);
    scroll->viewport()->setObjectName(QStringLiteral("contentScrollViewport"));
    return rows;
}
