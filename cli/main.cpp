// sliverton-cli: the range copy without a window, for scripts and servers.

#include "exit_code.h"
#include "os/process.h"
#include "output.h"
#include "run.h"

int main(int argc, char** argv) {
    using namespace sliverton::cli;
    if (!sliverton::PrepareProcess()) return Status(ExitCode::Failed);
    Output out;
    // Whatever was said on standard output must have arrived.
    const int status = out.Finish(Run(argc, argv, out));
    // A copy stopped by a signal ends as that signal would have, once it has said so.
    if (status != 0 && sliverton::StopSignal() != 0) sliverton::EndBySignal(sliverton::StopSignal());
    return status;
}
