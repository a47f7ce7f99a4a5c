-- Names a cart gives to files and folders: a control character, a byte
-- that is no UTF-8, a zero byte, empty, dots alone or a folder alone; each
-- refused with the call's usual failure. Then folder() fifty times.
local names = {"a\nb", "a\255b", "a\0b", "", ".", "...", "/", "x/", "x/.."}
for i = 1, #names do
  printh("cstore " .. i .. " " .. cstore(0, 0, 4, names[i]))
  mkdir(names[i])
  local ok, err = coresume(cocreate(function() printh("x", names[i]) end))
  printh("printh " .. i .. " " .. tostr(ok) .. " " .. tostr(err))
end
-- Printable names still work.
printh("cstore ok " .. cstore(0, 0, 4, "kept"))
mkdir("made")
printh("kept line", "kept")
for i = 1, 50 do folder("desktop") end
printh("done")
