// The one place files are read and the data folder's files are opened.
#include "platform/core/files.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

using ::testing::HasSubstr;
namespace fs = std::filesystem;
namespace files = eng::files;

// The limit is in bytes and a refusal is an exception. The 101-byte file is one over the limit of
// 100, so it pins the edge.
TEST(Files, ReadWholeRefusesWhatIsNotABoundedFile) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "small", "abc");
    testing_support::writeFile(dir / "big", std::string(101, 'x'));
    fs::create_directory(dir / "folder");
    EXPECT_EQ(files::readWhole(dir / "small", "small", 100), "abc");

    struct Case {
        fs::path file;
        std::size_t limit;
        const char* reason;
    } cases[] = {
        {dir / "missing", 100, "cannot open the file (no such file)"},
        {dir / "folder", 100, "is a folder, not a file"},
        {dir / "big", 100, "is 101 bytes, more than the limit of 100 bytes"},
        // A device that never ends is cut at the limit, not read to the end.
        {"/dev/zero", 1u << 20, "holds more than the limit of 1 MiB"},
    };
    // ADD_FAILURE notes a wrongly read file but lets the loop go on, so the remaining cases still
    // run.
    for (const auto& c : cases) {
        try {
            files::readWhole(c.file, "shown-name", c.limit);
            ADD_FAILURE() << c.file << " was read";
        } catch (const files::FileError& e) {
            // The whole message is compared, which also shows that it carries the name passed in
            // and not the real path.
            EXPECT_EQ(std::string(e.what()), std::string("shown-name: ") + c.reason) << c.file;
        }
    }
}

TEST(Files, DataFolderFilesAreNeverOpenedThroughALink) {
    testing_support::TempDir dir;
    fs::create_directory(dir / "data");
    testing_support::writeFile(dir / "outside.txt", "keep");
    // The link's target exists and could be written to, so the refusal can only come from the link
    // itself.
    fs::create_symlink(dir / "outside.txt", dir / "data" / "game.log");
    try {
        files::openAppendInFolder(dir / "data", "game.log");
        ADD_FAILURE() << "opened through the link";
    } catch (const files::FileError& e) {
        EXPECT_THAT(e.what(), HasSubstr("game.log: is a symbolic link"));
    }
    // The file behind the link must be untouched, since an error after opening could still have
    // changed it.
    EXPECT_EQ(testing_support::readFile(dir / "outside.txt"), "keep");

    // A plain name that does not exist yet is created in the same folder. The caller owns the
    // handle and closes it, which also flushes the line before it is read back.
    std::FILE* f = files::openAppendInFolder(dir / "data", "new.log");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
    EXPECT_EQ(testing_support::readFile(dir / "data" / "new.log"), "line\n");
}

TEST(Files, DataFolderProblemsAreSaidInWords) {
    testing_support::TempDir dir;
    testing_support::writeFile(dir / "plain", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_directory(dir / "locked");
    // Readable and enterable but not writable, so making a folder inside it fails.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // An empty reason means the folder is ready. The first case needs two levels made, "fresh" and
    // then "inner".
    struct Case {
        fs::path dir;
        std::string why;
    } cases[] = {
        {dir / "fresh" / "inner", ""},
        {dir / "plain", "it is a file, not a folder"},
        {dir / "plain" / "below", "cannot create it: " + (dir / "plain").string() + " is a file"},
        {dir / "dangling",
         "it is a symbolic link to " + (dir / "nowhere").string() + ", which does not exist"},
        {dir / "locked" / "data",
         "cannot create it: " + (dir / "locked").string() + " is not writable"},
        {dir / std::string(300, 'n'), "the name is too long"},
    };
    // Root is not held back by permission bits, so the locked case would succeed there and is
    // skipped.
    bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        if (root && c.dir.string().find("locked") != std::string::npos) continue;
        EXPECT_EQ(files::prepareDataFolder(c.dir), c.why) << c.dir;
    }
    EXPECT_TRUE(fs::is_directory(dir / "fresh" / "inner"));
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // Only the outer folder is opened to others. The inner one still answers false, so the check
    // looks at the folder it is given and not at its parents.
    fs::permissions(dir / "fresh", fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(files::writableByOthers(dir / "fresh"));
    EXPECT_FALSE(files::writableByOthers(dir / "fresh" / "inner"));
}

// Control characters and bytes that are not valid UTF-8 come out as visible escapes, while valid
// letters stay as they are. Text over 60 characters is cut there and gets an ellipsis, so 70
// letters become 60 and the mark.
TEST(Files, PrintableIsOneShortLine) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"two\nlines\r\tand", "two\\nlines\\r\\tand"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {"bad \xff\xfe utf-8", "bad \\xff\\xfe utf-8"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},    // valid UTF-8 stays
        {"\xc0\xaf", "\\xc0\\xaf"},        // an overlong form is not UTF-8
        {"rl\xe2\x80\xaeo", "rl\\u202eo"}, // a direction override
        {std::string(70, 'a'), std::string(60, 'a') + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::printable(c.in), c.out) << c.in;
}
