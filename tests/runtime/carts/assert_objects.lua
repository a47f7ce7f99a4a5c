-- assert with a message that is no text, here a table whose __tostring
-- gives a table: the report says why, as Lua words it.
printh("before")
assert(false, setmetatable({}, {__tostring = function() return {} end}))
