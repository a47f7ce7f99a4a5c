-- Explicit yields from inside every kind of metamethod the interpreter
-- calls, in a coroutine: the interrupted instruction completes on resume.

-- Resumes co until it yields a value or ends; a budget interruption yields
-- nothing and is resumed at once.
local function step(co, ...)
  local ok, tag, v = __coresume(co, ...)
  while ok and tag == nil and costatus(co) == "suspended" do ok, tag, v = __coresume(co) end
  return ok, tag, v
end

local stored
local function y(tag) return yield(tag) end
local mt = {
  __add = function(a, b) y("add") return 10 end,
  __rotl = function(a, n) local got = y("rotl") return n * 100 + got end,
  __not = function(a, z) y("not") return z - 1 end,
  __peek2 = function(a, z) y("peek2") return 2 end,
  __unm = function(a) y("unm") return -5 end,
  __index = function(t, k) y("index") return k .. "?" end,
  __newindex = function(t, k, v) y("newindex") stored = k .. "=" .. v end,
  __eq = function(a, b) y("eq") return true end,
  __lt = function(a, b) y("lt") return true end,
  __le = function(a, b) y("le") return false end,
  __concat = function(a, b) y("concat") return "C" end,
  __len = function(a) y("len") return 7 end,
  __call = function(self, a) y("call") return a * 2 end,
}
local t = setmetatable({}, mt)
local u = setmetatable({}, mt)
local lonly = setmetatable({}, {__lt = function(a, b) y("lt2") return false end})
local obj = setmetatable({}, {__index = function(o, k) y("method") return function(self, n) return n + 1 end end})
local function iter(s, i)
  if i >= s then return nil end
  y("iter" .. i)
  return i + 1, i * i
end

local co = cocreate(function()
  local r = {}
  r[1] = t + 1
  r[2] = t <<> 3
  r[3] = ~t
  r[4] = %t
  r[5] = -t
  r[6] = t.key
  r[7] = obj:inc(4)
  t.field = "v"
  r[8] = stored
  r[9] = t == u
  r[10] = t < u
  r[11] = t <= u
  r[12] = lonly <= lonly
  r[13] = "a" .. t .. "b" .. "c"
  r[14] = #t
  r[15] = t(21)
  if t < u then r[16] = "then" else r[16] = "else" end
  local sum = 0
  for i, sq in iter, 3, 0 do sum = sum + sq end
  r[17] = sum
  setmetatable(_ENV, {__index = function(e, k) y("global") return k .. "!" end})
  r[18] = some_global
  setmetatable(_ENV, nil)
  return r
end)

local log = ""
local ok, tag, r = step(co)
while tag ~= nil and costatus(co) == "suspended" do
  log = log .. tag .. " "
  ok, tag, r = step(co, 1)
end
r = tag
print(log)
print(ok, costatus(co))
for i = 1, 18 do print(i, r[i]) end
