/*
 * Forwards each AlertSeam call to one PreparedAnswers object shared by the whole process.
 */
#include "shell/AlertSeam.h"

#include "shell/PreparedAnswers.h"

namespace {

PreparedAnswers<AlertRequest, int> &answers()
{
    // Built on first use, so it is ready even for calls made during static initialization.
    static PreparedAnswers<AlertRequest, int> prepared;
    return prepared;
}

} // namespace

namespace AlertSeam {

void answerNext(int response)
{
    answers().answerNext(response);
}

std::optional<int> takeAnswer(const AlertRequest &request)
{
    return answers().takeAnswer(request);
}

QList<AlertRequest> shownAlerts()
{
    return answers().asked();
}

int pendingAnswers()
{
    return answers().pending();
}

void reset()
{
    answers().reset();
}

} // namespace AlertSeam
