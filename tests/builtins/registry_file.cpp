// The per-user registry file: where it lives, what it keeps, and that the
// bytes a program wrote come back exactly.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/os/registry_file.h"
#include "support/test_support.h"

using namespace platform;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

constexpr char key[] = "Software\\KORIMETA\\KVX";

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(RegistryFile, PathFollowsTheConfigFolder)
{
    struct Case {
        const char* config;
        const char* home;
        std::string path;
    };
    const Case cases[] = {
        {"/cfg", "/home/a", "/cfg/vindara/registry"},
        {"relative/cfg", "/home/a", "/home/a/.config/vindara/registry"},  // not absolute: ignored
        {"", "/home/a", "/home/a/.config/vindara/registry"},
        {nullptr, "/home/b", "/home/b/.config/vindara/registry"},
    };
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(registryFilePath(), c.path) << (c.config ? c.config : "(unset)");
    }
}

TEST(RegistryFile, ValuesComeBackExactly)
{
    TempDir dir;
    std::string path = (dir / "sub" / "registry").string();  // the folder is made when missing
    const std::string values[] = {
        "12345",
        "",
        "C:\\game\\save \"one\"",  // backslashes and quotes
        "line\nbreak\ttab\x7f",     // control bytes
        "\x93\xFA\x96\x7B\x8C\xEA",  // Japanese text in Shift-JIS
        "\x80\xFD\xFF\x82",          // no Shift-JIS character at all, and a lone lead byte
        std::string(100000, 'v'),
    };
    int n = 0;
    for (const std::string& value : values) {
        std::string name = "v" + std::to_string(n++);
        ASSERT_TRUE(writeRegistryValue(path, key, name, value));
        EXPECT_EQ(readRegistryValue(path, key, name), value) << name;
    }
    // Readable where it can be: the Japanese text is stored as UTF-8.
    EXPECT_NE(readFile(path).find("\"v4\"=\"日本語\""), std::string::npos);
    EXPECT_NE(readFile(path).find("[Software\\KORIMETA\\KVX]"), std::string::npos);
    EXPECT_EQ(readRegistryValue(path, key, "missing"), std::nullopt);
    EXPECT_EQ(readRegistryValue((dir / "none").string(), key, "v0"), std::nullopt);
}

TEST(RegistryFile, NamesIgnoreCaseAndKeepTheirSpelling)
{
    TempDir dir;
    std::string path = (dir / "registry").string();
    ASSERT_TRUE(writeRegistryValue(path, key, "HighScore", "1"));
    ASSERT_TRUE(writeRegistryValue(path, "software\\korimeta\\kvx", "HIGHSCORE", "2"));
    EXPECT_EQ(readRegistryValue(path, key, "highscore"), "2");
    std::string text = readFile(path);
    EXPECT_NE(text.find("\"HighScore\"=\"2\""), std::string::npos);
    EXPECT_EQ(text.find("HIGHSCORE"), std::string::npos);
    // Case is folded only for single-byte letters: these two double-byte
    // characters differ only in a trail byte that looks like 'A' and 'a'.
    ASSERT_TRUE(writeRegistryValue(path, key, "\x83\x41", "upper"));
    ASSERT_TRUE(writeRegistryValue(path, key, "\x83\x61", "lower"));
    EXPECT_EQ(readRegistryValue(path, key, "\x83\x41"), "upper");
    // The empty name is a value like any other (the key's default value).
    ASSERT_TRUE(writeRegistryValue(path, key, "", "default"));
    EXPECT_EQ(readRegistryValue(path, key, ""), "default");
}

TEST(RegistryFile, OtherKeysAndUnknownLinesAreKept)
{
    TempDir dir;
    std::string path = (dir / "registry").string();
    writeFile(path, "# a note someone wrote\r\n[Other\\Key]\r\n\"Score\"=\"9\"\r\nnot a value line\r\n"
                    "[Software\\KORIMETA\\KVX]\r\n\"Score\"=\"1\"\r\n; trailing comment\r\n");
    ASSERT_TRUE(writeRegistryValue(path, key, "Score", "2"));
    ASSERT_TRUE(writeRegistryValue(path, key, "Added", "3"));
    EXPECT_EQ(readRegistryValue(path, key, "Score"), "2");
    EXPECT_EQ(readRegistryValue(path, key, "Added"), "3");
    EXPECT_EQ(readRegistryValue(path, "Other\\Key", "Score"), "9");
    std::string text = readFile(path);
    for (const char* kept : {"# a note someone wrote", "not a value line", "; trailing comment"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // A new value joins its key's section, not the end of the file.
    EXPECT_LT(text.find("\"Added\""), text.find("; trailing comment"));
}

TEST(RegistryFile, AnUnwritablePlaceFails)
{
    EXPECT_FALSE(writeRegistryValue("", key, "a", "b"));
    EXPECT_FALSE(writeRegistryValue("/proc/vindara-cannot/registry", key, "a", "b"));
}
