/*
 * Holds one link source and its clear callback for the whole process; setProvider replaces both
 * together, and without them there is no link and clearing does nothing.
 */
#include "workflows/InteractiveLink.h"

namespace InteractiveLinkSource {

namespace {
Provider &provider()
{
    // Built on first use, so even a very early setProvider finds it ready.
    static Provider current;
    return current;
}
std::function<void()> &clearer()
{
    static std::function<void()> current;
    return current;
}
} // namespace

void setProvider(Provider source, std::function<void()> clear)
{
    provider() = std::move(source);
    clearer() = std::move(clear);
}

std::optional<InteractiveLink> interactiveSchemeURL()
{
    return provider() ? provider()() : std::nullopt;
}

void clearData()
{
    if (clearer())
        clearer()();
}

} // namespace InteractiveLinkSource
