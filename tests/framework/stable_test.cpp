// String tables in the block and the line format.
#include "framework/kesh.h"
#include "framework/stable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every key in order with the strings kesh_sts gives for it.
Entries entries_of(const KeshStable *t)
{
    // Walks the keys in stored order and reads each one's strings back through cdict_entries and
    // kesh_sts, so the lookups are checked along with the parse.
    Entries entries;
    for (int i = 0; i < t->key_count; i++) {
        std::vector<std::string> strings;
        for (int n = 0; n < cdict_entries(t, t->keys[i]); n++)
            strings.push_back(kesh_sts(t, t->keys[i], n));
        entries.emplace_back(t->keys[i], strings);
    }
    return entries;
}

struct Case {
    const char *name;
    std::string text;
    Entries want;
};

TEST(StringTables, BlockFormat)
{
    const std::string x1500(1500, 'x');
    // Lines are read in pieces of 1023 characters: the opening quote and 1022 x's fill the first,
    // and the rest, 478 x's and the closing quote, reads as a new line whose lone quote opens an
    // empty string.
    const Case cases[] = {
        {"quoted strings in a block", "title\n{\n\"a\" \"b\"\n}\n", {{"title", {"a", "b"}}}},
        {"a brace line drops its strings", "title {\n\"x\" }\nnext\n",
         {{"title", {}}, {"next", {}}}},
        {"blocks of the same key join", "k\n{\n\"a\"\n}\nk {\n\"b\"\n}\n", {{"k", {"a", "b"}}}},
        {"a slash right after a string ends the line",
         "k {\n\"a\"/\"b\"\n\"c\" /x \"d\"\n// \"e\"\n}\n", {{"k", {"a", "c", "d"}}}},
        {"an open quote runs to the line's end", "k {\n\"abc\n  \"\"\n}\n", {{"k", {"abc", ""}}}},
        {"keys skip other characters", "  -- +my_key2 { \"junk\"\n/ key\n}\n}\nk2\n",
         {{"my_key2", {}}, {"k2", {}}}},
        {"long lines come in pieces", "k {\n\"" + x1500 + "\"\n}\n",
         {{"k", {std::string(1022, 'x'), ""}}}},
        {"crlf lines", "k {\r\n\"a\"\r\n}\r\nj {\r\n\"b\"\r\n}\r\n", {{"k", {"a"}}, {"j", {"b"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        // The stream reads from text's buffer, so text must stay alive until kesh_fclose.
        KeshStream *s = kesh_fopen_memory(text.data(), (int)text.size());
        // Loading creates one item and destroying it removes it again, so the counter catches both
        // a leak and a double count.
        int items = kesh_items_created;
        KeshStable *t = kesh_load_stable_from_file(s);
        kesh_fclose(s);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(kesh_items_created, items + 1);
        EXPECT_EQ(entries_of(t), c.want);
        kesh_destroy_stable(t);
        EXPECT_EQ(kesh_items_created, items);
    }
}

TEST(StringTables, LineFormat)
{
    // In the last case the first piece is "k " and 1021 y's, 1023 characters; the remaining 479
    // y's read as a line of their own and become a key with no value.
    const Case cases[] = {
        {"a list of words", "tags::fast  retro \n", {{"tags", {"fast", "retro"}}}},
        {"a list after spaces and colons", "tags:: :fast\n", {{"tags", {"fast"}}}},
        {"one colon: the rest of the line", "title: My Game\n", {{"title", {"My Game"}}}},
        {"a space: the rest of the line", "lid 1234\n", {{"lid", {"1234"}}}},
        {"another character starts the value", "k=x\n", {{"k", {"=x"}}}},
        {"slashes inside a value stay", "url: a/b // c\n", {{"url", {"a/b // c"}}}},
        {"no value", "k\ntitle:  \nlist::\n", {{"k", {}}, {"title", {}}, {"list", {}}}},
        {"comments and blank lines", "// c\n\n  // d\n-- k v\n", {{"k", {"v"}}}},
        {"consecutive equal keys join", "k:v\nk:w\n", {{"k", {"v", "w"}}}},
        {"long lines come in pieces", "k " + std::string(1500, 'y') + "\n",
         {{"k", {std::string(1021, 'y')}}, {std::string(479, 'y'), {}}}},
    };
    TempFolder tmp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(tmp / "t.nfo", c.text));
        // kesh_load_stable_config reads the line format from a path, while kesh_load_stable reads
        // the block format.
        KeshStable *t = kesh_load_stable_config((tmp / "t.nfo").c_str());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(entries_of(t), c.want);
        kesh_destroy_stable(t);
    }
    // A missing file gives null from both loaders.
    EXPECT_EQ(kesh_load_stable_config((tmp / "missing.nfo").c_str()), nullptr);
    EXPECT_EQ(kesh_load_stable((tmp / "missing.txt").c_str()), nullptr);
}

TEST(StringTables, MissingStringsGiveOneSpace)
{
    TempFolder tmp;
    ASSERT_TRUE(write_file(tmp / "t.txt", "k1 {\n\"a\" \"b\"\n}\nk2 {\n}\nk1 {\n\"c\"\n}\n"));
    KeshStable *t = kesh_load_stable((tmp / "t.txt").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->key_count, 3);  // only consecutive equal keys join
    EXPECT_STREQ(kesh_sts(t, "k1", 1), "b");
    EXPECT_EQ(cdict_entries(t, "k1"), 2);  // the first k1
    EXPECT_EQ(cdict_entries(t, "k2"), 0);
    EXPECT_EQ(cdict_entries(t, "missing"), 0);
    // Each gives a single space: an index past the end, a negative index, a key with no strings, a
    // key differing only in case, and an unknown key.
    const std::pair<const char *, int> missing[] = {{"k1", 2}, {"k1", -1}, {"k2", 0}, {"K1", 0},
                                                    {"missing", 0}};
    for (const auto &[key, n] : missing)
        EXPECT_STREQ(kesh_sts(t, key, n), " ") << key << " " << n;
    // A null table is accepted by both lookups and by kesh_destroy_stable below.
    EXPECT_STREQ(kesh_sts(nullptr, "k1", 0), " ");
    EXPECT_EQ(cdict_entries(nullptr, "k1"), 0);
    kesh_destroy_stable(t);
    kesh_destroy_stable(nullptr);
}

}  // namespace
