#pragma once

// The interactive link of one test, as the URL command leaves it for the wizards, gone with the
// test however it ends. A wizard's clearData ends it, as in the application.

#include "workflows/InteractiveLink.h"

#include <QtGlobal>

struct LinkSource
{
    Q_DISABLE_COPY_MOVE(LinkSource)

    explicit LinkSource(const InteractiveLink &link)
        : m_link(link)
    {
        InteractiveLinkSource::setProvider([this]() -> std::optional<InteractiveLink> {
            if (m_cleared)
                return std::nullopt;
            return m_link;
        }, [this] { m_cleared = true; });
    }
    ~LinkSource() { InteractiveLinkSource::setProvider({}, {}); }

    InteractiveLink m_link;
    bool m_cleared = false;
};
