/*
 * Lays out a side panel with a step list of one entry at the top and an explanatory text at the
 * bottom. The base class supplies and places the step list; the layout made here manages only the
 * description and keeps clear of the base's area through its top margin. Everything happens in the
 * constructor, and the label belongs to the panel as its child.
 */
#include "log/ui/APIDMenuViewController.h"

#include "controls/CVColor.h"
#include "controls/CVStepList.h"
#include "platform/Localized.h"

#include <QLabel>
#include <QVBoxLayout>

// The step list has to be made first, because its size hint goes into the top margin of the
// layout.
APIDMenuViewController::APIDMenuViewController(QWidget *parent)
    : BaseMenuViewController(parent)
{
    // The screen has a single step, so the list gets one title and index 0 is the current one.
    CVStepList *steps = addStepList({CVLocalizedString("APID")});
    steps->setCurrentStep(0);
    auto *layout = new QVBoxLayout(this);
    // Below the back button and the step list, which the base places itself.
    layout->setContentsMargins(24, kStepListTop + steps->sizeHint().height() + 24, 24, 32);
    // The stretch takes all spare height and so pushes the description to the bottom edge of the
    // panel.
    layout->addStretch(1);
    m_descriptionLabel = new QLabel(
        CVLocalizedString("Send both APIDs to your help desk when it asks for them: they tell it which device and "
                          "which user a request came from."),
        this);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    // Without word wrap the long sentence would ask for its full width on one line and widen the
    // panel.
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(CVColor::kMenuText));
    layout->addWidget(m_descriptionLabel);
}
