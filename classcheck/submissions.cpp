#include "submissions.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

static bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           std::equal(end.rbegin(), end.rend(), text.rbegin(), [](char a, char b) {
               return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
           });
}

static bool isInside(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) {
        return false;
    }
    const std::string inside = real.string(), top = root.string();
    return inside == top || (inside.compare(0, top.size(), top) == 0 && inside[top.size()] == '/');
}

// What `path` stands for, a link followed only when it leads inside `root`.
static fs::file_status statusWithin(const fs::path& path, const fs::path& root) {
    std::error_code error;
    const fs::file_status own = fs::symlink_status(path, error);
    if (error || !fs::is_symlink(own)) {
        return own;
    }
    if (!isInside(path, root)) {
        return fs::file_status(fs::file_type::not_found);
    }
    return fs::status(path, error);
}

// The .cpp files below `folder`, as paths relative to it. Linked folders are not entered.
static std::vector<std::string> candidatesIn(const fs::path& folder, const fs::path& root) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (endsWith(entry->path().string(), ".cpp") &&
            fs::is_regular_file(statusWithin(entry->path(), root))) {
            found.push_back(entry->path().lexically_relative(folder).string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The file's text, read without following a link at its last step and only from a regular
// file; or the reason it is not checked.
static std::string readSource(const fs::path& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 && errno == ELOOP) {
        return "a link, not followed";
    }
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return "not a file that can be read";
    }
    if (info.st_size > largestSource) {
        close(fd);
        return "over 1 MiB";
    }
    text.resize(size_t(info.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t part = read(fd, &text[got], text.size() - got);
        if (part <= 0) {
            break;
        }
        got += size_t(part);
    }
    close(fd);
    text.resize(got);
    return sourceProblem(text);
}

static std::string withoutCpp(const std::string& name) {
    return endsWith(name, ".cpp") ? name.substr(0, name.size() - 4) : name;
}

// A .cpp file that a submission holds: its path within the submission, and where it is.
struct Candidate {
    std::string shownPath;
    fs::path file;
};

// Of a submission's .cpp files, the one to check: the only one, or the one at
// pairview_blank/convertCvGl.cpp; `problem` says why there is none.
static const Candidate* chosenOf(const std::vector<Candidate>& candidates, std::string& problem) {
    std::vector<const Candidate*> exercise;
    for (const Candidate& candidate : candidates) {
        if (candidate.shownPath == "pairview_blank/convertCvGl.cpp" ||
            endsWith(candidate.shownPath, "/pairview_blank/convertCvGl.cpp")) {
            exercise.push_back(&candidate);
        }
    }
    if (candidates.size() == 1) {
        return &candidates[0];
    }
    if (exercise.size() == 1) {
        return exercise[0];
    }
    problem = candidates.empty() ? "no .cpp file in the folder"
                                 : std::to_string(candidates.size()) +
                                       " .cpp files and none at pairview_blank/convertCvGl.cpp";
    return nullptr;
}

// The submission of `candidates`, read; `submission` has its names already.
static Submission readChosen(Submission submission, const std::vector<Candidate>& candidates) {
    const Candidate* chosen = chosenOf(candidates, submission.problem);
    if (chosen == nullptr) {
        return submission;
    }
    submission.shownPath = chosen->shownPath;
    // A file name that starts with "-" or "@" would read as an option, or a file of options, to
    // the compiler.
    if (submission.shownPath[0] == '-' || submission.shownPath[0] == '@') {
        submission.shownPath = "./" + submission.shownPath;
    }
    std::error_code error;
    const std::string problem = readSource(fs::canonical(chosen->file, error), submission.source);
    if (!problem.empty()) {
        submission.problem = problem;
        submission.source.clear();
    }
    return submission;
}

// The .cpp files of a folder, as candidates.
static void addFolder(const fs::path& folder, const fs::path& root,
                      std::vector<Candidate>& candidates) {
    for (const std::string& found : candidatesIn(folder, root)) {
        candidates.push_back({found, folder / found});
    }
}

static Submission fromEntry(const fs::path& entry, const fs::path& root) {
    Submission submission;
    const std::string name = entry.filename().string();
    const fs::file_status status = statusWithin(entry, root);
    std::vector<Candidate> candidates;
    if (fs::is_directory(status)) {
        submission.student = submission.name = name;
        addFolder(entry, root, candidates);
    } else {
        submission.student = submission.name = withoutCpp(name);
        if (fs::is_symlink(fs::symlink_status(entry)) && !fs::exists(status)) {
            submission.problem = "a link that leads out of the submissions, not followed";
            return submission;
        }
        candidates.push_back({"convertCvGl.cpp", entry});
    }
    return readChosen(submission, candidates);
}

// A top entry's name as a learning platform's download makes it.
struct PlatformEntry {
    fs::path path;
    std::string entry, name, id;
    std::string plugin; // Moodle's submission plugin ("file", "onlinetext", ...)
    std::string rest;   // what follows the names: a file's name, or "" for a folder
};

static bool moodleEntry(const fs::path& path, PlatformEntry& found) {
    static const std::regex pattern("^(.+)_([0-9]+)_assignsubmission_([a-z0-9]+)_(.*)$");
    const std::string entry = path.filename().string();
    std::smatch parts;
    if (!std::regex_match(entry, parts, pattern)) {
        return false;
    }
    found = {path, entry, parts[1], parts[2], parts[3], parts[4]};
    return true;
}

static bool canvasEntry(const fs::path& path, PlatformEntry& found) {
    static const std::regex pattern("^([^_]+)(_late)?_([0-9]+)_[0-9]+_(.+)$",
                                    std::regex::ECMAScript | std::regex::icase);
    const std::string entry = path.filename().string();
    std::smatch parts;
    if (!std::regex_match(entry, parts, pattern)) {
        return false;
    }
    found = {path, entry, parts[1], parts[3], "", parts[4]};
    return true;
}

// The file name that a Canvas resubmission "<file>-<n>.cpp" stands for, and its n (0 for the
// first submission).
static std::string firstName(const std::string& file, int& resubmission) {
    static const std::regex pattern("^(.*)-([0-9]{1,4})\\.cpp$", std::regex::icase);
    std::smatch parts;
    resubmission = 0;
    if (!std::regex_match(file, parts, pattern)) {
        return file;
    }
    resubmission = std::stoi(parts[2]);
    return parts[1].str() + ".cpp";
}

// One Moodle participant: the .cpp of the "file" plugin, in its folder or flat.
static Submission moodleSubmission(const std::vector<PlatformEntry>& entries,
                                   const fs::path& root) {
    Submission submission;
    submission.name = entries[0].name;
    submission.id = entries[0].id;
    submission.student = entries[0].entry;
    std::vector<Candidate> candidates;
    bool files = false;
    for (const PlatformEntry& entry : entries) {
        if (entry.plugin != "file") {
            continue;
        }
        if (!files) {
            submission.student = withoutCpp(entry.entry);
        }
        files = true;
        const fs::file_status status = statusWithin(entry.path, root);
        if (fs::is_directory(status)) {
            addFolder(entry.path, root, candidates);
        } else if (fs::is_regular_file(status) && endsWith(entry.rest, ".cpp")) {
            candidates.push_back({entry.rest, entry.path});
        }
    }
    if (!files) {
        submission.problem = "no file handed in, only " + entries[0].plugin;
        if (entries[0].plugin == "onlinetext") {
            submission.problem = "no file handed in, only an online text";
        }
        return submission;
    }
    return readChosen(submission, candidates);
}

// One Canvas user: the latest submission of each file name, flat.
static Submission canvasSubmission(const std::vector<PlatformEntry>& entries,
                                   const fs::path& root) {
    Submission submission;
    submission.name = entries[0].name;
    submission.id = entries[0].id;
    submission.student = withoutCpp(entries[0].entry);
    std::map<std::string, std::pair<int, fs::path>> latest;
    for (const PlatformEntry& entry : entries) {
        int resubmission = 0;
        const std::string file = firstName(entry.rest, resubmission);
        if (!endsWith(file, ".cpp") || !fs::is_regular_file(statusWithin(entry.path, root))) {
            continue;
        }
        auto known = latest.find(file);
        if (known == latest.end() || known->second.first < resubmission) {
            latest[file] = {resubmission, entry.path};
        }
    }
    std::vector<Candidate> candidates;
    for (const auto& [file, last] : latest) {
        candidates.push_back({file, last.second});
    }
    if (candidates.empty()) {
        submission.problem = "no .cpp file handed in";
        return submission;
    }
    return readChosen(submission, candidates);
}

std::vector<Submission> submissionsIn(const std::string& folder) {
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    std::vector<Submission> submissions;
    std::map<std::string, std::vector<PlatformEntry>> moodle, canvas;
    for (fs::directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name[0] == '.' || name == "__MACOSX") {
            continue;
        }
        const fs::file_status status = statusWithin(entry->path(), root);
        const bool isLink = fs::is_symlink(entry->symlink_status(error));
        PlatformEntry platform;
        if (moodleEntry(entry->path(), platform)) {
            moodle[platform.id].push_back(platform);
        } else if (!fs::is_directory(status) && canvasEntry(entry->path(), platform)) {
            canvas[platform.id].push_back(platform);
        } else if (fs::is_directory(status) || endsWith(name, ".cpp") || isLink) {
            submissions.push_back(fromEntry(entry->path(), root));
        }
    }
    for (auto& [id, entries] : moodle) {
        std::sort(entries.begin(), entries.end(),
                  [](const PlatformEntry& a, const PlatformEntry& b) { return a.entry < b.entry; });
        submissions.push_back(moodleSubmission(entries, root));
    }
    for (auto& [id, entries] : canvas) {
        std::sort(entries.begin(), entries.end(),
                  [](const PlatformEntry& a, const PlatformEntry& b) { return a.entry < b.entry; });
        submissions.push_back(canvasSubmission(entries, root));
    }
    std::sort(submissions.begin(), submissions.end(), [](const Submission& a, const Submission& b) {
        return std::tie(a.name, a.student) < std::tie(b.name, b.student);
    });
    return submissions;
}

Submission submissionInFolder(const std::string& folder) {
    Submission submission;
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    submission.student = submission.name = root.filename().string();
    if (error || !fs::is_directory(root, error)) {
        submission.problem = "no folder " + folder;
        return submission;
    }
    std::vector<Candidate> candidates;
    addFolder(root, root, candidates);
    return readChosen(submission, candidates);
}

bool isArchive(const std::string& path) {
    for (const char* end : {".zip", ".tar.gz", ".tgz", ".tar"}) {
        if (endsWith(path, end)) {
            return true;
        }
    }
    return false;
}

static std::string archiveError(archive* reader, const std::string& what) {
    const char* why = archive_error_string(reader);
    return what + (why != nullptr ? std::string(": ") + why : std::string());
}

// Whether the class check reads the entry's bytes, not only its name: a source file, or the
// text a Moodle student typed in.
static bool isRead(const std::string& name) {
    return endsWith(name, ".cpp") ||
           name.find("_assignsubmission_onlinetext_") != std::string::npos;
}

// Copies the first `bound` bytes of the entry's data; what `bound` leaves out is skipped unread.
// Returns how many bytes were read in `copied`.
static std::string copyData(archive* reader, archive* writer, long long bound, long long& copied) {
    const void* block;
    size_t size;
    la_int64_t offset;
    copied = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return "";
        }
        if (status < ARCHIVE_WARN) {
            return archiveError(reader, "the archive is damaged");
        }
        if (offset >= bound) {
            break;
        }
        size = size_t(std::min<long long>((long long)size, bound - offset));
        copied = std::max<long long>(copied, offset + (long long)size);
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return archiveError(writer, "cannot unpack the archive");
        }
    }
    if (archive_read_data_skip(reader) < ARCHIVE_WARN) {
        return archiveError(reader, "the archive is damaged");
    }
    return "";
}

static std::string unpackHere(archive* reader, archive* writer) {
    long long unpacked = 0;
    long entries = 0;
    archive_entry* entry;
    for (int status; (status = archive_read_next_header(reader, &entry)) != ARCHIVE_EOF;) {
        if (status < ARCHIVE_WARN) {
            return archiveError(reader, "the archive is damaged");
        }
        if (++entries > mostEntries) {
            return "the archive holds more than " + std::to_string(mostEntries) +
                   " entries; it is not checked";
        }
        const mode_t type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr) {
            continue; // links, devices and pipes are left out
        }
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) {
            name = archive_entry_pathname(entry);
        }
        if (name == nullptr) {
            continue;
        }
        // The whole archive is bounded by what its entries hold, written or not; where an entry
        // does not say, by what was read of it.
        const bool sized = archive_entry_size_is_set(entry) != 0;
        unpacked += sized ? (long long)archive_entry_size(entry) : 0;
        if (unpacked > largestUnpacked) {
            return "the archive unpacks to more than 512 MiB; it is not checked";
        }
        // Of a file whose bytes are read, one byte past the largest that is checked, so that it
        // is still told as too large; of any other, its name alone, which is all that is read.
        const long long bound = type == AE_IFREG && isRead(name) ? largestSource + 1 : 0;
        if (type == AE_IFREG && (sized || bound == 0)) {
            archive_entry_set_size(
                entry, sized ? std::min<long long>(archive_entry_size(entry), bound) : 0);
        }
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
            continue; // refused by the secure flags: "..", an absolute path, a link on the way
        }
        if (type == AE_IFREG) {
            long long copied = 0;
            const std::string problem = copyData(reader, writer, bound, copied);
            if (!problem.empty()) {
                return problem;
            }
            unpacked += sized ? 0 : copied;
            if (unpacked > largestUnpacked) {
                return "the archive unpacks to more than 512 MiB; it is not checked";
            }
        }
        archive_write_finish_entry(writer);
    }
    return "";
}

std::string unpackArchive(const std::string& path, const std::string& into) {
    archive* reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_zip(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_gnutar(reader);
    archive* writer = archive_write_disk_new();
    archive_write_disk_set_options(
        writer, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                    ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    // libarchive's checks against ".." and absolute paths work on the names as they stand in
    // the archive, which are taken relative to the working folder.
    std::string problem;
    const int before = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (archive_read_open_filename(reader, path.c_str(), 65536) != ARCHIVE_OK) {
        problem = archiveError(reader, "cannot read the archive " + path);
    } else if (before < 0 || chdir(into.c_str()) != 0) {
        problem = "cannot unpack the archive into " + into;
    } else {
        problem = unpackHere(reader, writer);
    }
    if (before >= 0) {
        if (fchdir(before) != 0) {
            problem = "cannot return to the working folder";
        }
        close(before);
    }
    archive_write_free(writer);
    archive_read_free(reader);
    return problem;
}
