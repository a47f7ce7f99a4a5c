// The code tabs.
#include "cart/code_tabs.h"

#include <cstring>

#include "cart/state.h"
#include "console/state.h"
#include "editors/state.h"
#include "framework/ctext.h"
#include "record/disk.h"

// Six characters long; SEPARATOR_LENGTH must match it, since split and merge step over it by that
// count.
const char CODE_TAB_SEPARATOR[] = "\n-->8\n";

namespace {

constexpr int TABS = 16;
constexpr int SEPARATOR_LENGTH = 6;
// A tab holds a whole code buffer's worth; the join fills at most the code
// buffer less its zero byte.
constexpr int TAB_CAPACITY = CART_CODE_SIZE;
// One byte short of the code buffer, so the terminating zero written after the join always fits.
constexpr int JOINED_LIMIT = CART_CODE_SIZE - 1;

bool tabs_ready()
{
    // Only tab 0 is checked because create_code_tabs fills every slot or, on failure, none.
    return pcart.code_tabs[0] && pitem[0].cart && pitem[0].cart->code;
}

void set_tab_text(KeshCtext *tab, const char *text, size_t length)
{
    std::memcpy(tab->text, text, length);
    tab->text[length] = 0;
}

} // namespace

int create_code_tabs(int tab_width)
{
    destroy_code_tabs();
    // A tab_width of 2 gives 8-pixel stops, 7 is clamped to 16, and 0 or less gives 4.
    int stop = tab_width <= 0 ? 4 : 4 * (tab_width > 4 ? 4 : tab_width);
    for (int i = 0; i < TABS; i++) {
        KeshCtext *tab = kesh_create_ctext(nullptr, TAB_CAPACITY);
        if (!tab) {
            destroy_code_tabs();
            return 1;
        }
        tab->char_width = 4;
        tab->line_height = 6;
        tab->tab_width = stop;
        tab->font_mode = 0;
        pcart.code_tabs[i] = tab;
    }
    // Slot 16 aliases tab 0 and owns nothing, which is why destroy frees only slots 0 to 15.
    pcart.code_tabs[TABS] = pcart.code_tabs[0];
    return 0;
}

void destroy_code_tabs()
{
    for (int i = 0; i < TABS; i++)
        kesh_destroy_ctext(pcart.code_tabs[i]);
    // Clearing every slot, the alias included, is what makes tabs_ready fail after a destroy.
    for (KeshCtext *&tab : pcart.code_tabs)
        tab = nullptr;
}

void update_punycode_encoding()
{
    for (int i = 0; i < TABS; i++)
        if (pcart.code_tabs[i])
            pcart.code_tabs[i]->font_mode = pcart.glyph_escaping;
}

void split_code_to_tabs()
{
    if (!tabs_ready())
        return;
    const char *code = pitem[0].cart->code;
    const char *end = code + strnlen(code, CART_CODE_SIZE);
    for (int i = 0; i < TABS; i++)
        pcart.code_tabs[i]->text[0] = 0;
    for (int i = 0; i < TABS; i++) {
        // Tab 15 never searches, so any later separators stay inside its text.
        const char *cut = i < TABS - 1 ? std::strstr(code, CODE_TAB_SEPARATOR) : nullptr;
        if (!cut) {
            set_tab_text(pcart.code_tabs[i], code, (size_t)(end - code));
            break;
        }
        set_tab_text(pcart.code_tabs[i], code, (size_t)(cut - code));
        code = cut + SEPARATOR_LENGTH;
    }
}

void merge_code_from_tabs()
{
    if (!tabs_ready())
        return;
    int current = peditor.current_tab;
    // The selected tab is kept even when empty. With tab 3 selected and text only in tabs 0 and 1,
    // tabs 0 to 3 are joined with three separators.
    int last = current >= 0 && current < TABS ? current : 0;
    for (int i = TABS - 1; i > last; i--) {
        if (pcart.code_tabs[i]->text[0]) {
            last = i;
            break;
        }
    }
    char *code = pitem[0].cart->code;
    int length = 0;
    auto append = [&](const char *text, int n) {
        // Once the limit is reached, later appends copy nothing, so the join is cut silently.
        if (n > JOINED_LIMIT - length)
            n = JOINED_LIMIT - length;
        std::memcpy(code + length, text, (size_t)n);
        length += n;
    };
    for (int i = 0; i <= last; i++) {
        const char *text = pcart.code_tabs[i]->text;
        append(text, (int)strnlen(text, TAB_CAPACITY));
        if (i < last)
            append(CODE_TAB_SEPARATOR, SEPARATOR_LENGTH);
    }
    code[length] = 0;
}
