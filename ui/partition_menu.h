// The position fields' context menu: besides the usual editing entries, one
// entry per partition of the source file, which fills in its byte range.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class MaskEdit;
class QMenu;

namespace sliverton {
struct PartitionTable;
}

namespace sliverton::ui {

// "Partition 2: Linux filesystem, 512 MiB, "root""
QString PartitionEntryText(int number, const std::string& type, std::int64_t bytes, const std::string& name);

// Gives `from` and `to` the menu; `source` names the source file at the moment
// the menu opens, and `chosen` hears of the partition picked, with the table
// it came from.
void AddPartitionEntries(MaskEdit* from, MaskEdit* to, std::function<std::string()> source,
                         std::function<void(const std::string&, const PartitionTable&, int)> chosen);

}  // namespace sliverton::ui
