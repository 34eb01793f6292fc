// SOURCE FROM TO DESTINATION: the slice the offsets name.

#include "copy_run.h"

namespace sliverton::cli {

CopyOutcome CopySlice(CopyRun& run) {
    const Options& o = run.options;
    // Units and +LENGTH are this front end's own; the copy gets plain decimal.
    run.SetSlice(ParseSlice(o.operands[1], o.operands[2]));
    const CopyFields fields{o.Source(), o.Destination(), std::to_string(run.slice->from),
                            std::to_string(run.slice->to)};
    return CopyRange(fields, run.state, run.Services());
}

}  // namespace sliverton::cli
