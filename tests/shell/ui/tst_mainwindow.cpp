/*
 * Builds the main window, asks it to close from inside the running event loop and expects the loop
 * to end with exit code 0. The delegate's answer is handed to Qt first, because it decides whether
 * the last closed window ends the application.
 */
#include "shell/CVAppDelegate.h"
#include "shell/ui/MainWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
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

    // The timer fires only once exec() runs the loop; exec() blocks, so the close must be queued
    // before it.
    QTimer::singleShot(0, controller.window(), &QWidget::close);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); }); // only if it never quits
    QCOMPARE(QApplication::exec(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
