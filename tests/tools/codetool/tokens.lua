-- counts 3: a = -1
local a = -1
f(x) -- f ( x
s = "#include not here" ..[[
#include nor here]]
