// API registration: the table of the API's globals.
#include "runtime/api.h"

#include "cart/api_names.h"
#include "runtime/api_bindings.h"
#include "vm/lualib.h"

#define VOLETA_API_ENTRY(name, binding, kind, listed) {name, binding, kind, listed},
const VoletaApiEntry voleta_api_table[VOLETA_API_ENTRIES] = {VOLETA_API_LIST(VOLETA_API_ENTRY)};
#undef VOLETA_API_ENTRY

// The list fills the table exactly: a shorter one would leave empty entries.
#define VOLETA_API_COUNT(name, binding, kind, listed) +1
static_assert(0 VOLETA_API_LIST(VOLETA_API_COUNT) == VOLETA_API_ENTRIES);
#undef VOLETA_API_COUNT
