/*
 * Maps class names to makers in one table; create() looks a name up, runs its maker and names the
 * new object after the class.
 */
#include "shell/ui/CVViewControllerRegistry.h"

#include "shell/ui/CVViewController.h"

#include <QHash>

namespace CVViewControllerRegistry {

namespace {
QHash<QString, Maker> &makers()
{
    // Made on first use, so a registration during static initialization finds it ready.
    static QHash<QString, Maker> table;
    return table;
}
} // namespace

void registerClass(const QString &className, Maker maker)
{
    // An empty maker is ignored; a name registered again gets the new maker.
    if (maker)
        makers().insert(className, std::move(maker));
}

void unregisterClass(const QString &className)
{
    makers().remove(className);
}

bool contains(const QString &className)
{
    return makers().contains(className);
}

QStringList registeredClasses()
{
    return makers().keys();
}

CVViewController *create(const QString &className)
{
    const auto it = makers().constFind(className);
    if (it == makers().constEnd())
        return nullptr;
    CVViewController *made = it.value()();
    if (made)
        made->setObjectName(className);
    return made;
}

} // namespace CVViewControllerRegistry
