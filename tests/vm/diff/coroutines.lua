-- Coroutines through the name shim.
local gen = cocreate(function(n)
  for i = 1, n do yield(i, i * i) end
  return "done"
end)
print(costatus(gen))
while true do
  local ok, a, b = __coresume(gen, 4)
  print(ok, a, b, costatus(gen))
  if costatus(gen) == "dead" then break end
end
local echo = cocreate(function(...)
  local n = fastnargs(...)
  while true do n = fastnargs(yield(n)) end
end)
print(__coresume(echo, 1, 2, 3))
print(__coresume(echo))
print(__coresume(echo, "x"))
local failing = cocreate(function() local t = nil yield(1) return t.x end)
print(__coresume(failing))
print(__coresume(failing))
print(costatus(failing))
local outer
outer = cocreate(function()
  local inner = cocreate(function() return costatus(outer) end)
  return __coresume(inner)
end)
print(__coresume(outer))
local function producer()
  return cocreate(function() local ws = {"a", "b", "c"} for i = 1, #ws do yield(ws[i]) end end)
end
local out = ""
local p = producer()
while true do
  local _, w = __coresume(p)
  if not w then break end
  out = out .. w
end
print(out)
print(coresume(cocreate(function(x) return x * 3 end), 7))
local inpcall = cocreate(function()
  local ok, v = pcall(function() return yield("from pcall") + 1 end)
  return ok, v
end)
print(__coresume(inpcall))
print(__coresume(inpcall, 41))
