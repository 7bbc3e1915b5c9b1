#pragma once

#include <QDeadlineTimer>

#include <functional>

// Runs the calling thread's event loop until `done` holds or `deadline` has passed, looking
// at both every kWaitLookMs; answers done(). For a GUI that waits for work it asked to end
// (a cancel), and must go on answering meanwhile. The thread sleeps between events.
bool WaitWithEvents(const std::function<bool()>& done, QDeadlineTimer deadline);

constexpr int kWaitLookMs = 10;
