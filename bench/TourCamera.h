#pragma once

// The picture side of the tours: saves the main window, or the window with the sheet that stands
// over it, as FOLDER/<series>-<n>-<screen>-<language>.png, and finds and answers the sheets the
// screens open. The steps that wait are bounded and say on standard error what did not come.

#include "BenchHome.h"
#include "WizardDriver.h"

#include "shell/ui/CVSheetQueue.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>

class TourCamera
{
public:
    TourCamera(const QString &folder, const QString &series, const WizardDriver &driver)
        : m_folder(folder)
        , m_series(series)
        , m_driver(driver)
    {
    }

    QWidget *mainWindow() const { return m_driver.window()->window(); }

    // A sheet that find() returns, once it is on screen.
    template <typename Sheet> static Sheet *waitForSheet(const std::function<Sheet *()> &find, const char *what)
    {
        Sheet *sheet = nullptr;
        if (!WizardDriver::waitFor(
                [&] {
                    sheet = find();
                    return sheet && sheet->isVisible();
                },
                WizardDriver::kExchangeTimeout, what))
            return nullptr;
        return QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }
    QMessageBox *waitForAlert() const
    {
        return waitForSheet<QMessageBox>(
            [this]() -> QMessageBox * {
                CVSheetQueue *queue = CVSheetQueue::existingForWindow(mainWindow());
                return queue ? queue->currentSheet() : nullptr;
            },
            "an alert");
    }

    // The alert's primary button, or its first.
    static bool pressFirstButton(QMessageBox *box)
    {
        const QList<QAbstractButton *> buttons = box->buttons();
        if (buttons.isEmpty())
            return WizardDriver::fail("an alert without buttons");
        for (QAbstractButton *button : buttons) {
            if (button->property(CVStyle::kPrimaryProperty).toBool()) {
                QTest::mouseClick(button, Qt::LeftButton);
                return true;
            }
        }
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        return true;
    }

    bool save(const char *screen) const
    {
        // Let pending layouts and repaints of the last input land first.
        QTest::qWait(50);
        return write(mainWindow()->grab(), screen);
    }

    // A sheet is a window of its own, which a grab of the main window leaves out: it is drawn
    // where it stands over the window, dimmed behind it, with a thin border.
    bool saveWithSheet(const char *screen, QWidget *sheet) const { return saveWindow(screen, mainWindow(), sheet); }

    // Any window of the application (the preferences, say), with the sheet over it if one is given.
    bool saveWindow(const char *screen, QWidget *window, QWidget *sheet = nullptr) const
    {
        QTest::qWait(50);
        QPixmap picture = window->grab();
        if (sheet) {
            QPainter painter(&picture);
            painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
            const QPoint at = sheet->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
            painter.drawPixmap(at, sheet->grab());
            painter.setPen(QColor(0x9A, 0xA1, 0xAB));
            painter.drawRect(QRect(at, sheet->size()).adjusted(-1, -1, 0, 0));
            painter.end();
        }
        return write(picture, screen);
    }

private:
    QString fileFor(const char *screen) const
    {
        return QDir(m_folder).filePath(QStringLiteral("%1-%2-%3.png").arg(m_series, QLatin1String(screen), m_driver.language()));
    }

    bool write(const QPixmap &picture, const char *screen) const
    {
        const QString path = fileFor(screen);
        // Strongest compression: the pictures live in the repository.
        if (!picture.save(path, "PNG", 0))
            return WizardDriver::fail(qPrintable(QStringLiteral("could not write %1").arg(path)));
        std::printf("%s\n", qPrintable(path));
        return true;
    }

    QString m_folder;
    QString m_series;
    const WizardDriver &m_driver;
};

// The tours' command line: one argument, the folder the pictures go to (made when missing).
template <typename Tour> int runTour(int argc, char *argv[])
{
    const BenchHome benchHome;
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    Tour tour(folder);
    return tour.run() ? 0 : 1;
}
