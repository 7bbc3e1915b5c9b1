#pragma once

#include <QTemporaryDir>

namespace testing_env {

// A temporary folder that goes whole when it goes out of scope, whatever the test left in
// it: names that are not UTF-8 (which no QString opens, so QTemporaryDir leaves them behind)
// and folders whose permissions the test took away.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

} // namespace testing_env
