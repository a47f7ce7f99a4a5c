// The message line.
#include "console/messages.h"

#include <cstdio>
#include <string>

#include "console/state.h"
#include "framework/platform/p_common.h"

int show_message(const char *text, int ms)
{
    // %s copies the text verbatim, and snprintf cuts it to fit the buffer, always terminating it.
    std::snprintf(pstate.message_text, sizeof pstate.message_text, "%s", text);
    pstate.message_start_ms = kesh_get_time();
    pstate.message_colour = 15;
    // The extra 400 ms covers the 200 ms slide in and the 200 ms slide out, so ms 2000 ends 2400
    // ms after the start.
    pstate.message_end_ms = pstate.message_start_ms + ms + 400;
    return pstate.message_end_ms;
}

int show_message_ex(const char *text, int ms)
{
    return show_message(text, ms);
}

int show_message_2(const char *format, int ms, int a, int b)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return show_message(text, ms);
}

int show_message_2_ex(const char *format, int ms, int a, int b)
{
    return show_message_2(format, ms, a, b);
}

int show_capture_failure(const char *text, int to_desktop, int ms)
{
    const KeshFolderProblem &p = kesh_desktop_problem;
    // Without the desktop flag, or without a reason from the framework, the text given is shown.
    if (!to_desktop || !p.why)
        return show_message(text, ms);
    // The line holds about 32 characters: the folder's last name stands for it.
    std::string folder = p.folder;
    // Trailing slashes are dropped but one character is kept, so "/a/b/" names b. When there is no
    // '/', rfind's npos + 1 wraps to 0 and the whole folder is taken.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string name = folder.substr(folder.rfind('/') + 1);  // all of it without a '/'
    if (name.empty())
        name = folder.empty() ? "desktop" : folder;
    std::string line = "** " + name + ": " + p.why;
    return show_message(line.c_str(), ms);
}

void show_message_hover(const char *format, int a, int b)
{
    // A message ending more than 10 ms from now leaves the hover text unchanged.
    if (kesh_get_time() + 10 < pstate.message_end_ms)
        return;
    std::snprintf(pstate.message_hover, sizeof pstate.message_hover, format, a, b);
}
