#include "verdict_cache.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "html.h"
#include "verdict_key.h"

namespace fs = std::filesystem;
using nlohmann::json;

// An entry is the SHA-256 of its body on a line, then its body: the verdict as CBOR. A damaged
// or cut entry does not match its hash, and is never parsed.
static const size_t hashLine = 65;
// The largest entry read or written: compiler messages may run to 16 MiB.
static const long long largestEntry = 32LL * 1024 * 1024;
static const std::string entryEnd = ".verdict";

std::string cacheFolderOfUser() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/pairview/class-check";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return "";
    }
    return std::string(home) + "/.cache/pairview/class-check";
}

static json pictureOf(const cv::Mat& picture) {
    std::vector<unsigned char> png = pngOf(picture);
    if (png.empty()) {
        return nullptr;
    }
    return json::binary(std::move(png));
}

static bool readPicture(const json& stored, cv::Mat& picture) {
    if (stored.is_null()) {
        picture = cv::Mat();
        return true;
    }
    if (!stored.is_binary()) {
        return false;
    }
    const std::vector<unsigned char>& png = stored.get_binary();
    picture = pictureOfPng(png);
    return !picture.empty();
}

static json tableOf(const PictureTable& table) {
    json cells = json::array();
    for (const std::vector<PictureCell>& row : table.cells) {
        json cellsOfRow = json::array();
        for (const PictureCell& cell : row) {
            cellsOfRow.push_back({cell.yours, cell.right, cell.wrong, cell.outside});
        }
        cells.push_back(cellsOfRow);
    }
    return {{"sentence", table.sentence},
            {"caption", table.caption},
            {"title", table.title},
            {"cutOut", table.cutOut},
            {"rows", table.rows},
            {"columns", table.columns},
            {"cells", cells}};
}

static bool readNumbers(const json& entry, const char* field, std::vector<int>& numbers) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_array()) {
        return false;
    }
    numbers.clear();
    for (const json& number : *found) {
        if (!number.is_number_integer()) {
            return false;
        }
        numbers.push_back(number.get<int>());
    }
    return true;
}

static bool readCell(const json& stored, PictureCell& cell) {
    if (!stored.is_array() || stored.size() != 4 || !stored[0].is_string() ||
        !stored[1].is_string() || !stored[2].is_boolean() || !stored[3].is_boolean()) {
        return false;
    }
    cell = PictureCell{stored[0].get<std::string>(), stored[1].get<std::string>(),
                       stored[2].get<bool>(), stored[3].get<bool>()};
    return true;
}

static bool readText(const json& entry, const char* field, std::string& text);

static bool readFlag(const json& entry, const char* field, bool& flag) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_boolean()) {
        return false;
    }
    flag = found->get<bool>();
    return true;
}

static bool readTable(const json& entry, const char* field, PictureTable& table) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_object() ||
        !readText(*found, "sentence", table.sentence) ||
        !readText(*found, "caption", table.caption) || !readText(*found, "title", table.title) ||
        !readFlag(*found, "cutOut", table.cutOut) || !readNumbers(*found, "rows", table.rows) ||
        !readNumbers(*found, "columns", table.columns)) {
        return false;
    }
    const auto cells = found->find("cells");
    if (cells == found->end() || !cells->is_array()) {
        return false;
    }
    table.cells.clear();
    for (const json& row : *cells) {
        if (!row.is_array()) {
            return false;
        }
        table.cells.emplace_back();
        for (const json& stored : row) {
            PictureCell cell;
            if (!readCell(stored, cell)) {
                return false;
            }
            table.cells.back().push_back(cell);
        }
    }
    return true;
}

static json linesOf(const std::vector<PictureLine>& lines) {
    json all = json::array();
    for (const PictureLine& line : lines) {
        all.push_back({line.label, line.line, line.hint, line.right});
    }
    return all;
}

static bool readPictureLines(const json& entry, const char* field,
                             std::vector<PictureLine>& lines) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_array()) {
        return false;
    }
    lines.clear();
    for (const json& stored : *found) {
        if (!stored.is_array() || stored.size() != 4 || !stored[0].is_string() ||
            !stored[1].is_string() || !stored[2].is_string() || !stored[3].is_boolean()) {
            return false;
        }
        lines.push_back(PictureLine{stored[0].get<std::string>(), stored[1].get<std::string>(),
                                    stored[2].get<std::string>(), stored[3].get<bool>()});
    }
    return true;
}

std::string encodedVerdict(const std::string& key, const Verdict& verdict) {
    const json entry = {{"key", key},
                        {"verdict", verdict.verdict},
                        {"reason", verdict.reason},
                        {"compilerMessages", verdict.compilerMessages},
                        {"picturesRight", verdict.picturesRight},
                        {"pictures", verdict.pictures},
                        {"shown", pictureOf(verdict.shown)},
                        {"drawing", pictureOf(verdict.drawing)},
                        {"kind", verdict.kind},
                        {"warnings", verdict.warnings},
                        {"drawingTable", tableOf(verdict.drawingTable)},
                        {"pictureLines", linesOf(verdict.pictureLines)}};
    const std::vector<std::uint8_t> body = json::to_cbor(entry);
    const std::string bytes(body.begin(), body.end());
    return sha256Of(bytes) + "\n" + bytes;
}

static bool readText(const json& entry, const char* field, std::string& text) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_string()) {
        return false;
    }
    text = found->get<std::string>();
    return true;
}

static bool readNumber(const json& entry, const char* field, int& number) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_number_integer()) {
        return false;
    }
    number = found->get<int>();
    return true;
}

static bool readLines(const json& entry, const char* field, std::vector<std::string>& lines) {
    const auto found = entry.find(field);
    if (found == entry.end() || !found->is_array()) {
        return false;
    }
    lines.clear();
    for (const json& line : *found) {
        if (!line.is_string()) {
            return false;
        }
        lines.push_back(line.get<std::string>());
    }
    return true;
}

static bool readImage(const json& entry, const char* field, cv::Mat& picture) {
    const auto found = entry.find(field);
    return found != entry.end() && readPicture(*found, picture);
}

bool decodedVerdict(const std::string& key, const std::string& bytes, Verdict& verdict) {
    if (bytes.size() < hashLine || bytes[hashLine - 1] != '\n' ||
        bytes.compare(0, hashLine - 1, sha256Of(bytes.substr(hashLine))) != 0) {
        return false;
    }
    const json entry = json::from_cbor(bytes.begin() + hashLine, bytes.end(), true, false);
    std::string storedKey;
    Verdict read = verdict;
    const bool whole =
        entry.is_object() && readText(entry, "key", storedKey) && storedKey == key &&
        readText(entry, "verdict", read.verdict) && readText(entry, "reason", read.reason) &&
        readText(entry, "compilerMessages", read.compilerMessages) &&
        readNumber(entry, "picturesRight", read.picturesRight) &&
        readNumber(entry, "pictures", read.pictures) && readImage(entry, "shown", read.shown) &&
        readImage(entry, "drawing", read.drawing) && readText(entry, "kind", read.kind) &&
        readLines(entry, "warnings", read.warnings) &&
        readTable(entry, "drawingTable", read.drawingTable) &&
        readPictureLines(entry, "pictureLines", read.pictureLines) &&
        std::find(verdictNames.begin(), verdictNames.end(), read.verdict) != verdictNames.end();
    if (whole) {
        verdict = read;
    }
    return whole;
}

static std::string entryPath(const VerdictCache& cache, const std::string& key) {
    return cache.folder + "/" + key + entryEnd;
}

// The whole of a regular file of at most largestEntry bytes, never through a link; on a hit
// its time is brought up to now, so that the entries used longest ago go first.
static bool readEntry(const std::string& path, std::string& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0) {
        return false;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largestEntry) {
        close(fd);
        return false;
    }
    bytes.resize(size_t(info.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t part = read(fd, &bytes[got], bytes.size() - got);
        if (part <= 0) {
            break;
        }
        got += size_t(part);
    }
    futimens(fd, nullptr);
    close(fd);
    return got == bytes.size();
}

// The verdicts made by the bytes judged: not those where the check itself failed, which a run
// with a working sandbox and disk would not give.
static bool madeByTheFile(const Verdict& verdict) {
    for (const char* ours : {"the sandbox could not start", "the check could not write into"}) {
        if (verdict.reason.rfind(ours, 0) == 0) {
            return false;
        }
    }
    return true;
}

bool cachedVerdict(const VerdictCache& cache, const Submission& submission, Verdict& verdict) {
    if (cache.folder.empty() || cache.judging.empty()) {
        return false;
    }
    const std::string key = verdictKey(cache.judging, submission);
    std::string bytes;
    return !key.empty() && readEntry(entryPath(cache, key), bytes) &&
           decodedVerdict(key, bytes, verdict);
}

static bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return true;
}

// Writes `bytes` as `path`: into a file of its own first, renamed into place whole, so that
// no reader, in this run or another at the same time, ever sees part of an entry.
static bool writeEntry(const std::string& folder, const std::string& path,
                       const std::string& bytes) {
    // The verdicts hold the students' compiler messages: the folder is the user's alone.
    std::error_code error;
    fs::create_directories(fs::path(folder).parent_path(), error);
    mkdir(folder.c_str(), 0700);
    std::string temporary = folder + "/.entry-XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes);
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool keepVerdict(VerdictCache& cache, const Submission& submission, const Verdict& verdict) {
    if (cache.folder.empty() || !madeByTheFile(verdict)) {
        return false;
    }
    const std::string key = verdictKey(cache.judging, submission);
    const std::string bytes = key.empty() ? "" : encodedVerdict(key, verdict);
    if (bytes.empty() || (long long)bytes.size() > std::min(largestEntry, cache.bound) ||
        !writeEntry(cache.folder, entryPath(cache, key), bytes)) {
        ++cache.unwritten;
        return false;
    }
    return true;
}

void trimCache(const VerdictCache& cache) {
    if (cache.folder.empty()) {
        return;
    }
    struct Entry {
        fs::file_time_type used;
        long long size;
        fs::path path;
    };
    std::vector<Entry> entries;
    long long held = 0;
    std::error_code error;
    for (fs::directory_iterator entry(cache.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (!entry->is_regular_file(ignored)) {
            continue;
        }
        const long long size = (long long)entry->file_size(ignored);
        entries.push_back({entry->last_write_time(ignored), size, entry->path()});
        held += size;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (held <= cache.bound) {
            break;
        }
        std::error_code ignored;
        if (fs::remove(entry.path, ignored)) {
            held -= entry.size;
        }
    }
}
