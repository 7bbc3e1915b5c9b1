/*
 * One process-wide scratch folder, made on first call, gone at exit.
 */
#include "tests/common/TestEnvironment.h"

#include "tests/common/ScratchFolder.h"

namespace testing_env {

QString TemporaryRoot()
{
    static ScratchFolder root;
    return root.path();
}

} // namespace testing_env
