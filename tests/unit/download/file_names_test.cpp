// File names derived from URLs and paths, and reserving a download's file.
#include "download/file_names.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/fakes/fake_file_system.h"

namespace qyx {
namespace {

std::string N(std::u16string_view s) {
    return ToAscii(s);
}

TEST(FileNameHelpers, SplittingPathsAndNames) {
    FakeFileSystem fs;
    // Only a path the file system knows as a folder is taken whole: C:\Temp gains its missing
    // separator and leaves no file name, while the other paths split after their last separator.
    fs.folders.insert(u"C:\\Temp");
    std::u16string dir, file, base, ext;

    ASSERT_TRUE(SplitDirFile(u"C:\\Temp", dir, file, fs));
    EXPECT_EQ(dir, u"C:\\Temp\\");
    EXPECT_EQ(file, u"");
    ASSERT_TRUE(SplitDirFile(u"/files/setup.exe?lang=en", dir, file, fs));
    EXPECT_EQ(dir, u"/files/");
    EXPECT_EQ(file, u"setup.exe?lang=en");
    ASSERT_TRUE(SplitDirFile(u"plain.txt", dir, file, fs));
    EXPECT_EQ(dir, u"");
    EXPECT_EQ(file, u"plain.txt");
    EXPECT_FALSE(SplitDirFile(std::u16string(kMaxPathUnits, u'a') + u"/f", dir, file, fs));

    // The extension starts after the last dot and ends before a question mark. A final dot stays
    // in the base, and a dot in front of a separator does not count, so dir.d/file stays whole.
    struct Case {
        std::u16string_view name, base, ext;
    } cases[] = {
        {u"setup.exe?lang=en", u"setup", u"exe"},
        {u"archive.tar.gz", u"archive.tar", u"gz"},
        {u"noext", u"noext", u""},
        {u"trailing.", u"trailing.", u""},
        {u"dir.d/file", u"dir.d/file", u""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SplitNameExt(c.name, base, ext)) << N(c.name);
        EXPECT_EQ(base, c.base) << N(c.name);
        EXPECT_EQ(ext, c.ext) << N(c.name);
    }
    EXPECT_FALSE(SplitNameExt(std::u16string(kMaxPathUnits + 1, u'a') + u".exe", base, ext));

    EXPECT_EQ(UrlFileName(u"http://h/d/Setup.exe", fs), u"Setup.exe");
    EXPECT_EQ(UrlFileName(u"", fs), u"");
    // Unlike the plain split above, this drops the query and decodes percent escapes: %20 becomes
    // a space and %2B a plus sign.
    EXPECT_EQ(DerivedFileName(u"/files/setup.exe?lang=en", fs), u"setup.exe");
    EXPECT_EQ(DerivedFileName(u"/files/My%20Setup%2B1.exe", fs), u"My Setup+1.exe");
    EXPECT_EQ(DerivedFileName(u"/files/README", fs), u"README");
}

TEST(FileNameHelpers, SanitizePathPart) {
    // Name mode replaces separators too. Folder mode keeps them, and also a colon at index 1 after
    // a drive letter; in \a:b the colon sits at index 2 and is replaced.
    EXPECT_EQ(SanitizePathPart(u"a\\b/c:d*e?f\"g<h>i|j", PathPartMode::Name),
              u"a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(SanitizePathPart(u"C:\\Temp\\wh?at\\", PathPartMode::Folder), u"C:\\Temp\\wh_at\\");
    EXPECT_EQ(SanitizePathPart(u"\\a:b/c|d/", PathPartMode::Folder), u"\\a_b/c_d/");
    EXPECT_EQ(SanitizePathPart(u"x:y", PathPartMode::Folder), u"x:y");
}

TEST(FileNameHelpers, ReserveFile) {
    FakeFileSystem fs;
    EXPECT_EQ(ReserveFile(u"", 10, fs), kReserveNoPath);
    fs.files[u"f.bin"] = 99;  // an old file is replaced
    EXPECT_EQ(ReserveFile(u"f.bin", 0, fs), kReserveOk);
    EXPECT_EQ(fs.files.at(u"f.bin"), 0);
    EXPECT_EQ(ReserveFile(u"f.bin", 1 << 20, fs), kReserveOk);
    EXPECT_EQ(fs.files.at(u"f.bin"), 1 << 20);
    EXPECT_EQ(fs.opens.back().first, static_cast<unsigned>(kShareNone));
    // A file that was created but cannot be given its size is removed again, so a failed
    // reservation leaves nothing behind.
    fs.failSize = true;
    EXPECT_EQ(ReserveFile(u"f.bin", 10, fs), kReserveNoSize);
    EXPECT_FALSE(fs.Exists(u"f.bin"));
    fs.failCreate = true;
    EXPECT_EQ(ReserveFile(u"f.bin", 10, fs), kReserveNotCreated);
}

}  // namespace
}  // namespace qyx
