// One run of the command line, from its arguments to its exit status.
#pragma once

#include "output.h"

namespace sliverton::cli {

int Run(int argc, char** argv, Output& out);

}  // namespace sliverton::cli
