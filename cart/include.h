// Include flattening: the program text as it is counted, compiled and
// stored in cart images. Flattening copies the program line by line (lines
// as the tokenizer splits them: a string or comment that spans lines
// belongs to the line it starts on) and refuses an "#include" line, so a
// cart with one neither runs nor saves. The include loader, the include
// records and the preprocessor stand beside it; the player itself never
// calls them.
#pragma once

#include <cstdint>

struct KeshStream;

// The size of the buffer that receives a flattened program.
constexpr int FLATTEN_OUT_SIZE = 0x40000;
// The lines kept of a program; the rest is dropped.
constexpr int FLATTEN_MAX_LINES = 65536;

// One included file: its name and the lines it occupies.
struct IncludeInfo {
    char filename[256];
    int32_t first_line;
    int32_t last_line;
    int32_t extra;
};

constexpr int MAX_INCLUDES = 257;
extern IncludeInfo include_info[MAX_INCLUDES];
extern int num_includes;

// Copies the program text into out (FLATTEN_OUT_SIZE bytes, always
// NUL-terminated; a text that does not fit is cut there). 0 on success; 1
// when a line starts with "#include " after blanks ("can not #include" is
// printed).
int voleta_flatten_includes(const char *text, char *out);

// The include records: their number, the first and last line of record i
// (0 outside 0 .. num_includes - 1) and its file name (null outside).
int last_included_files();
int included_start(int i);
int included_end(int i);
const char *included_name(int i);

// The include loader.
// The path (1024 bytes) an include names: "/" names lie under the root
// folder, others beside the current cart file; a trailing ":hex" names a
// code tab (*tab_out, -1 without one). The trimmed text (at most 255
// characters) goes to name_out when given. 0; 1 when the name holds ".."
// or the path would not fit (path_out is then empty). The player itself never calls it.
int get_include_filename(const char *text, char *path_out, int *tab_out, char *name_out);
// Where tab n of a joined code text begins (after n "\n-->8\n") and its
// length up to the next separator or the end; null when there are fewer.
const char *find_tab_content(const char *code, int n, int *length_out);
// The text of a file as a new growable memory stream (capacity 0x20000)
// holding the text, a newline and a zero byte: a cart file's code tab
// (every tab for -1, a newline between them), else the file read as text
// by its byte-order mark, wide units written as "_x" and their bytes in
// hex, carriage returns dropped, glyph escapes turned into glyphs, cut at
// 65535 characters. Null when the file cannot be opened or the tab is
// missing ("could not find tab %d" is printed). The player itself never calls it.
KeshStream *load_included_text(const char *path, int tab);

// The preprocessor: copies a program one token line at a time keeping the
// tokens but comments, a "?" becoming " print(" closed at the end of its
// line and a space after every number; the newlines of dropped text follow
// the line, so line numbers stay. out holds FLATTEN_OUT_SIZE bytes.
// The player itself never calls it.
void voleta_preprocess(const char *text, char *out);
// Copies the text unchanged (cut to FLATTEN_OUT_SIZE). The player itself never calls it.
void voleta_preprocess_none(const char *text, char *out);
