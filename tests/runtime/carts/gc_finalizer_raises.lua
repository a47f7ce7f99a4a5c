-- A finalizer that raises an error of its own while stat(0) collects on
-- the program's thread: the run ends with that error, in its own words.
setmetatable({}, {__gc = function() assert(false, "the finalizer's own words") end})
stat(0)
printh("not reached")
