// The console's tokenizer: token codes, the sign rule, names, numbers,
// strings, comments, the count and the keyword table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "cart/api_names.h"
#include "cart/tokens.h"

namespace {

// Every token code of a text up to the end.
std::vector<int> codes_of(const std::string &text)
{
    // The code of each token comes from the global tok, which every scan sets. The returned
    // pointer only marks where the next scan starts, so each return value must be fed into the
    // next get_next_token call.
    std::vector<int> codes;
    const char *p = get_first_token(text.c_str());
    // The guard ends the loop after 100000 tokens. A scan that stops advancing then fails the
    // comparison instead of hanging the test.
    for (int guard = 0; tok != TOKEN_EOF && guard < 100000; guard++) {
        codes.push_back(tok);
        p = get_next_token(p);
    }
    return codes;
}

// OP stands for every compound assignment in the cases below, from += to >>>=, because they all
// share TOKEN_ASSIGN_OP.
constexpr int NAME = TOKEN_NAME, NUM = TOKEN_NUMBER, STR = TOKEN_STRING, COM = TOKEN_COMMENT,
              NL = TOKEN_NEWLINE, OP = TOKEN_ASSIGN_OP, API = TOKEN_API;

// "[", 61 "=" and "[": "[", 30 "==", "=" and "[".
std::vector<int> sixty_one_equals()
{
    // Sixty-one '=' cannot open a long bracket, so they scan pairwise as 30 '==' with one '=' left
    // over. That gives 1 + 30 + 1 + 1 = 33 codes, all of them counted, which matches the 33 the
    // table expects.
    std::vector<int> codes(1, '[');
    codes.insert(codes.end(), 30, TOKEN_EQ);
    codes.push_back('=');
    codes.push_back('[');
    return codes;
}

// Each case feeds one text to both codes_of and count_tokens. The field what only labels a
// failure.
struct Case {
    const char *what;
    std::string text;
    // This is the expected count, which is often below the number of codes. The cases show
    // count_tokens leaving out newlines, comments, #include, the punctuation ) ] } , . : ; and ::,
    // and the keywords end and local. For example, "f(-1)" has four codes but a count of 3, and
    // the sixteen keywords count 14.
    int count;
    // These are the codes exactly as codes_of collects them, newlines and comments included.
    std::vector<int> codes;
};

// The sign rule in these rows: a '-' or '~' directly before a number joins it when the token
// before is a listed character, operator or keyword, looking back past newlines and comments.
// After names, ')', ']', numbers, strings, end, literals, then, .., ... and :: the '-' stays an
// operator. At the very start there is no previous token, so "-1" gives '-' and a number.
const Case cases[] = {
    {"sign after =", "x=-1", 3, {NAME, '=', NUM}},
    {"minus after a name", "x-1", 3, {NAME, '-', NUM}},
    {"sign after (", "f(-1)", 3, {NAME, '(', NUM, ')'}},
    {"local and = ", "local a = -1", 3, {TOKEN_LOCAL, NAME, '=', NUM}},
    {"call", "f(x)", 3, {NAME, '(', NAME, ')'}},
    {"minus after ) and ]", "a)-1 b]-.5", 6, {NAME, ')', '-', NUM, NAME, ']', '-', NUM}},
    {"minus after a number and a string", "1-2 'a'-3", 6, {NUM, '-', NUM, STR, '-', NUM}},
    {"minus after end and a literal", "end-1 nil-1", 5,
     {TOKEN_END, '-', NUM, TOKEN_LITERAL, '-', NUM}},
    {"sign after every listed character",
     "(-1 {-1 [-1 ,-1 ?-1 ~-1 *-1 /-1 +-1 - -1 ^-1 %-1 \\-1 &-1 |-1 <-1 >-1 =-1", 35,
     {'(', NUM, '{', NUM, '[', NUM, ',', NUM, '?', NUM, '~', NUM, '*', NUM, '/', NUM, '+', NUM,
      '-', NUM, '^', NUM, '%', NUM, '\\', NUM, '&', NUM, '|', NUM, '<', NUM, '>', NUM, '=', NUM}},
    {"sign after listed operators",
     "^^-1 >><-1 <<>-1 >>>-1 >>-1 <<-1 <=-1 >=-1 ~=-1 ==-1 +=-1", 22,
     {TOKEN_XOR, NUM, TOKEN_ROTR, NUM, TOKEN_ROTL, NUM, TOKEN_LSHR, NUM, TOKEN_SHR, NUM,
      TOKEN_SHL, NUM, TOKEN_LE, NUM, TOKEN_GE, NUM, TOKEN_NE, NUM, TOKEN_EQ, NUM, OP, NUM}},
    {"sign after listed keywords",
     "not -1 and -1 or -1 if -1 elseif -1 while -1 until -1 return -1", 16,
     {TOKEN_NOT, NUM, TOKEN_AND, NUM, TOKEN_OR, NUM, TOKEN_IF, NUM, TOKEN_ELSEIF, NUM,
      TOKEN_WHILE, NUM, TOKEN_UNTIL, NUM, TOKEN_RETURN, NUM}},
    {"minus after unlisted tokens", "then -1 .. -1 ... -1 :: -1", 11,
     {TOKEN_THEN, '-', NUM, TOKEN_CONCAT, '-', NUM, TOKEN_DOTS, '-', NUM, TOKEN_DBCOLON, '-', NUM}},
    {"tilde as a sign and as itself", "x=~1 y~1 ~x", 8, {NAME, '=', NUM, NAME, '~', NUM, '~', NAME}},
    {"a sign sees past newlines and comments", "x=\n--c\n-1", 3, {NAME, '=', NL, COM, NL, NUM}},
    {"the first token has no previous one", "-1", 2, {'-', NUM}},
    {"dots", "... ..= .. .", 3, {TOKEN_DOTS, OP, TOKEN_CONCAT, '.'}},
    {"shifts right", ">>>= >>> >><= >>< >>= >> >= >", 8,
     {OP, TOKEN_LSHR, OP, TOKEN_ROTR, OP, TOKEN_SHR, TOKEN_GE, '>'}},
    {"shifts left", "<<>= <<> <<= << <= <", 6, {OP, TOKEN_ROTL, OP, TOKEN_SHL, TOKEN_LE, '<'}},
    {"xor and power", "^^= ^^ ^= ^", 4, {OP, TOKEN_XOR, OP, '^'}},
    {"comparisons", "== != ~= = ~", 5, {TOKEN_EQ, TOKEN_NE, TOKEN_NE, '=', '~'}},
    {"compound assignments", "+= -= *= /= %= \\= &= |=", 8, {OP, OP, OP, OP, OP, OP, OP, OP}},
    {"free punctuation", "( ) [ ] { } , . : ; ::", 3,
     {'(', ')', '[', ']', '{', '}', ',', '.', ':', ';', TOKEN_DBCOLON}},
    {"other characters", "# @ $ ! ?", 5, {'#', '@', '$', '!', '?'}},
    {"keywords", "function end for if then else elseif while do in local return repeat until goto break",
     14,
     {TOKEN_FUNCTION, TOKEN_END, TOKEN_FOR, TOKEN_IF, TOKEN_THEN, TOKEN_ELSE, TOKEN_ELSEIF,
      TOKEN_WHILE, TOKEN_DO, TOKEN_IN, TOKEN_LOCAL, TOKEN_RETURN, TOKEN_REPEAT, TOKEN_UNTIL,
      TOKEN_GOTO, TOKEN_BREAK}},
    {"literals and API names", "true false nil foreach all menuitem pairs ipairs spr btnp", 10,
     {TOKEN_LITERAL, TOKEN_LITERAL, TOKEN_LITERAL, API, API, API, API, API, API, API}},
    {"unlisted API entries are names", "__flip dir _menuitem", 3, {NAME, NAME, NAME}},
    {"a name after . or : is never a keyword", "a.end b:spr c. end", 6,
     {NAME, '.', NAME, NAME, ':', NAME, NAME, '.', NAME}},
    {"16 characters starting like an API name", "sprxxxxxxxxxxxxx", 1, {NAME}},
    {"glyph bytes and 0x1E, 0x1F in names", "\x80\xff_a \x1e\x1f\x31 a\x90z", 3, {NAME, NAME, NAME}},
    {"names with digits", "a1 _2 1a", 4, {NAME, NAME, NUM, NAME}},
    {"hex and binary with fractions", "0x1f.8 0XAB 0b101.1 0B1 1.5 .25 3.", 7,
     {NUM, NUM, NUM, NUM, NUM, NUM, NUM}},
    {"hex after a sign", "x=-0x10", 3, {NAME, '=', NUM}},
    {"strings with backslashes", R"("a\"b" 'c\'d' "e\\" 'f')", 4, {STR, STR, STR, STR}},
    {"an unclosed string ends at its line", "\"abc\nx", 2, {STR, NL, NAME}},
    {"a backslash takes a newline into the string", "\"a\\\nb\" c", 2, {STR, NAME}},
    {"long strings", "[[a\n]] [==[x]]y]==] [=[", 3, {STR, STR, STR}},
    {"long brackets with 60 =", "[" + std::string(60, '=') + "[x]]" + std::string(60, '=') + "]", 1,
     {STR}},
    {"61 = is no long bracket", "[" + std::string(61, '=') + "[", 33, sixty_one_equals()},
    {"long comments", "--[[a\nb]] x --[==[\n]]\n]==] y", 2, {COM, NAME, COM, NAME}},
    {"a long comment with 60 =", "--[" + std::string(60, '=') + "[\n]" + std::string(60, '=') + "] z",
     1, {COM, NAME}},
    {"a long comment with 61 = is a line comment", "--[" + std::string(61, '=') + "[\nz", 1,
     {COM, NL, NAME}},
    {"an unclosed long comment ends at its line", "--[[ a\nb", 1, {COM, NL, NAME}},
    {"line comments", "a -- b\n// c\nd", 2, {NAME, COM, NL, COM, NL, NAME}},
    {"#include wherever a token starts", "#include x.lua\n  #include y\nz=#include q", 2,
     {TOKEN_INCLUDE, NL, TOKEN_INCLUDE, NL, NAME, '=', TOKEN_INCLUDE}},
    {"#include without a space", "#includex", 2, {'#', NAME}},
    {"blanks", "\b\t\r a", 1, {NAME}},
    {"the last token without a newline", "a\nb", 2, {NAME, NL, NAME}},
};

// Both checks run for every row, and c.what names the failing text in each message.
TEST(Tokens, TableOfTexts)
{
    for (const Case &c : cases) {
        EXPECT_EQ(codes_of(c.text), c.codes) << c.what;
        EXPECT_EQ(count_tokens(c.text.c_str()), c.count) << c.what;
    }
}

// get_token_ident holds the text of the current token as written. A joined sign stays in the
// number, quotes and backslashes stay in the string, and long brackets stay around a long string.
TEST(Tokens, IdentsKeepTheTokensText)
{
    const char *p = get_first_token("x = -0x1.8 .. 'a\\'b' [[q]]");
    EXPECT_STREQ(get_token_ident(), "x");
    // The first call reaches '=' and the second reaches the signed number. The sign joined because
    // the previous token, which get_last_token reports, is '='.
    p = get_next_token(p);
    p = get_next_token(p);
    EXPECT_STREQ(get_token_ident(), "-0x1.8");
    EXPECT_EQ(get_last_token(), '=');
    // The .. operator keeps no text, so the ident is empty.
    p = get_next_token(p);
    EXPECT_STREQ(get_token_ident(), "");
    p = get_next_token(p);
    EXPECT_STREQ(get_token_ident(), "'a\\'b'");
    get_next_token(p);
    EXPECT_STREQ(get_token_ident(), "[[q]]");
}

// The text has seven newline characters, but only four stand alone as newline tokens: after a,
// after each ]] and after the string. The expected 4 matches those. Newlines inside the long
// string, the long comment and the backslash-escaped string are not among them.
TEST(Tokens, LinesAreCounted)
{
    codes_of("a\n[[\n]]\n--[[\n]]\n\"x\\\n\"\n");
    EXPECT_EQ(line_num, 4);
}

// A string longer than the kept text is scanned whole; its text is cut.
TEST(Tokens, StringsPastTheKeptText)
{
    // At 70000 characters, the string is longer than the kept ident text.
    std::string text = "x = \"" + std::string(70000, 'a') + "\" y";
    EXPECT_EQ(codes_of(text), (std::vector<int>{NAME, '=', STR, NAME}));
    EXPECT_EQ(count_tokens(text.c_str()), 4);
    const char *p = get_first_token(text.c_str());
    // These are two steps from x: to '=', then to the string. p then points just past the closing
    // quote.
    p = get_next_token(get_next_token(p));
    // The kept text is cut to TOKEN_IDENT_SIZE - 1 characters, leaving room for the terminator.
    EXPECT_EQ(std::string(get_token_ident()).size(), size_t(TOKEN_IDENT_SIZE - 1));
    // text.size() - 2 is the space before y. The position proves the scanner read the whole
    // string, not just the part it kept.
    EXPECT_EQ(p, text.c_str() + text.size() - 2);
    // An unclosed long bracket still yields a single string token that runs to the end of the
    // text.
    std::string long_bracket = "[[" + std::string(70000, 'b');
    EXPECT_EQ(codes_of(long_bracket), (std::vector<int>{STR}));
}

TEST(Tokens, ColoursAndFreeTokens)
{
    struct Colour {
        const char *text;
        int colour;
    } colours[] = {{"x", 6}, {"\n", 6}, {"", 6}, {"if", 14}, {"and", 14}, {"spr", 11},
                   {"--c", 13}, {"'s'", 12}, {"1", 12}, {"nil", 12}, {"#include a", 9},
                   {"+", 7}, {"<<", 7}};
    // Only the first token of each text sets the colour. Names, a newline and empty input share
    // one colour. Keywords, the API name, the comment, #include and operators each have their own.
    // Strings, numbers and literals share another.
    for (const Colour &c : colours) {
        get_first_token(c.text);
        EXPECT_EQ(get_token_color(), c.colour) << c.text;
    }
    // A free token is one count_tokens leaves out, matching end and ')' missing from the counts in
    // the table.
    EXPECT_TRUE(is_free_token(TOKEN_END));
    EXPECT_TRUE(is_free_token(')'));
    EXPECT_FALSE(is_free_token('('));
    EXPECT_FALSE(is_free_token(TOKEN_API));
}

TEST(Tokens, MultilineEndsAndNameCharacters)
{
    const char *text = "[==[a]=]]==]b";
    // text + 12 is the 'b' just past "]==]". The "]=]" and "]]" inside are skipped because their
    // number of '=' differs from the opening level.
    EXPECT_EQ(find_multiline_end(text), text + 12);
    // An unclosed long bracket and a '[' not followed by '=' or '[' both return nullptr.
    EXPECT_EQ(find_multiline_end("[[a"), nullptr);
    EXPECT_EQ(find_multiline_end("[x"), nullptr);
    EXPECT_TRUE(is_identifier_char(0x1E));
    EXPECT_TRUE(is_identifier_char(0xFF));
    // 0x100 lies outside the byte range. The digit '1' fails is_identifier_char but passes
    // is_alphanum, so a digit cannot start a name but can continue one, as in "a1" and "1a".
    EXPECT_FALSE(is_identifier_char(0x100));
    EXPECT_FALSE(is_identifier_char('1'));
    EXPECT_TRUE(is_alphanum('1'));
}

// Every keyword and listed API name of at most 15 characters has its own slot.
TEST(Tokens, KeywordTableHoldsTheListedNames)
{
    // Scanning once makes sure the keyword table is built before its slots are counted.
    get_first_token("");
    int filled = 0;
    for (const KeywordHashEntry &slot : keyword_hash_table)
        filled += slot.code != 0;
    // Apart from the listed API names of at most 15 characters, the table holds exactly 27 other
    // filled slots. Longer names get no slot, which is why the 16-character name in the table
    // scans as a plain name.
    int listed = 0;
// Only entries whose is_listed flag is set and whose name fits in 15 characters are counted.
#define COUNT_LISTED(name, binding, kind, is_listed) listed += (is_listed) && std::string(name).size() <= 15;
    VOLETA_API_LIST(COUNT_LISTED)
#undef COUNT_LISTED
    EXPECT_EQ(filled, 27 + listed);
}

// Adding "function" a second time lands on the slot it already holds, so the process must exit
// with status 1 and the exact report. If dup2 fails, the child exits with 3, so the test fails on
// the status instead of on missing output.
TEST(TokensDeathTest, CollisionEndsWithStatusOne)
{
    // The report goes to standard output: the child sends it to standard
    // error, where the death test reads it, so that no file is written.
    EXPECT_EXIT(
        {
            if (dup2(2, 1) < 0)
                std::exit(3);
            get_first_token("");
            add_to_keyword_hash_table("function", TOKEN_NAME);
        },
        ::testing::ExitedWithCode(1), "^keyword hash collision: function function\n$");
}

} // namespace
