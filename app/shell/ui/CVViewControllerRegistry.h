#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CVViewController;

// Screens and menus made from their class name, the way navigation names them. C++ cannot look
// a class up by name, so each class registers a maker under its name; a name nobody registered
// makes nothing.
namespace CVViewControllerRegistry {

using Maker = std::function<CVViewController *()>;

void registerClass(const QString &className, Maker maker);
void unregisterClass(const QString &className);
bool contains(const QString &className);
QStringList registeredClasses();
// A new instance named after its class (objectName), or null when the name is unknown.
CVViewController *create(const QString &className);

template <typename T>
void registerClass(const QString &className)
{
    registerClass(className, [] { return new T(); });
}

} // namespace CVViewControllerRegistry
