/*
 * Wraps the POSIX file calls so that failures come out as short readable reasons. The reading and
 * opening functions throw FileError, while the folder and name checks return the reason as a
 * string, with empty meaning accepted. Both openers get a descriptor first and judge the file with
 * fstat on it, so what was checked is what is then read or written. The text helpers at the end
 * decode UTF-8 one sequence at a time to make a single printable line. No state is kept between
 * calls.
 */
#include "platform/core/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace eng::files {

// The base class is built before reason_, so the message is joined while reason still holds its
// text, and only then is it moved.
FileError::FileError(std::string shown, std::string reason)
    : std::runtime_error(shown + ": " + reason), reason_(std::move(reason)) {}

namespace {

// Whole mebibytes are shown as such: 16777216 gives "16 MiB", while 1500000 gives "1500000 bytes".
std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string openFault(int err) {
    switch (err) {
    case ENOENT:
        return "no such file";
    case EACCES:
        return "permission denied";
    case ENAMETOOLONG:
        return "the name is too long";
    case ENOTDIR:
        return "a part of the path is not a folder";
    default:
        return std::strerror(err);
    }
}

// Closes its descriptor on every way out of a function, throws included; -1 means there is nothing
// to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::string readWhole(const std::filesystem::path& file, const std::string& shown,
                      std::size_t limit) {
    Fd f;
    // A signal can interrupt open before it finishes, which is no fault of the file, so it is
    // tried again.
    do {
        f.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) throw FileError(shown, "cannot open the file (" + openFault(errno) + ")");
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        throw FileError(shown, std::string("cannot read: ") + std::strerror(errno));
    // Opening a folder read-only succeeds, so it has to be refused here to get a clear reason.
    if (S_ISDIR(st.st_mode)) throw FileError(shown, "is a folder, not a file");
    // Only a regular file has a size worth checking before memory is taken; pipes and devices are
    // measured by the loop below.
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > limit)
        throw FileError(shown, "is " + std::to_string(st.st_size) +
                                   " bytes, more than the limit of " + sizeText(limit));
    std::string out;
    // The spare byte leaves room for the final read that returns 0: a 100-byte file fills 100 of
    // 101 bytes and ends without the buffer growing.
    out.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
    std::size_t used = 0;
    for (;;) {
        // A full buffer longer than the limit already proves the content too long. Otherwise it
        // doubles, capped at one byte over: a pipe with a limit of 10000 goes 4096, 8192, 10001.
        if (used == out.size()) {
            if (out.size() > limit) break;
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ssize_t n = ::read(f.fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(shown, std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    // Catches files that grew after fstat as well as sources that report no useful size.
    if (used > limit) throw FileError(shown, "holds more than the limit of " + sizeText(limit));
    out.resize(used);
    return out;
}

// The name is resolved against the opened folder, so swapping the folder's path in between cannot
// move the file elsewhere. O_NOFOLLOW covers just the last part of a path, so dir itself may be a
// link. The caller owns the returned stream.
std::FILE* openAppendInFolder(const std::filesystem::path& dir, const std::string& name) {
    const std::string shown = (dir / name).string();
    Fd d;
    d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.fd < 0)
        throw FileError(shown, "cannot open for append: its folder cannot be opened (" +
                                   openFault(errno) + ")");
    // Non-blocking only for the open itself: a FIFO without a reader fails at once.
    int fd = ::openat(d.fd, name.c_str(),
                      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        // ELOOP is how open reports that O_NOFOLLOW met a link.
        if (errno == ELOOP)
            throw FileError(shown, "is a symbolic link; the data folder's files must be plain "
                                   "files (remove the link)");
        throw FileError(
            shown, "cannot open for append (" +
                       (errno == EISDIR ? std::string("it is a folder") : openFault(errno)) + ")");
    }
    struct stat st {};
    // A device, or a FIFO that has a reader, gets through the open and is stopped here. fd is a
    // bare int because success hands it to the stream, so each failure from here on closes it by
    // hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw FileError(shown, "cannot open for append (not a plain file)");
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    std::FILE* out = ::fdopen(fd, "a");
    if (!out) {
        ::close(fd);
        throw FileError(shown, std::string("cannot open for append: ") + std::strerror(errno));
    }
    return out;
}

std::string prepareDataFolder(const std::filesystem::path& dir) {
    struct stat st {};
    // lstat looks at the link itself, so a link that leads nowhere is told apart from a folder
    // that is merely missing.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto target = std::filesystem::read_symlink(dir, ec);
        struct stat to {};
        if (::stat(dir.c_str(), &to) != 0)
            return "it is a symbolic link to " + (ec ? std::string("a place") : target.string()) +
                   ", which does not exist";
        if (!S_ISDIR(to.st_mode))
            return "it is a symbolic link to " + target.string() + ", which is not a folder";
    } else if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return "it is a file, not a folder";
    } else if (errno == ENAMETOOLONG) {
        return "the name is too long";
    } else {
        // Missing: create it, saying which part is in the way if that fails.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            // Normalising keeps a trailing slash as an empty last part, which is dropped so that
            // the walk starts from the folder's own name.
            std::filesystem::path p = dir.lexically_normal();
            if (p.has_filename() == false) p = p.parent_path();
            while (p.has_parent_path() && p != p.parent_path()) {
                p = p.parent_path();
                struct stat a {};
                // Below a plain file stat fails too, so the walk goes on up: for /a/f/x/y with
                // /a/f a file, /a/f/x is skipped and /a/f is named.
                if (::stat(p.c_str(), &a) != 0) continue;
                if (!S_ISDIR(a.st_mode)) return "cannot create it: " + p.string() + " is a file";
                if (::access(p.c_str(), W_OK | X_OK) != 0)
                    return "cannot create it: " + p.string() + " is not writable";
                // The nearest existing parent is a writable folder, so the cause is something else
                // and the system's own message is used.
                break;
            }
            return "cannot create it: " + ec.message();
        }
    }
    // Creating files in a folder takes both write and search permission.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return errno == EROFS ? "it is on a read-only file system" : "the folder is not writable";
    return {};
}

std::string nameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (name.size() > kMaxNameLength)
        return "the name is " + std::to_string(name.size()) + " characters long, more than " +
               std::to_string(kMaxNameLength);
    // ".." is refused anywhere, so "a..b" fails too.
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return "a name may not contain '/', '\\' or '..'";
    // The cast keeps UTF-8 bytes from 0x80 up from turning negative and being taken for control
    // characters where char is signed.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a name may not contain control characters (NUL included)";
    return {};
}

// Follows links, and answers false when the folder cannot be examined.
bool writableByOthers(const std::filesystem::path& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

namespace {
// Length of the UTF-8 sequence at s[i] and its code point, or 0 when invalid.
std::size_t utf8At(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    std::size_t n = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Refuses stray continuation bytes and a sequence cut off by the end of the text, before any
    // byte past the end is read.
    if (n == 0 || i + n > s.size()) return 0;
    cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // The lowest code point that needs n bytes. It refuses overlong forms such as C0 AF, which
    // decodes to 0x2F, below 0x80.
    static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Besides control codes this covers the line and paragraph separators and the bidirectional
// controls, which could break or reorder a line on screen.
bool invisible(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
} // namespace

// max counts characters of the input, not of the result, so an escape such as \x1b counts as one.
std::string printable(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t shown = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Reached only while text remains, so input of exactly max characters gets no "…".
        if (shown >= max) {
            out += "…";
            break;
        }
        char32_t cp = 0;
        std::size_t n = utf8At(text, i, cp);
        char buf[16];
        if (n == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            // Just the one bad byte is consumed, so decoding picks up again at the next byte.
            n = 1;
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (invisible(cp)) {
            if (cp < 0x80)
                std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
            else
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
        ++shown;
    }
    return out;
}

} // namespace eng::files
