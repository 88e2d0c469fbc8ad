#include "shell/CVAppDelegate.h"
#include "shell/ui/MainWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void closingTheMainWindowQuits();
};

void TestMainWindow::closingTheMainWindowQuits()
{
    CVAppDelegate delegate;
    QApplication::setQuitOnLastWindowClosed(delegate.applicationShouldTerminateAfterLastWindowClosed());
    MainWindowController controller(QStringLiteral("MainWindow200"));
    controller.showWindow(&delegate);
    QVERIFY(QTest::qWaitForWindowExposed(controller.window()));
    QCOMPARE(controller.window()->windowTitle(), QStringLiteral("Corvane"));
    QVERIFY(controller.window()->width() >= 820);

    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    controller.window()->close();
    QCOMPARE(lastClosed.count(), 1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
