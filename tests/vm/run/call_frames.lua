-- Lua-to-Lua calls around the interpreter's direct frame set-up: every
-- argument count against every parameter count, varargs, tail calls,
-- __call, results wanted and dropped, deep recursion that grows the stack,
-- and errors raised in the middle of a chain of calls.
local function p0() return "p0" end
local function p1(a) return a end
local function p2(a, b) return a, b end
local function p3(a, b, c) return a, b, c end
local function show(...)
  local n = select("#", ...)
  local t = {...}
  local s = n .. ":"
  for i = 1, n do s = s .. " " .. tostring(t[i]) end
  return s
end
local fs = {p0, p1, p2, p3}
for f = 1, #fs do
  local g = fs[f]
  print(show(g()), show(g(1)), show(g(1, 2)), show(g(1, 2, 3)), show(g(1, 2, 3, 4)))
end

-- The missing parameters are nil even where the slots held values before.
local function dirty() local a, b, c, d, e = 5, 6, 7, 8, 9 return a + b + c + d + e end
local function lastnil(a, b, c, d, e) return e == nil, d == nil, a end
print(dirty(), lastnil(1), dirty(), lastnil(1, 2, 3, 4))

-- Varargs beside fixed parameters.
local function va(a, ...) return a, select("#", ...), ... end
local function va0(...) return select("#", ...), ... end
print(show(va()), show(va(1)), show(va(1, 2, 3)), show(va0()), show(va0(nil, nil)))

-- Multiple results passed on, truncated and padded.
local function many() return 1, 2, 3 end
local x, y, z, w = many()
print(x, y, z, w, show(many()), show((many())), show(p3(many())), show(p2(many(), 10)))

-- Tail calls, deep enough to need the frame reused.
local function count(n, acc) if n == 0 then return acc end return count(n - 1, acc + 1) end
local function bounce(n) if n == 0 then return "done" end return p1(bounce(n - 1)) end
print(count(5000, 0), bounce(150))

-- Non-tail recursion that grows the stack and the frame list.
local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
local function wide(n, a, b, c, d, e, f, g, h)
  if n == 0 then return 0 end
  local t1, t2, t3, t4, t5, t6, t7, t8 = a, b, c, d, e, f, g, h
  return wide(n - 1, t8, t7, t6, t5, t4, t3, t2, t1) + 1
end
print(depth(3000), wide(500, 1, 2, 3, 4, 5, 6, 7, 8), depth(10))

-- __call: a table called with every argument count, directly and in a tail call.
local callee = setmetatable({}, {__call = function(self, ...) return show(...) end})
local function tailcallee(...) return callee(...) end
print(callee(), callee(1), callee(1, 2), tailcallee(1, 2, 3))

-- Errors in the middle of a chain of calls unwind every frame; calls work after.
local function fail(n) if n == 0 then error("deep") end return fail(n - 1) + 1 end
local function chain(n) if n == 0 then return fail(3) end return chain(n - 1) + 1 end
for i = 1, 3 do
  local ok, msg = pcall(chain, i * 10)
  print(ok, msg, depth(20 * i), p3(i, i + 1))
end
local ok, msg = pcall(p0, 1, 2)
print(ok, msg, pcall(depth, 100))
print(pcall(function() local t = nil return t.x end))
print(select("#", pcall(p3)))

-- Calls inside a coroutine, yielding from a called function.
local co = cocreate(function(a)
  local function inner(v) return yield(v + 1) end
  while true do a = inner(a) end
end)
local s = 0
for i = 1, 50 do
  local _, v = __coresume(co, i)
  while v == nil do _, v = __coresume(co) end
  s = s + v
end
print(s)
