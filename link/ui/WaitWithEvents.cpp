/*
 * Polls the caller's condition and the deadline from a timer inside a local event loop, so events
 * keep flowing while the caller waits.
 */
#include "link/ui/WaitWithEvents.h"

#include <QEventLoop>
#include <QTimer>

bool WaitWithEvents(const std::function<bool()>& done, QDeadlineTimer deadline)
{
    // A condition already met or a deadline already passed answers at once, with no loop.
    if (done() || deadline.hasExpired())
        return done();
    QEventLoop loop;
    QTimer look;
    look.setInterval(kWaitLookMs);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}
