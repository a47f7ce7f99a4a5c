-- Every metamethod event the interpreter raises, with handlers that do some
-- work of their own so that budget yields land inside them.
local function work(n)
  local s = 0
  for i = 1, n do s = s + i end
  return s
end
local mt = {}
local binary = {"add", "sub", "mul", "div", "mod", "pow", "and", "or", "xor",
                "shl", "shr", "lshr", "rotl", "rotr", "idiv", "concat"}
for i = 1, #binary do
  local ev = binary[i]
  mt["__" .. ev] = function(a, b)
    work(5)
    return ev .. ":" .. (a == b and "same" or "pair")
  end
end
local t = setmetatable({}, mt)
print(t + 1, 2 - t, t * t, t / 3, t % 4, t ^ 5)
print(t & 1, t | 1, t ~ 1, t ^^ 1, t << 1, t >> 1, t >>> 1, t <<> 1, t >>< 1)
print(t \ 2, t .. "s", "s" .. t, 1 .. t, t .. t)

-- Unary events: the handler gets the operand twice (__unm, __len), or the
-- operand and 0 (__not and the peeks).
local umt = {
  __unm = function(a, b) work(3); return a == b end,
  __len = function(a, b) work(3); return a == b and 42 end,
  __not = function(a, b) work(3); return b end,
  __peek = function(a, b) return "peek", b end,
  __peek2 = function(a, b) return b + 2 end,
  __peek4 = function(a, b) return b + 4 end,
}
local u = setmetatable({}, umt)
print(-u, #u, ~u, @u, %u, $u)
print(@0, %0, $0, @"16", ~"1")

-- Indexing: functions and tables as handlers, chains of them.
local base = {inherited = "from base"}
local mid = setmetatable({}, {__index = base})
local top = setmetatable({}, {__index = mid})
print(top.inherited, top.missing)
local calc = setmetatable({}, {__index = function(t, k) work(4); return k * 2 end})
print(calc[21], calc[-1])
local store = {}
local guarded = setmetatable({}, {__newindex = function(t, k, v) work(4); store[k] = v * 10 end})
guarded.a = 1
guarded[2] = 5
print(store.a, store[2], guarded.a)
local sink = {}
local forward = setmetatable({}, {__newindex = sink})
forward.x = "fwd"
print(sink.x, forward.x)
local selfref = {}
setmetatable(selfref, {__index = selfref})
print(pcall(function() return selfref.nothing end))
local wselfref = {}
setmetatable(wselfref, {__newindex = wselfref})
print(pcall(function() wselfref.nothing = 1 end))

-- Calls through __call, also chained tables that are not functions.
local callable
callable = setmetatable({}, {__call = function(self, a, b) work(4); return a + b, self == callable end})
print(callable(3, 4))
print(pcall(function() local notcallable = setmetatable({}, {__call = {}}); return notcallable() end))

-- Equality: only between tables or userdata sharing the same handler.
local eqh = function(a, b) work(3); return true end
local e1 = setmetatable({}, {__eq = eqh})
local e2 = setmetatable({}, {__eq = eqh})
local e3 = setmetatable({}, {__eq = function() return true end})
print(e1 == e2, e1 ~= e2, e1 == e3, e1 == {}, e1 == e1)

-- Order: __lt, __le, and __le falling back to not __lt with swapped operands.
local ord = {__lt = function(a, b) work(3); return a.v < b.v end}
local o1 = setmetatable({v = 1}, ord)
local o2 = setmetatable({v = 2}, ord)
print(o1 < o2, o2 < o1, o1 <= o2, o2 <= o1, o1 > o2, o1 >= o2)
local lemt = {__le = function(a, b) work(3); return "yes" end}
local l1 = setmetatable({}, lemt)
print(l1 <= l1, l1 >= 1, 1 <= l1)
if o1 < o2 then print("branch taken") end
while o2 < o1 do print("never") end

-- Strings take arithmetic and concatenation handlers from their type's
-- metatable, but never indexing ones.
debug_setmetatable("", {__add = function(a, b) return "string add" end,
                  __index = function() return "never" end})
print("abc" + 1, ("abc").x, ("abc")[1])
