// The settings file's flow, written once: where it lives, how it is read,
// refused, updated and replaced. What differs per OS is in settings_system.h.
#include "settings/settings.h"

#include <memory>
#include <random>
#include <string_view>

#include "os/errors.h"
#include "os/path_parts.h"
#include "os/platform.h"
#include "settings/profile_text.h"
#include "settings/settings_system.h"

namespace sliverton {

namespace sys = settings_system;

namespace {

// The first failure to make one of them, so the error box names the real
// cause (a read-only disk) rather than the missing folder it leaves.
sys::Error MakeParents(const std::string& folder) {
    if (folder.empty() || folder == "." || sys::Exists(folder)) return 0;
    if (const std::string parent = sys::FolderOf(folder); parent != folder)
        if (const sys::Error err = MakeParents(parent)) return err;
    return sys::MakeFolder(folder);
}

// Removes the temporaries a writer killed mid-write left beside `file`: only
// those it marked as its own, so a file that merely looks like one (a copy's
// target, say) stays.
void RemoveAbandonedTemporaries(const std::string& file) {
    const std::string base = sys::LeafOf(file);
    for (const std::string& path : sys::EntriesBeside(file)) {
        const std::string leaf = sys::LeafOf(path);
        if (IsSettingsTemporary(base, leaf)) sys::RemoveIfAbandoned(path, leaf);
    }
}

}  // namespace

bool settings_system::ReadWhole(const std::string& path, std::string& out, Error& err) {
    out.clear();
    const std::unique_ptr<Reader> reader = OpenToRead(path, err);
    if (!reader) return false;
    char buf[65536];
    for (std::size_t got = 1; got > 0; out.append(buf, got))
        if (!reader->Read(buf, sizeof buf, got, err)) return false;
    return true;
}

namespace {

// Writes the whole of the new file and sees it onto its medium. Its mark goes
// once it is complete and while it is still held: a writer's sweep never
// takes it then. Killed from there to the replacement, the file stays
// behind, unclaimed but harmless.
sys::Error Fill(sys::Temporary& tmp, const sys::Contents& contents, const sys::Existing& old) {
    if (old.exists)
        if (const sys::Error err = tmp.TakeFrom(old)) return err;
    if (const sys::Error err = contents([&](std::string_view bytes) { return tmp.Write(bytes); })) return err;
    if (const sys::Error err = tmp.Flush()) return err;
    tmp.Unmark();
    return tmp.Close();
}

}  // namespace

settings_system::Error settings_system::ReplaceAtomically(const std::string& file, const Contents& contents,
                                                          const Existing& old) {
    std::string tmp;
    std::unique_ptr<Temporary> held;
    Error err = kNameTaken;
    for (int attempt = 0; attempt < 100 && err == kNameTaken; ++attempt) {
        tmp = TemporaryName(file);
        err = CreateTemporary(tmp, held);
    }
    if (err) return err;
    held->Mark(LeafOf(tmp));
    err = Fill(*held, contents, old);
    if (!err) err = PutInPlace(tmp, file, old);
    if (err) {
        // Closed first: Windows removes no file that is open without sharing.
        held->Close();
        Remove(tmp);
    }
    return err;
}

settings_system::Error settings_system::ReplaceAtomically(const std::string& file,
                                                          const std::string& contents, const Existing& old) {
    return ReplaceAtomically(file, Contents([&](const Writer& write) { return write(contents); }), old);
}

std::string settings_system::TemporaryName(const std::string& file) {
    std::random_device rd;
    return file + ".tmp" + std::to_string(rd() % 1000000u);
}

std::string ReplaceExtensionWithIni(const std::string& exePath) {
    const std::size_t dot = exePath.rfind('.');
    if (dot != std::string::npos && dot >= LeafStart(exePath, kNameBoundaries))
        return exePath.substr(0, dot) + ".ini";
    return exePath + ".ini";
}

bool IsSettingsTemporary(const std::string& fileName, const std::string& name) {
    const std::string prefix = fileName + ".tmp";
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 ||
        name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

bool IsSettingsFile(const std::string& settingsPath, const std::string& name) {
    return !name.empty() && !settingsPath.empty() && sys::SamePlace(settingsPath, name);
}

std::string SettingsPath(FileServices& files) {
    const std::string exe = files.ExecutablePath();
    const std::string beside = ReplaceExtensionWithIni(exe);
    // A program installed for every user of the machine (by the package
    // manager, under Program Files) keeps no one user's names in its folder,
    // even when root or an administrator could write there. A copy run from
    // any other folder keeps its file beside it.
    const bool installed = InSystemProgramFolder(exe);
    if (!installed && (sys::Exists(beside) || sys::FolderTakesFile(beside))) return beside;
    // With no folder of the user's there is nowhere to keep them: reads find
    // nothing and a write is refused (never beside a program every user runs).
    std::string user = PerUserSettingsPath();
    return !user.empty() || installed ? user : beside;
}

namespace {

// A file's bytes for the profile reader; a failure leaves its reason in `err`.
ProfileSource SourceOf(sys::Reader& reader, sys::Error& err) {
    return
        [&reader, &err](char* to, std::size_t n, std::size_t& got) { return reader.Read(to, n, got, err); };
}

// Opens the existing file and finds the keys in it; 0 or why it can't be read.
sys::Error ScanFile(const std::string& file, const std::string& section, const std::vector<std::string>& keys,
                    std::unique_ptr<sys::Reader>& reader, ProfileScan& scan) {
    sys::Error err = 0;
    reader = sys::OpenToRead(file, err);
    if (!reader || !ScanProfile(SourceOf(*reader, err), section, keys, false, scan)) return err;
    return 0;
}

// The new file: the one scanned (`reader`, none for a first write), read
// again from its start so the edits land where they were found, with them.
sys::Error CopyEdited(sys::Reader* reader, const std::vector<ProfileEdit>& edits, const sys::Writer& write) {
    sys::Error readErr = 0, writeErr = 0;
    if (reader && !reader->Rewind(readErr)) return readErr;
    const ProfileSource nothing = [](char*, std::size_t, std::size_t& got) {
        got = 0;
        return true;
    };
    const bool copied =
        CopyWithEdits(reader ? SourceOf(*reader, readErr) : nothing, edits, [&](std::string_view bytes) {
            writeErr = write(bytes);
            return writeErr == 0;
        });
    if (copied) return 0;
    return writeErr ? writeErr : readErr;
}

}  // namespace

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& def) const {
    return ReadStrings(section, {key}, def)[0];
}

std::vector<std::string> SettingsFile::ReadStrings(const std::string& section,
                                                   const std::vector<std::string>& keys,
                                                   const std::string& def) const {
    std::vector<std::string> values(keys.size(), def);
    std::string file;
    if (sys::FileToReplace(path_, file)) return values;
    sys::Error err = 0;
    const std::unique_ptr<sys::Reader> reader = sys::OpenToRead(file, err);
    ProfileScan scan;
    if (!reader || !ScanProfile(SourceOf(*reader, err), section, keys, true, scan)) return values;
    // Cut once the bytes are text, so an 8-bit character counts as one.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (scan.keys[i].found)
            values[i] = CutAtCharacters(sys::TextFromFile(scan.keys[i].value), kMaxValueCharacters);
    return values;
}

void SettingsFile::WriteStrings(const std::string& section, const std::vector<KeyValue>& values) {
    auto fail = [&](sys::Error err) {
        throw SettingsWriteError("Cannot write to settings file " + path_ + ": " + sys::Message(err));
    };
    if (path_.empty())
        throw SettingsWriteError("Cannot write to settings file: the user has no home folder to keep it in");
    std::string file;
    sys::Existing old;
    if (const sys::Error err = sys::FileToReplace(path_, file)) fail(err);
    if (const sys::Error err = sys::LookAt(file, old)) fail(err);

    std::vector<std::string> keys, texts;
    for (const auto& [key, value] : values) {
        keys.push_back(key);
        texts.push_back(sys::TextForFile(value));
    }
    std::unique_ptr<sys::Reader> reader;
    ProfileScan scan;
    scan.keys.resize(keys.size());
    // An existing file we cannot read would lose its other contents if
    // replaced, and one made read-only must stay as it is, even though the
    // replacement would only need its folder to be writable.
    if (old.exists && old.refusal) fail(old.refusal);
    if (old.exists)
        if (const sys::Error err = ScanFile(file, section, keys, reader, scan)) fail(err);
    const std::vector<ProfileEdit> edits = ProfileEdits(scan, section, keys, texts, sys::NewFileLineBreak());
    if (old.exists && edits.empty()) return;

    if (const sys::Error err = MakeParents(sys::FolderOf(file))) fail(err);
    RemoveAbandonedTemporaries(file);
    const auto contents = [&](const sys::Writer& write) { return CopyEdited(reader.get(), edits, write); };
    if (const sys::Error err = sys::ReplaceAtomically(file, contents, old)) fail(err);
}

void SettingsFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    WriteStrings(section, {{key, value}});
}

void SettingsNameRecorder::RecordNames(const std::string& fromName, const std::string& toName) {
    // Both in one replacement: the next start must never offer a source with
    // the target of another run.
    SettingsFile(path_).WriteStrings(kSettingsSection, {{kFromNameKey, fromName}, {kToNameKey, toName}});
}

bool SettingsNameRecorder::KeepsNamesIn(const std::string& name) { return IsSettingsFile(path_, name); }

std::vector<std::string> WindowSettingsPaths(const std::string& exePath) {
    // The window is "sliverton" (".exe" on Windows) in the same folder; its
    // file beside it is that name with ".ini".
    const std::string folder = exePath.substr(0, LeafStart(exePath, kNameBoundaries));
    std::vector<std::string> paths{folder + "sliverton.ini"};
    if (std::string user = PerUserSettingsPath(); !user.empty()) paths.push_back(std::move(user));
    return paths;
}

bool SettingsGuard::KeepsNamesIn(const std::string& name) {
    for (const std::string& path : paths_)
        if (IsSettingsFile(path, name)) return true;
    return false;
}

}  // namespace sliverton
