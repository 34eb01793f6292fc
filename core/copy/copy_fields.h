// What a copy is given (the window's four field texts) and where it records
// the two names, apart from the copy itself: the source probe and the start
// arguments work on the same fields.
#pragma once

#include <string>

namespace sliverton {

// The four texts of the window's input fields.
struct CopyFields {
    std::string srcFile;   // edSrcFile
    std::string destFile;  // edDestFile
    std::string from;      // spe1
    std::string to;        // spe2
};

// Where a run records the two names once both files are open.
class NameRecorder {
public:
    virtual ~NameRecorder() = default;
    virtual void RecordNames(const std::string& fromName, const std::string& toName) = 0;

    // Whether `name` leads to where the names are kept, which no copy may
    // overwrite: the record would replace the copy, or the copy the record.
    virtual bool KeepsNamesIn(const std::string&) { return false; }
};

// Records nothing (the command line keeps no settings).
class NoNameRecorder : public NameRecorder {
public:
    void RecordNames(const std::string&, const std::string&) override {}
};

}  // namespace sliverton
