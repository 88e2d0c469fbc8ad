#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An alert as the screens describe it, before any widget exists.
struct AlertRequest
{
    enum class Style { Informational, Critical };

    QString messageText;     // the bold first line
    QString informativeText; // the explanation below it
    QStringList buttonTitles; // in order; the first answers 1000, the second 1001, ...
    Style style = Style::Informational;
};

// Response codes of an alert's buttons, and of a sheet ended without a button.
constexpr int kAlertFirstButtonReturn = 1000;
constexpr int kAlertSecondButtonReturn = 1001;
constexpr int kModalResponseStop = -1000;

// Where alerts can be answered before they are shown, so that flows with questions run without
// anyone clicking. While answers are queued, each alert takes the next one instead of opening a
// sheet (it still ends later, from the event loop, as a sheet would); every alert shown or
// answered is remembered until reset(). A window shows one alert at a time, answered or not, and
// an alert takes its answer when its turn comes, so answers meet alerts in the order they open.
namespace AlertSeam {

void answerNext(int response);
// The queued answer for the next alert, taken from the queue; nothing when none is queued. The
// request is remembered either way.
std::optional<int> takeAnswer(const AlertRequest &request);
QList<AlertRequest> shownAlerts();
int pendingAnswers();
void reset();

} // namespace AlertSeam
