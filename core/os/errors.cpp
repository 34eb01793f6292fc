/*
 * Punctuates error text for display.
 */
#include "os/errors.h"

namespace sliverton {

std::string ErrorBoxText(const std::string& message) {
    std::string text = message;
    // Unsigned, so bytes above 127 sort after "." too; "!" sorts before.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text.push_back('.');
    return text;
}

}  // namespace sliverton
