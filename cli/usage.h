// What the command line says about its own use.
#pragma once

#include <string>

namespace sliverton::cli {

// The one-line synopsis, shown after wrong usage.
extern const char* const kUsage;
// The same for the partition options.
extern const char* const kPartitionUsage;

// --help's text.
std::string HelpText();

}  // namespace sliverton::cli
