/*
 * Opens sources and destinations by name: "-" goes to a standard stream, an address to OpenAddress
 * when reading, and other names to the system's services. OpenRead wraps what it opens in a
 * ForwardSource, so the methods that pass a source on to system_ take the inner file out first.
 * While digests_ is set, a target that was created or resumed is wrapped in a HashingTarget, so
 * HashWrites has to come before the target is opened.
 */
#include "cli_files.h"

#include "copy/forward_source.h"
#include "digest/digest_file.h"
#include "remote/address.h"

namespace sliverton::cli {

std::unique_ptr<File> CliFiles::OpenRead(const std::string& name) {
    // The move leaves kept_ empty, so the kept file serves one open; a later open of the same name
    // goes by the name again.
    if (kept_ && name == keptName_) return std::make_unique<ForwardSource>(std::move(kept_));
    std::unique_ptr<File> file = name == "-"       ? OpenStandardStream(false)
                                 : IsAddress(name) ? OpenAddress(name, say_)
                                                   : system_.OpenRead(name);
    if (!file) return nullptr;
    return std::make_unique<ForwardSource>(std::move(file));
}

std::string CliFiles::RefusedName(const std::string& name) {
    if (name == "-") return {};
    if (IsAddress(name)) return AddressesSupported() ? std::string() : AddressesRefused(name);
    return system_.RefusedName(name);
}

CreateResult CliFiles::CreateWrite(const std::string& name, const File* source, std::unique_ptr<File>& out) {
    const CreateResult result = Create(name, source, out);
    // Wrapped only on success: with other results there may be no file in out to wrap.
    if (result == CreateResult::Created && digests_)
        out = std::make_unique<HashingTarget>(std::move(out), *digests_);
    return result;
}

std::optional<TargetRoom> CliFiles::RoomFor(const std::string& name, const File& source) {
    if (name == "-" || (noClobber_ && system_.FindFirst(name).found)) return std::nullopt;
    const auto* forward = dynamic_cast<const ForwardSource*>(&source);
    return system_.RoomFor(name, forward ? forward->Inner() : source);
}

ResumeOpen CliFiles::OpenToResume(const std::string& name, const File* source, std::unique_ptr<File>& out,
                                  std::int64_t& size) {
    if (const auto* forward = dynamic_cast<const ForwardSource*>(source)) source = &forward->Inner();
    const ResumeOpen result = system_.OpenToResume(name, source, out, size);
    if (result == ResumeOpen::Opened && digests_)
        out = std::make_unique<HashingTarget>(std::move(out), *digests_);
    return result;
}

CreateResult CliFiles::Create(const std::string& name, const File* source, std::unique_ptr<File>& out) {
    // Drops a file the caller still held in out, so a failed create can't leave an earlier target
    // there.
    out.reset();
    if (name == "-") {
        out = OpenStandardStream(true);
        return out ? CreateResult::Created : CreateResult::Failed;
    }
    if (noClobber_) return CreateNewFile(name, out);
    // The system's services recognise only their own files as the source.
    if (const auto* forward = dynamic_cast<const ForwardSource*>(source)) source = &forward->Inner();
    return system_.CreateWrite(name, source, out);
}

}  // namespace sliverton::cli
